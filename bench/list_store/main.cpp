// The list store with 100,000 call entries: the search field's query (a word that matches
// about 1 % of the entries) through the table model, and the insertion of a 1,000-entry answer
// page, each against raw SQLite doing the same work on the same schema in the same run (one
// prepared statement, the same indexes, the same journal settings). For comparison it also
// times the other design, a filter proxy over all rows held in memory, with what that costs
// to load.
//
//   bench_list_store [entries] [rounds]

#include "KVListController.h"
#include "KVListEntry.h"
#include "KVListSchema.h"
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "RYPVocabulary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Fictional surnames; every hundredth entry talks to "Zimmermann", which nothing else contains.
const char *const Surnames[] = { "Berger", "Keller", "Hoffmann", "Brandt", "Winter", "Lang", "Vogt", "Arnold", "Sommer",
    "Fuchs", "Roth", "Engel", "Krause", "Lehmann", "Schulz", "Maier", "Huber", "Wolf", "Schwarz", "Braun" };
const char *const Given[] = { "Anna", "Jonas", "Mira", "Paul", "Lea", "Tobias", "Nora", "Felix", "Clara", "Emil" };
// Only the beginning of "Zimmermann" and in lower case, so a hit needs a partial match on the
// folded text rather than a whole-word comparison.
const QString SearchWord = QStringLiteral("zimmer");

// Builds entry i from the shared generator. Hits are placed by index, not by chance: i = 37, 137,
// 237 and so on, which gives 1,000 hits in 100,000 entries and 10 in each page of 1,000. A hit
// skips the surname draw, so adding, removing or reordering a draw changes all the data that
// follows.
QVariantMap answerRecord(qint64 i, const QDateTime &t, std::mt19937 &rng)
{
    const QString surname = i % 100 == 37 ? QStringLiteral("Zimmermann")
                                          : QString::fromLatin1(Surnames[rng() % (sizeof Surnames / sizeof *Surnames)]);
    // The sum stays between 300000000 and 899999999, so the number has nine digits after the
    // country code without padding.
    const QString party = QStringLiteral("+49%1").arg(300000000 + rng() % 600000000);
    const bool inbound = rng() % 2;
    // The index is padded to eight digits, so i = 42 becomes "C00000042"; different indices give
    // different ids.
    return { { KVCallListEntryIdKey, QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0')) },
        { KVCallListEntryStartTimeKey, t },
        { KVCallListEntryCallerNumberKey, inbound ? party : QStringLiteral("+4930555010") },
        { KVCallListEntryCalledNumberKey, inbound ? QStringLiteral("+4930555010") : party },
        { KVCallListEntryCallDescriptionKey,
            QStringLiteral("%1 %2").arg(QLatin1String(Given[rng() % (sizeof Given / sizeof *Given)]), surname) },
        { KVCallListEntryDirectionKey, inbound ? KVCallListEntryDirectionInbound : KVCallListEntryDirectionOutbound },
        { KVCallListEntryResultKey, rng() % 4 ? KVCallListEntryResultAnswered : KVCallListEntryResultMissed },
        { KVCallListEntryDurationKey, qint64(rng() % 1200) }, { KVCallListEntryVoicemailIdKey, QStringLiteral("") } };
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it returns the
// upper of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The fields are grouped by type, not in column order. search() fills them by position, so its
// initialiser has to change together with this list.
struct RawRow {
    std::string id, caller, called, description, uri, direction, result, voicemail;
    sqlite3_int64 time, fetchDate, duration;
    int unread, resolved;
};

// Copies the column, because SQLite's pointer only lasts until the next step or reset. A NULL
// column becomes an empty string. The byte count is asked for after the text, so it is the length
// of the UTF-8 form.
std::string text(sqlite3_stmt *s, int column)
{
    const unsigned char *p = sqlite3_column_text(s, column);
    return p ? std::string(reinterpret_cast<const char *>(p), size_t(sqlite3_column_bytes(s, column))) : std::string();
}

// Owns one connection and two statements that are prepared once and reused for every round, so the
// timed calls contain no SQL parsing.
class Raw {
public:
    explicit Raw(const QString &path)
    {
        // Without the create flag a missing file is not replaced by an empty database; the tables
        // have to exist already, since the statements below are prepared against them.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA mmap_size = 268435456"); // as the store sets them
        // A negative size counts KiB instead of pages, so this is 8 MiB whatever the page size.
        exec("PRAGMA cache_size = -8192");
        // The full-text table supplies the rowids and the outer query reads the rows. Sorting by
        // rowid as well gives entries with equal times a fixed order.
        sqlite3_prepare_v2(m_db,
            "SELECT id, time, callerNumber, calledNumber, callDescription, fetchDate, unread, isResolved, "
            "addressBookURI, direction, result, duration, voicemailId FROM CallListEntry WHERE rowid IN (SELECT rowid "
            "FROM CallListEntrySearch WHERE CallListEntrySearch MATCH ?) ORDER BY time DESC, rowid DESC LIMIT ? "
            "OFFSET 0",
            -1, &m_search, nullptr);
        // The two key columns hold folded text that the caller supplies. An id that is already
        // stored leaves the old row untouched.
        sqlite3_prepare_v2(m_db,
            "INSERT INTO CallListEntry (id, time, callerNumber, calledNumber, callDescription, fetchDate, unread, "
            "isResolved, addressBookURI, descriptionKey, numberKey, direction, result, duration, voicemailId) VALUES "
            "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO NOTHING",
            -1, &m_insert, nullptr);
    }
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    ~Raw()
    {
        sqlite3_finalize(m_search);
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    void exec(const char *sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

    // Returns the number of rows on the first page, at most PageSize, not the total number of
    // hits. Each row is copied out in full, so the time covers reading the values as well as
    // finding them.
    size_t search(const std::string &word)
    {
        std::vector<RawRow> rows;
        // The double quotes make the word a single full-text string, so zimmer is bound as
        // "zimmer" with its quotes. A word that itself contains a double quote would need it
        // doubled first.
        const std::string phrase = '"' + word + '"';
        sqlite3_bind_text(m_search, 1, phrase.data(), int(phrase.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(m_search, 2, KVListTableModel::PageSize);
        while (sqlite3_step(m_search) == SQLITE_ROW) {
            rows.push_back({ text(m_search, 0), text(m_search, 2), text(m_search, 3), text(m_search, 4),
                text(m_search, 8), text(m_search, 9), text(m_search, 10), text(m_search, 12),
                sqlite3_column_int64(m_search, 1), sqlite3_column_int64(m_search, 5),
                sqlite3_column_int64(m_search, 11), sqlite3_column_int(m_search, 6), sqlite3_column_int(m_search, 7) });
        }
        // A statement that has been stepped rejects new bindings until it is reset, so the next
        // round depends on this.
        sqlite3_reset(m_search);
        return rows.size();
    }

    // The same rows the store writes, values prepared beforehand.
    struct Prepared {
        std::string id, caller, called, description, descriptionKey, numberKey, direction, result;
        sqlite3_int64 time, duration;
    };
    // Writes the page in one transaction, as the store's side does; otherwise each row would be
    // committed separately. The fetch time is the same for all rows.
    void insert(const std::vector<Prepared> &page, sqlite3_int64 now)
    {
        exec("BEGIN");
        for (const Prepared &p : page) {
            auto bind = [&](int i, const std::string &s) {
                // SQLITE_STATIC makes SQLite keep the pointer instead of a copy. That holds
                // because the strings belong to the page, which outlives the step below.
                sqlite3_bind_text(m_insert, i, s.data(), int(s.size()), SQLITE_STATIC);
            };
            bind(1, p.id);
            sqlite3_bind_int64(m_insert, 2, p.time);
            bind(3, p.caller);
            bind(4, p.called);
            bind(5, p.description);
            sqlite3_bind_int64(m_insert, 6, now);
            sqlite3_bind_int(m_insert, 7, 1);
            sqlite3_bind_int(m_insert, 8, 0);
            sqlite3_bind_text(m_insert, 9, "", 0, SQLITE_STATIC);
            bind(10, p.descriptionKey);
            bind(11, p.numberKey);
            bind(12, p.direction);
            bind(13, p.result);
            sqlite3_bind_int64(m_insert, 14, p.duration);
            sqlite3_bind_text(m_insert, 15, "", 0, SQLITE_STATIC);
            sqlite3_step(m_insert);
            // Resetting keeps the old bindings, so all fifteen parameters are set again for each
            // row; one left out would carry over the previous row's value.
            sqlite3_reset(m_insert);
        }
        exec("COMMIT");
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_search = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

// The other design: every row in memory, a proxy filtering on the folded texts.
class AllRowsModel : public QAbstractListModel {
public:
    QVector<KVListEntry> rows;
    // Parallel to rows: index n holds the folded description and folded number of rows[n]. Both
    // are filled directly, without model signals, so filling has to be finished before a proxy is
    // attached.
    QVector<QPair<QString, QString>> keys;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : rows.size();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(rows.at(index.row()).callDescription) : QVariant();
    }
};
// Works only on an AllRowsModel as its direct source, because the filter casts to it unchecked.
class WordProxy : public QSortFilterProxyModel {
public:
    QString word;
    // Folds the word once here, so the check for each row is a plain substring search in keys
    // folded at load time.
    void setWord(const QString &w)
    {
        word = KVListSchema::fold(w);
        invalidateFilter();
    }
    bool filterAcceptsRow(int row, const QModelIndex &) const override
    {
        const auto &k = static_cast<AllRowsModel *>(sourceModel())->keys.at(row);
        return word.isEmpty() || k.first.contains(word) || k.second.contains(word);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number converts to 0. The default of 31 rounds is odd, so the
    // median is the true middle measurement.
    const qint64 entries = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 31;
    QTemporaryDir dir;
    const QString oursPath = dir.path() + QStringLiteral("/ours.sql");
    const QString rawPath = dir.path() + QStringLiteral("/raw.sql");
    // The fixed seed repeats the same names, numbers and results in every run; only the times move
    // with the clock.
    std::mt19937 rng(7);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QElapsedTimer timer;
    timer.start();
    {
        // The block closes the store before its file is copied.
        KVListStore store;
        store.open(oursPath);
        store.beginChanges();
        for (qint64 i = 0; i < entries; ++i) {
            KVListEntry e;
            QString why;
            // Entries lie one minute apart and end a minute before now. With 100,000 entries the
            // first is about 69 days old.
            KVListEntry::fromAnswer(KVListKind::Call, answerRecord(i, now.addSecs(-60 * (entries - i)), rng), &e, &why);
            store.addEntry(e);
        }
        store.commitChanges("bench");
        // Moves everything from the write-ahead log into the main file. The copy below takes only
        // that file, so rows still in the log would be absent from the raw side.
        QSqlQuery(store.database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const double fillMs = timer.nsecsElapsed() / 1e6;
    QFile::copy(oursPath, rawPath);

    KVListStore store;
    store.open(oursPath);
    KVListTableModel model(KVListKind::Call, &store);
    Raw raw(rawPath);
    // Folded outside the timed part, while the model is handed the unfolded word within it.
    const std::string rawWord = KVListSchema::fold(SearchWord).toStdString();

    // Search, alternating so that both see the same cache state.
    std::vector<double> ours, theirs;
    int oursRows = 0;
    size_t rawRows = 0;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        model.setSearchText(SearchWord);
        oursRows = model.rowCount();
        ours.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        rawRows = raw.search(rawWord);
        theirs.push_back(timer.nsecsElapsed() / 1e6);
    }
    // The times are comparable only if both sides delivered the same number of rows, so a
    // difference ends the run without a result.
    if (size_t(oursRows) != rawRows) {
        std::fprintf(stderr, "different results: %d rows against %zu\n", oursRows, rawRows);
        return 1;
    }

    // Insert a 1,000-entry answer page: ours from the answer records (mapping, folding, one
    // transaction), raw from values prepared beforehand.
    std::vector<double> oursInsert, rawInsert;
    // Numbering continues after the filled entries and across rounds, so no page repeats an id and
    // each insert writes new rows.
    qint64 next = entries;
    for (int r = 0; r < rounds; ++r) {
        QVariantList page;
        std::vector<Raw::Prepared> prepared;
        for (int i = 0; i < 1000; ++i, ++next) {
            // The times lie ahead of now: entry 100,000 is dated 100,000 seconds, about 28 hours,
            // later. The new rows therefore sort before the filled ones.
            const QVariantMap m = answerRecord(next, now.addSecs(next), rng);
            page << m;
            KVListEntry e;
            QString why;
            KVListEntry::fromAnswer(KVListKind::Call, m, &e, &why);
            // The values come from the same mapping and folding the store's side uses, but before
            // the timer starts, so the raw time covers only binding and writing.
            prepared.push_back({ e.id.toStdString(), e.callerNumber.toStdString(), e.calledNumber.toStdString(),
                e.callDescription.toStdString(), KVListSchema::fold(e.callDescription).toStdString(),
                KVListSchema::fold(e.phoneNumber()).toStdString(), e.direction.toStdString(), e.result.toStdString(),
                KVListStore::toStored(e.time), e.duration });
        }
        timer.restart();
        store.beginChanges();
        for (const QVariant &record : qAsConst(page)) {
            KVListEntry e;
            QString why;
            if (KVListEntry::fromAnswer(KVListKind::Call, record, &e, &why))
                store.addEntry(e);
        }
        store.commitChanges("bench");
        oursInsert.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        raw.insert(prepared, KVListStore::toStored(now));
        rawInsert.push_back(timer.nsecsElapsed() / 1e6);
    }

    // The proxy design: load every row once, then filter in memory.
    timer.restart();
    AllRowsModel all;
    // The store now also holds the inserted pages. With the defaults that is 100,000 + 31 × 1,000
    // = 131,000 rows, more than the search above ran on.
    const QList<KVListEntry> everything = store.entriesWhere(KVListKind::Call, QString(), {});
    for (const KVListEntry &e : everything) {
        all.rows.append(e);
        all.keys.append({ KVListSchema::fold(e.callDescription), KVListSchema::fold(e.phoneNumber()) });
    }
    const double proxyLoadMs = timer.nsecsElapsed() / 1e6;
    WordProxy proxy;
    proxy.setSourceModel(&all);
    std::vector<double> proxyMs;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        // Alternates between "zimmerm" and "zimmer", so the word changes every round while the
        // matching entries stay the same.
        proxy.setWord(r % 2 ? SearchWord : SearchWord + QStringLiteral("m"));
        proxy.rowCount(); // filtering happens here
        proxyMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double search = median(ours), rawSearch = median(theirs);
    const double insert = median(oursInsert), rawIns = median(rawInsert);
    std::printf("entries %lld, fill %.0f ms; search hits %d; proxy design: load %.0f ms, filter p50 %.2f ms\n",
        static_cast<long long>(entries), fillMs, oursRows, proxyLoadMs, median(proxyMs));
    std::printf("search p50 ours %.2f ms raw %.2f ms; insert 1000 p50 ours %.2f ms raw %.2f ms\n", search, rawSearch,
        insert, rawIns);
    // Both ratios divide the store's median by the raw one: 3 ms against 2 ms prints 1.50, and
    // higher means more overhead.
    std::printf("BENCH list_store %.2f ms ratio=%.2f vs=raw-sqlite insert_ms=%.2f insert_ratio=%.2f\n", search,
        search / rawSearch, insert, insert / rawIns);
    return 0;
}
