/*
 * Keeps list entries, recent calls and fetch-window records in an SQLite database, on disk or,
 * when the file cannot be used, in memory. open() chooses between the two and has to run before
 * the reads and writes. Reads go through cached prepared statements, and the row readers depend on
 * the column order that columns() gives. Writers report to changed(), which signals at once or,
 * between beginChanges() and commitChanges(), collects the kinds and signals each once at the end.
 * readEntriesFromFile() stands apart: it uses a connection of its own and none of the object's
 * state.
 */
#include "KVListStore.h"

#include "KVListSchema.h"
#include "Paths.h"
#include "SOASLLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

namespace {

const QString StoreFileName = QStringLiteral("lists.sqlite");
// Entries a recent-calls list shows at most (the status menu's submenu).
constexpr int RecentCallsLimit = KVRecentCallsSource::MaximumRecentCalls;
// Memory map and page cache of the database file (100,000 entries take about 40 MB).
constexpr qint64 MappedBytes = 256LL * 1024 * 1024;
constexpr int CacheKiB = 8192;

// Null strings would bind as NULL; the columns hold the empty text instead.
QString text(const QString &s) { return s.isNull() ? QString(QLatin1String("")) : s; }

// Table and column names cannot be bound as values, so they are put into the SQL text. These
// helpers take them from fixed names per kind, not from data.
QString table(KVListKind kind) { return QString::fromLatin1(KVListTraits::of(kind).entryTable); }
QString requestTable(KVListKind kind) { return QString::fromLatin1(KVListTraits::of(kind).requestTable); }
// The fax request table names its window columns after the reception, the other two after the
// start; these two helpers hide that from the request methods.
QString beforeColumn(KVListKind kind)
{
    return kind == KVListKind::Fax ? QStringLiteral("receivedBefore") : QStringLiteral("startBefore");
}
QString afterColumn(KVListKind kind)
{
    return kind == KVListKind::Fax ? QStringLiteral("receivedAfter") : QStringLiteral("startAfter");
}

// The entity name becomes part of the format text itself, while the two %@ are left for the
// driver's message and error code.
void logFetchError(const char *entity, const QSqlError &error)
{
    SOASLLogger::shared()->error(
        (QByteArray("Error fetching ") + entity + ": %@, %@").constData(), error.text(), error.nativeErrorCode());
}

// Binds by position; SQLite counts parameters from 1, hence i + 1. A value that is not a QString
// is bound as a 64-bit integer, so a list may hold texts and whole numbers but no fractions.
void bindValues(sqlite3_stmt *statement, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        if (v.userType() == QMetaType::QString) {
            const QByteArray utf8 = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone at the end of this pass,
            // before the statement runs.
            sqlite3_bind_text(statement, i + 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, i + 1, v.toLongLong());
        }
    }
}
} // namespace

// Qt keeps connections in a table by name, so the object's address in hexadecimal goes into the
// name: two stores alive at the same time get separate connections.
KVListStore::KVListStore(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("KVListStore-%1").arg(quintptr(this), 0, 16))
{
}

KVListStore::~KVListStore() { close(); }

QString KVListStore::defaultPath() { return Paths::applicationSupportFolder() + QLatin1Char('/') + StoreFileName; }

// Statements from sqlite3_prepare_v2() are not known to Qt, so they are released by hand, and this
// has to happen before their connection closes.
void KVListStore::finalizeStatements()
{
    for (sqlite3_stmt *statement : qAsConst(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
}

// May be called when nothing is open. The order counts: the statements and cached queries go first
// because they hold on to the connection, then the connection itself.
void KVListStore::close()
{
    finalizeStatements();
    m_queries.clear();
    if (m_db.isValid()) {
        m_db.close();
        // removeDatabase() expects that no QSqlDatabase object still refers to the connection, so
        // the member is emptied before the name is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_inTransaction = false;
}

// Returns true only when the file is in use. False still leaves the store on the in-memory
// database, whether that was asked for with an empty path or is the fallback, so callers can go on
// reading and writing for the session.
bool KVListStore::open(const QString &path)
{
    close();
    m_path = path;
    m_unavailableMessage.clear();
    m_movedAsidePath.clear();
    if (path.isEmpty()) {
        openMemory(); // asked for: no message
        return false;
    }
    QString error;
    if (openFile(path, &error)) {
        m_persistent = true;
        Q_EMIT persistentChanged();
        return true;
    }
    // Drops the half-opened connection before the file is renamed and before openMemory() adds a
    // connection under the same name.
    close();
    // openFile() marks a schema above CurrentVersion with the prefix "newer:". Such a file stays
    // where it is, so that the newer program finds it again; a file that failed for another reason
    // is moved aside.
    const bool newer = error.startsWith(QLatin1String("newer:"));
    if (!newer)
        moveAside(path);
    m_unavailableMessage = newer
        ? QStringLiteral("The list store %1 belongs to a newer version of this program; the lists are kept in "
                         "memory only until the program ends.")
              .arg(path)
        : QStringLiteral("The list store %1 could not be opened (%2). %3The lists are kept in memory only until the "
                         "program ends.")
              .arg(path, error,
                  m_movedAsidePath.isEmpty() ? QString()
                                             : QStringLiteral("It was moved to %1. ").arg(m_movedAsidePath));
    // The message is logged before openMemory() and the signal is sent after it, so a slot that
    // reads the store at once already meets the in-memory tables.
    SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, m_unavailableMessage);
    openMemory();
    Q_EMIT storeUnavailable(m_unavailableMessage);
    return false;
}

// Opens the file, checks it and brings its schema up to date. False can leave the connection open;
// open() closes it. *error is both shown to the user and tested for the prefix "newer:".
bool KVListStore::openFile(const QString &path, QString *error)
{
    // SQLite creates a missing file but not a missing folder.
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    QSqlQuery q(m_db);
    // The first statement reads the header: a file that is no database fails here.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("journal mode %1 instead of WAL").arg(q.value(0).toString());
        return false;
    }
    // In WAL mode NORMAL keeps every committed answer across a crash of the program.
    q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Reads of a large list (searches, pages of the table) come from mapped memory, not copies.
    q.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(MappedBytes));
    q.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(CacheKiB));
    // Reads through the database once and answers "ok" or a description of the damage. A failed
    // statement has its text in lastError(), while damage found by the check arrives as a result
    // row, so the message takes whichever applies.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QLatin1String("ok")) {
        *error
            = QStringLiteral("damaged: %1").arg(q.lastError().isValid() ? q.lastError().text() : q.value(0).toString());
        return false;
    }
    // This test comes before the migration, because migrate() would refuse a higher version with a
    // general message and the file would then be moved aside.
    const int version = KVListSchema::version(m_db);
    if (version > KVListSchema::CurrentVersion) {
        *error = QStringLiteral("newer:%1").arg(version);
        return false;
    }
    // No version and no tables means a new or empty file, which gets the newest schema. Tables
    // without a version belong to something else and are not written to.
    if (version <= 0) {
        if (!m_db.tables().isEmpty()) {
            *error = QStringLiteral("not a list store");
            return false;
        }
        return KVListSchema::createFresh(m_db, error);
    }
    // For a file that is already current this returns true without a change.
    return KVListSchema::migrate(m_db, KVListSchema::CurrentVersion, error);
}

// Builds the newest schema in a database that lives as long as the connection: close() discards
// its content.
bool KVListStore::openMemory()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QString error;
    const bool ok = m_db.open() && KVListSchema::createFresh(m_db, &error);
    if (!ok)
        SOASLLogger::shared()->error("%s %@ %@", Q_FUNC_INFO, m_db.lastError().text(), error);
    // The signal marks a change from file to memory; a store that was in memory before stays
    // silent.
    if (m_persistent) {
        m_persistent = false;
        Q_EMIT persistentChanged();
    }
    return ok;
}

// Renames the file so that the next open() of the same path can start with a new one.
// m_movedAsidePath is set only after the rename worked, and open() mentions the move in its
// message only when it is set.
void KVListStore::moveAside(const QString &path)
{
    if (!QFile::exists(path))
        return;
    // The time stamp has a resolution of one second, so a second move within it would meet the
    // same name; the loop then appends -1, -2 and so on until a name is free.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unusable-") + stamp;
    for (int i = 1; QFile::exists(target); ++i)
        target = path + QStringLiteral(".unusable-%1-%2").arg(stamp).arg(i);
    if (!QFile::rename(path, target)) {
        SOASLLogger::shared()->error("%s cannot move %@ aside", Q_FUNC_INFO, path);
        return;
    }
    // The journal belongs to the moved file; keep it beside it.
    for (const char *suffix : { "-wal", "-shm" }) {
        if (QFile::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), target + QLatin1String(suffix));
    }
    m_movedAsidePath = target;
}

// Returns the query cached under its SQL text, preparing it at the first use. The callers share
// it: values are bound anew on each call, and rows must be read before the same SQL is used again.
// Values therefore belong in placeholders, since a value in the text would add a cache entry each
// time.
QSqlQuery &KVListStore::prepared(const QString &sql) const
{
    auto it = m_queries.find(sql);
    if (it == m_queries.end()) {
        QSqlQuery q(m_db);
        // Rows are read once from first to last, so Qt need not keep the earlier ones.
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            SOASLLogger::shared()->error("%s %@: %@", Q_FUNC_INFO, sql, q.lastError().text());
        it = m_queries.insert(sql, q);
    }
    return it.value();
}

// Executes a query whose values are already bound and logs a failure under the entity name in
// what; callers turn false into an empty result.
bool KVListStore::run(QSqlQuery &q, const char *what) const
{
    if (q.exec())
        return true;
    logFetchError(what, q.lastError());
    return false;
}

// Called by the entry writers after a row has really changed. Inside a transaction the kind is
// only noted, and since m_dirty is a set, 500 added calls lead to one signal after the commit
// instead of 500.
void KVListStore::changed(KVListKind kind)
{
    if (m_inTransaction)
        m_dirty.insert(int(kind));
    else
        Q_EMIT entriesChanged(kind);
}

// A call while a transaction is open joins it and returns true. The calls are not counted: the
// first commitChanges() or rollbackChanges() ends the transaction for both.
bool KVListStore::beginChanges()
{
    if (m_inTransaction)
        return true;
    m_inTransaction = m_db.transaction();
    if (!m_inTransaction)
        SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, m_db.lastError().text());
    return m_inTransaction;
}

// Without an open transaction there is nothing to do and the result is true. False means that the
// changes since beginChanges() have been rolled back.
bool KVListStore::commitChanges(const char *caller)
{
    if (!m_inTransaction)
        return true;
    const bool ok = m_db.commit();
    if (!ok) {
        const QSqlError e = m_db.lastError();
        SOASLLogger::shared()->error("%s Coredata Error: %@ %@", caller, e.text(), e.nativeErrorCode());
        m_db.rollback();
    }
    // The flag and the set are reset before the signals go out, so a slot that changes entries or
    // begins a new transaction starts from a clean state. The signals are sent after a failed
    // commit too, because views may have read rows that the rollback took away.
    m_inTransaction = false;
    const QSet<int> dirty = std::exchange(m_dirty, {});
    for (int kind : dirty)
        Q_EMIT entriesChanged(KVListKind(kind));
    return ok;
}

// Signals the noted kinds as a commit does: what was read during the transaction no longer holds.
void KVListStore::rollbackChanges()
{
    if (!m_inTransaction)
        return;
    m_db.rollback();
    m_inTransaction = false;
    const QSet<int> dirty = std::exchange(m_dirty, {});
    for (int kind : dirty)
        Q_EMIT entriesChanged(KVListKind(kind));
}

// The select list for one kind. Its order is a contract with readEntries() and
// entryFromStatement(), which pick values by position: the shared columns are 0 to 8, those of the
// kind start at 9. A column added here has to be added to both readers at the same position.
QString KVListStore::columns(KVListKind kind)
{
    static const QString common = QStringLiteral(
        "id, time, callerNumber, calledNumber, callDescription, fetchDate, unread, isResolved, addressBookURI");
    switch (kind) {
    case KVListKind::Call:
        return common + QStringLiteral(", direction, result, duration, voicemailId");
    case KVListKind::Voicemail:
        return common + QStringLiteral(", mailboxId, mailboxName, folder, duration, fileName, url");
    case KVListKind::Fax:
        return common + QStringLiteral(", folder, isPartial, fileName, url");
    }
    return common;
}

// Turns the rows of an executed query into entries; the query must have selected columns(kind).
// Position 9, for example, is the direction of a call, the mailbox id of a voicemail and the
// folder of a fax.
QList<KVListEntry> KVListStore::readEntries(KVListKind kind, QSqlQuery &q) const
{
    QList<KVListEntry> out;
    while (q.next()) {
        KVListEntry e;
        e.kind = kind;
        e.id = q.value(0).toString();
        e.time = fromStored(q.value(1));
        e.callerNumber = q.value(2).toString();
        e.calledNumber = q.value(3).toString();
        e.callDescription = q.value(4).toString();
        e.fetchDate = fromStored(q.value(5));
        e.unread = q.value(6).toBool();
        e.isResolved = q.value(7).toBool();
        e.addressBookURI = q.value(8).toString();
        switch (kind) {
        case KVListKind::Call:
            e.direction = q.value(9).toString();
            e.result = q.value(10).toString();
            e.duration = q.value(11).toLongLong();
            e.voicemailId = q.value(12).toString();
            break;
        case KVListKind::Voicemail:
            e.mailboxId = q.value(9).toString();
            e.mailboxName = q.value(10).toString();
            e.folder = q.value(11).toString();
            e.duration = q.value(12).toLongLong();
            e.fileName = q.value(13).toString();
            e.url = q.value(14).toString();
            break;
        case KVListKind::Fax:
            e.folder = q.value(9).toString();
            e.isPartial = q.value(10).toBool();
            e.fileName = q.value(11).toString();
            e.url = q.value(12).toString();
            break;
        }
        out.append(e);
    }
    // Releases the result so that the cached query does not keep a read open in the database; its
    // prepared form stays for the next call.
    q.finish();
    return out;
}

// Gives nullopt both when the id is unknown and when the query failed; the failure is logged. The
// id column is UNIQUE, so there is one row at most.
std::optional<KVListEntry> KVListStore::entryWithId(KVListKind kind, const QString &id) const
{
    QSqlQuery &q = prepared(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columns(kind), table(kind)));
    q.addBindValue(id);
    if (!run(q, KVListTraits::of(kind).entryName))
        return std::nullopt;
    const QList<KVListEntry> found = readEntries(kind, q);
    return found.isEmpty() ? std::nullopt : std::optional<KVListEntry>(found.last());
}

// Both ends count: with after = 1000 and before = 2000, entries at 1000 and at 2000 are included.
// The lower end is bound first, the reverse of the parameter order. The statement has no ORDER BY,
// so callers must not rely on the order.
QList<KVListEntry> KVListStore::entriesBetween(KVListKind kind, const QDateTime &before, const QDateTime &after) const
{
    QSqlQuery &q
        = prepared(QStringLiteral("SELECT %1 FROM %2 WHERE time >= ? AND time <= ?").arg(columns(kind), table(kind)));
    q.addBindValue(toStored(after));
    q.addBindValue(toStored(before));
    // The fax list's window error names its entity as the system always has.
    return run(q, kind == KVListKind::Fax ? "FaxEntry" : KVListTraits::of(kind).entryName) ? readEntries(kind, q)
                                                                                           : QList<KVListEntry>();
}

// The index on time gives the first row without a sort. An empty table and a failed query both
// give nullopt.
std::optional<KVListEntry> KVListStore::oldestEntry(KVListKind kind) const
{
    QSqlQuery &q
        = prepared(QStringLiteral("SELECT %1 FROM %2 ORDER BY time ASC LIMIT 1").arg(columns(kind), table(kind)));
    if (!run(q, KVListTraits::of(kind).entryName))
        return std::nullopt;
    const QList<KVListEntry> found = readEntries(kind, q);
    return found.isEmpty() ? std::nullopt : std::optional<KVListEntry>(found.first());
}

// Compares the time the entry was stored here (fetchDate), not the time of the call, and leaves
// out an entry stored exactly at date. markReadUnreadBefore() uses the same condition.
QList<KVListEntry> KVListStore::unreadEntriesBefore(const QDateTime &date) const
{
    QSqlQuery &q = prepared(QStringLiteral("SELECT %1 FROM CallListEntry WHERE unread = 1 AND fetchDate < ?")
                                .arg(columns(KVListKind::Call)));
    q.addBindValue(toStored(date));
    return run(q, "unreadEntriesBefore") ? readEntries(KVListKind::Call, q) : QList<KVListEntry>();
}

// Reads one page, newest first. The rowid breaks ties between equal times, so that pages neither
// repeat nor skip entries while the table stays unchanged. The condition and its values are meant
// to come as KVListFilter::condition() gives them, an empty condition selecting the whole list.
QList<KVListEntry> KVListStore::entriesWhere(
    KVListKind kind, const QString &condition, const QVariantList &values, qint64 limit, qint64 offset) const
{
    const QString sql
        = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY time DESC, rowid DESC LIMIT ? OFFSET ?")
              .arg(columns(kind), table(kind), condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition);
    QList<KVListEntry> out;
    // Limit and offset are appended last because their question marks stand at the end of the SQL.
    // True means the query was dealt with, even when it failed and left out empty, so it is not
    // run twice.
    if (entriesWhereDirect(kind, sql, values + QVariantList { limit, offset }, &out))
        return out;
    QSqlQuery &q = prepared(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.addBindValue(limit);
    q.addBindValue(offset);
    return run(q, KVListTraits::of(kind).entryName) ? readEntries(kind, q) : QList<KVListEntry>();
}

// The counterpart of readEntries() for a raw SQLite row, with the same positions. Times are
// milliseconds since 1970 in UTC.
KVListEntry KVListStore::entryFromStatement(KVListKind kind, sqlite3_stmt *statement)
{
    // The text pointer is valid only until the next step, so the bytes are copied into a QString
    // at once. The text is fetched before its length because fetching may convert the value and so
    // change the length.
    auto text = [statement](int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    };
    KVListEntry e;
    e.kind = kind;
    e.id = text(0);
    e.time = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, 1), Qt::UTC);
    e.callerNumber = text(2);
    e.calledNumber = text(3);
    e.callDescription = text(4);
    e.fetchDate = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, 5), Qt::UTC);
    e.unread = sqlite3_column_int(statement, 6) != 0;
    e.isResolved = sqlite3_column_int(statement, 7) != 0;
    e.addressBookURI = text(8);
    switch (kind) {
    case KVListKind::Call:
        e.direction = text(9);
        e.result = text(10);
        e.duration = sqlite3_column_int64(statement, 11);
        e.voicemailId = text(12);
        break;
    case KVListKind::Voicemail:
        e.mailboxId = text(9);
        e.mailboxName = text(10);
        e.folder = text(11);
        e.duration = sqlite3_column_int64(statement, 12);
        e.fileName = text(13);
        e.url = text(14);
        break;
    case KVListKind::Fax:
        e.folder = text(9);
        e.isPartial = sqlite3_column_int(statement, 10) != 0;
        e.fileName = text(11);
        e.url = text(12);
        break;
    }
    return e;
}

// The list window's query reads up to a page of rows on every search; QSqlQuery's per-value
// conversions cost about as much as SQLite's own work there, so this one query reads the rows
// from the connection's SQLite handle. Falls back to QSqlQuery when the driver gives no handle.
bool KVListStore::entriesWhereDirect(
    KVListKind kind, const QString &sql, const QVariantList &values, QList<KVListEntry> *out) const
{
    // The driver hands out its handle as a QVariant; the type name is checked before the cast,
    // since another driver would store a different pointer there.
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    if (!db)
        return false;
    // Statements are kept by SQL text like those of prepared(), but in a map of their own, and
    // finalizeStatements() releases them.
    sqlite3_stmt *statement = m_statements.value(sql);
    if (!statement) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), text.size(), &statement, nullptr) != SQLITE_OK) {
            SOASLLogger::shared()->error("Error fetching %@: %@, %@", QLatin1String(KVListTraits::of(kind).entryName),
                QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db));
            // The failure is logged and counts as dealt with; the same SQL would fail through
            // QSqlQuery as well.
            return true;
        }
        m_statements.insert(sql, statement);
    }
    bindValues(statement, values);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        out->append(entryFromStatement(kind, statement));
    }
    // An error can come after some rows were read. They are dropped, so the caller gets the full
    // page or none of it.
    if (rc != SQLITE_DONE) {
        SOASLLogger::shared()->error("Error fetching %@: %@, %@", QLatin1String(KVListTraits::of(kind).entryName),
            QString::fromUtf8(sqlite3_errmsg(db)), rc);
        out->clear();
    }
    // The reset ends the read, which would otherwise hold its snapshot and keep the WAL file from
    // being cut back. Clearing the bindings frees the copied search texts.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return true;
}

// Streams the matching entries to each, in the order of entriesWhere() but without a limit, so a
// long list need not fit in memory as a whole. It opens and closes its own read-only connection
// and touches no member, which lets a worker thread call it while the store is in use. When each
// returns false the reading stops.
bool KVListStore::readEntriesFromFile(const QString &path, KVListKind kind, const QString &condition,
    const QVariantList &values, const std::function<bool(const KVListEntry &)> &each, QString *error)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        // A failed open can still return a handle that carries the message and has to be closed;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return false;
    }
    // The writer may hold the file for a moment (a list answer being stored).
    sqlite3_busy_timeout(db, 5000);
    const QByteArray sql
        = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY time DESC, rowid DESC")
              .arg(columns(kind), table(kind), condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition)
              .toUtf8();
    sqlite3_stmt *statement = nullptr;
    // SQLite expects the condition's names to exist in the file as it is; a file with an older
    // schema fails here and no migration is tried.
    bool ok = sqlite3_prepare_v2(db, sql.constData(), sql.size(), &statement, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    if (ok) {
        bindValues(statement, values);
        // One statement reads one snapshot of the file (WAL): later answers do not mix in.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (!each(entryFromStatement(kind, statement))) {
                // Stopping at the caller's wish is no error: with SQLITE_DONE the method returns
                // true and leaves *error alone. The caller has to know for itself that it stopped.
                rc = SQLITE_DONE;
                break;
            }
        }
        ok = rc == SQLITE_DONE;
    }
    // The message belongs to the connection's latest call, so it is copied before the statement
    // and the connection are released.
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

// Takes the same condition and values as entriesWhere(), so the count fits the pages read with
// them. A failed query counts as 0.
qint64 KVListStore::countWhere(KVListKind kind, const QString &condition, const QVariantList &values) const
{
    QSqlQuery &q
        = prepared(QStringLiteral("SELECT count(*) FROM %1%2")
                       .arg(table(kind), condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!run(q, KVListTraits::of(kind).entryName) || !q.next())
        return 0;
    const qint64 n = q.value(0).toLongLong();
    q.finish();
    return n;
}

// The column name is put into the SQL text, so it must be a column of the entry table and not
// outside input. Values may repeat. nullopt marks a failed read, which a caller can thus tell from
// a list without values.
std::optional<QStringList> KVListStore::columnValues(KVListKind kind, const QString &column) const
{
    QSqlQuery &q = prepared(QStringLiteral("SELECT %1 FROM %2 WHERE %1 != ''").arg(column, table(kind)));
    if (!run(q, KVListTraits::of(kind).entryName))
        return std::nullopt;
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    q.finish();
    return out;
}

// Stores a new entry; an id that is already present leaves the old row as it is, with its unread
// flag and looked-up name, and returns false without a signal. Answers that overlap can therefore
// be added again without doubling entries.
bool KVListStore::addEntry(const KVListEntry &e)
{
    QSqlQuery *q = nullptr;
    // The eleven shared columns stand first in each statement and the columns of the kind follow.
    // The bindings below keep this order: a call has 11 + 4 = 15 values, a voicemail 11 + 6 = 17.
    const QString common = QStringLiteral("id, time, callerNumber, calledNumber, callDescription, fetchDate, unread, "
                                          "isResolved, addressBookURI, descriptionKey, numberKey");
    switch (e.kind) {
    case KVListKind::Call:
        q = &prepared(QStringLiteral("INSERT INTO CallListEntry (%1, direction, result, duration, "
                                     "voicemailId) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO NOTHING")
                          .arg(common));
        break;
    case KVListKind::Voicemail:
        q = &prepared(QStringLiteral(
            "INSERT INTO VoicemailListEntry (%1, mailboxId, mailboxName, folder, "
            "duration, fileName, url) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO NOTHING")
                          .arg(common));
        break;
    case KVListKind::Fax:
        q = &prepared(QStringLiteral("INSERT INTO FaxListEntry (%1, folder, isPartial, fileName, url) "
                                     "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO NOTHING")
                          .arg(common));
        break;
    }
    q->addBindValue(text(e.id));
    q->addBindValue(toStored(e.time));
    q->addBindValue(text(e.callerNumber));
    q->addBindValue(text(e.calledNumber));
    q->addBindValue(text(e.callDescription));
    // The time of storing and the unread mark are set here and not taken from e: a new entry
    // starts unread, whatever the caller filled in.
    q->addBindValue(toStored(now()));
    q->addBindValue(1);
    q->addBindValue(e.isResolved ? 1 : 0);
    q->addBindValue(text(e.addressBookURI));
    // The keys are derived from the same values as the row itself, and the insert trigger passes
    // them on to the search index.
    q->addBindValue(text(KVListSchema::fold(e.callDescription)));
    q->addBindValue(text(KVListSchema::fold(e.phoneNumber())));
    switch (e.kind) {
    case KVListKind::Call:
        q->addBindValue(text(e.direction));
        q->addBindValue(text(e.result));
        q->addBindValue(e.duration);
        q->addBindValue(text(e.voicemailId));
        break;
    case KVListKind::Voicemail:
        q->addBindValue(text(e.mailboxId));
        q->addBindValue(text(e.mailboxName));
        q->addBindValue(text(e.folder));
        q->addBindValue(e.duration);
        q->addBindValue(text(e.fileName));
        q->addBindValue(text(e.url));
        break;
    case KVListKind::Fax:
        q->addBindValue(text(e.folder));
        q->addBindValue(e.isPartial ? 1 : 0);
        q->addBindValue(text(e.fileName));
        q->addBindValue(text(e.url));
        break;
    }
    if (!q->exec()) {
        SOASLLogger::shared()->error("%s %@ %@", Q_FUNC_INFO, e.id, q->lastError().text());
        return false;
    }
    // ON CONFLICT DO NOTHING succeeds without touching a row, so the row count tells a new entry
    // from a known one.
    const bool inserted = q->numRowsAffected() > 0;
    if (inserted)
        changed(e.kind);
    return inserted;
}

// False covers both an unknown id and a failed statement; only the failure is logged. The delete
// trigger takes the row out of the search index.
bool KVListStore::deleteEntry(KVListKind kind, const QString &id)
{
    QSqlQuery &q = prepared(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table(kind)));
    q.addBindValue(id);
    if (!q.exec()) {
        SOASLLogger::shared()->error("%s %@ %@", Q_FUNC_INFO, id, q.lastError().text());
        return false;
    }
    const bool deleted = q.numRowsAffected() > 0;
    if (deleted)
        changed(kind);
    return deleted;
}

// Returns the ids of the deleted entries, so the caller can clean up what belongs to them. The ids
// are read first because they are gone after the DELETE, and both statements use the same
// inclusive range.
QStringList KVListStore::deleteEntriesBetween(KVListKind kind, const QDateTime &before, const QDateTime &after)
{
    QSqlQuery &ids = prepared(QStringLiteral("SELECT id FROM %1 WHERE time >= ? AND time <= ?").arg(table(kind)));
    ids.addBindValue(toStored(after));
    ids.addBindValue(toStored(before));
    QStringList out;
    if (run(ids, KVListTraits::of(kind).entryName)) {
        while (ids.next())
            out << ids.value(0).toString();
        ids.finish();
    }
    if (out.isEmpty())
        return out;
    QSqlQuery &q = prepared(QStringLiteral("DELETE FROM %1 WHERE time >= ? AND time <= ?").arg(table(kind)));
    q.addBindValue(toStored(after));
    q.addBindValue(toStored(before));
    if (!q.exec()) {
        SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, q.lastError().text());
        // The DELETE failed and the rows are still there, so the collected ids must not be
        // reported.
        return {};
    }
    changed(kind);
    return out;
}

// Works on the call list alone and returns how many entries changed. The signal is left out when
// nothing was unread.
int KVListStore::markReadUnreadBefore(const QDateTime &date)
{
    QSqlQuery &q = prepared(QStringLiteral("UPDATE CallListEntry SET unread = 0 WHERE unread = 1 AND fetchDate < ?"));
    q.addBindValue(toStored(date));
    if (!q.exec()) {
        SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, q.lastError().text());
        return 0;
    }
    const int n = q.numRowsAffected();
    if (n > 0)
        changed(KVListKind::Call);
    return n;
}

bool KVListStore::setUnread(KVListKind kind, const QString &id, bool unread)
{
    // The last test leaves out a row that already has the wanted state. Marking a read entry as
    // read thus changes no row, returns false and sends no signal, which spares the views a
    // reload.
    QSqlQuery &q = prepared(QStringLiteral("UPDATE %1 SET unread = ? WHERE id = ? AND unread != ?").arg(table(kind)));
    q.addBindValue(unread ? 1 : 0);
    q.addBindValue(id);
    q.addBindValue(unread ? 1 : 0);
    if (!q.exec() || q.numRowsAffected() <= 0)
        return false;
    changed(kind);
    return true;
}

// Unlike setUnread() this does not compare with the old value, so setting the same name again
// still returns true and signals.
bool KVListStore::setFileName(KVListKind kind, const QString &id, const QString &fileName)
{
    QSqlQuery &q = prepared(QStringLiteral("UPDATE %1 SET fileName = ? WHERE id = ?").arg(table(kind)));
    q.addBindValue(text(fileName));
    q.addBindValue(id);
    if (!q.exec() || q.numRowsAffected() <= 0)
        return false;
    changed(kind);
    return true;
}

// Stores the outcome of a name look-up. A found name replaces the description; without a name, an
// empty description becomes an ellipsis and an existing one stays. Returns true when the row was
// written. An empty result is logged and then handled as nothing found.
bool KVListStore::applyLookupResult(KVListKind kind, const QString &id, const QVariantMap &result)
{
    if (result.isEmpty())
        SOASLLogger::shared()->error("%s empty result dictionary", Q_FUNC_INFO);
    const std::optional<KVListEntry> entry = entryWithId(kind, id);
    if (!entry)
        return false; // deleted while the lookup ran
    const QString name = result.value(QStringLiteral("name")).toString();
    const bool fromAddressBook = result.value(QStringLiteral("isAddressBookLookup")).toBool();
    QString description = entry->callDescription;
    QString uri = entry->addressBookURI;
    bool resolved = entry->isResolved;
    if (!name.isEmpty()) {
        // The same name from a source other than the address book brings nothing new. From the
        // address book it is still written, because the contact's URI and the resolved flag may be
        // missing.
        if (!description.isEmpty() && description == name && !fromAddressBook)
            return false;
        description = name;
        if (fromAddressBook) {
            // The first of the matching contacts is taken; without one the URI is cleared, yet the
            // entry still counts as resolved.
            const QVariantList uuids = result.value(QStringLiteral("addressBookUUIDArray")).toList();
            uri = uuids.isEmpty() ? QString() : uuids.first().toString();
            resolved = true;
        }
    } else if (description.isEmpty()) {
        description = QString(QChar(0x2026)); // horizontal ellipsis: looked up, nothing found
    } else {
        return false;
    }
    // The description and its key are written together, or the search would go on finding the old
    // name. numberKey is left out because the numbers do not change here.
    QSqlQuery &q = prepared(QStringLiteral("UPDATE %1 SET callDescription = ?, descriptionKey = ?, addressBookURI = ?, "
                                           "isResolved = ? WHERE id = ?")
                                .arg(table(kind)));
    q.addBindValue(text(description));
    q.addBindValue(text(KVListSchema::fold(description)));
    q.addBindValue(text(uri));
    q.addBindValue(resolved ? 1 : 0);
    q.addBindValue(id);
    if (!q.exec()) {
        SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, q.lastError().text());
        return false;
    }
    changed(kind);
    return true;
}

// Highest request id first and, among equal ids, the row added last first. The two window columns
// may be NULL for an open end.
QList<KVListRequest> KVListStore::requests(KVListKind kind) const
{
    QSqlQuery &q = prepared(QStringLiteral("SELECT rowid, requestId, requestLimit, requestResult, orderDirection, %1, "
                                           "%2 FROM %3 ORDER BY requestId DESC, rowid DESC")
                                .arg(beforeColumn(kind), afterColumn(kind), requestTable(kind)));
    QList<KVListRequest> out;
    if (!run(q, KVListTraits::of(kind).requestName))
        return out;
    while (q.next()) {
        KVListRequest r;
        r.rowId = q.value(0).toLongLong();
        r.requestId = q.value(1).toInt();
        r.requestLimit = q.value(2).toLongLong();
        r.requestResult = q.value(3).toLongLong();
        r.orderDirection = q.value(4).toString();
        r.before = fromStored(q.value(5));
        r.after = fromStored(q.value(6));
        out.append(r);
    }
    q.finish();
    return out;
}

// Request ids are not unique in the table. The loop keeps the last match, which in the order of
// requests() is the lowest rowid: with rows 5 and 9 both holding id 12, row 5 is returned.
std::optional<KVListRequest> KVListStore::requestWithRequestId(KVListKind kind, int requestId) const
{
    std::optional<KVListRequest> last;
    for (const KVListRequest &r : requests(kind)) {
        if (r.requestId == requestId)
            last = r;
    }
    return last;
}

// A rowId of 0 stands for a record not stored yet and leads to an INSERT; SQLite numbers such rows
// from 1. Another value updates that row.
bool KVListStore::saveRequest(KVListKind kind, KVListRequest *r)
{
    QSqlQuery &q = r->rowId == 0
        ? prepared(QStringLiteral("INSERT INTO %1 (requestId, requestLimit, requestResult, orderDirection, %2, %3) "
                                  "VALUES (?,?,?,?,?,?)")
                       .arg(requestTable(kind), beforeColumn(kind), afterColumn(kind)))
        : prepared(QStringLiteral("UPDATE %1 SET requestId = ?, requestLimit = ?, requestResult = ?, "
                                  "orderDirection = ?, %2 = ?, %3 = ? WHERE rowid = ?")
                       .arg(requestTable(kind), beforeColumn(kind), afterColumn(kind)));
    q.addBindValue(r->requestId);
    q.addBindValue(r->requestLimit);
    q.addBindValue(r->requestResult);
    q.addBindValue(text(r->orderDirection));
    // An invalid date stands for an open end of the window and is stored as NULL, by way of a
    // QVariant that has a type but no value.
    q.addBindValue(r->before.isValid() ? QVariant(toStored(r->before)) : QVariant(QVariant::LongLong));
    q.addBindValue(r->after.isValid() ? QVariant(toStored(r->after)) : QVariant(QVariant::LongLong));
    if (r->rowId != 0)
        q.addBindValue(r->rowId);
    if (!q.exec()) {
        SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, q.lastError().text());
        return false;
    }
    // The new rowid goes back into the caller's record, so that saving it again updates the row
    // instead of adding a second one.
    if (r->rowId == 0)
        r->rowId = q.lastInsertId().toLongLong();
    return true;
}

// Deletes by rowid, so a record with the same request id is not affected. True means the statement
// ran, even if no row had that rowid.
bool KVListStore::deleteRequest(KVListKind kind, const KVListRequest &r)
{
    QSqlQuery &q = prepared(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(requestTable(kind)));
    q.addBindValue(r.rowId);
    return q.exec();
}

// LIMIT 1 stops at the first row, so the answer does not need a count of the table.
bool KVListStore::recentCallsAvailable() const
{
    QSqlQuery &q = prepared(QStringLiteral("SELECT 1 FROM RecentCallsEntry LIMIT 1"));
    if (!run(q, "RecentCallsEntry"))
        return false;
    const bool any = q.next();
    q.finish();
    return any;
}

// Pairs of name and number, the latest dial first. The limit is a constant, so it can stand in the
// SQL text without filling the query cache with variants.
QList<QPair<QString, QString>> KVListStore::recentCallList() const
{
    QSqlQuery &q = prepared(
        QStringLiteral("SELECT name, phoneNumber FROM RecentCallsEntry ORDER BY callDate DESC, rowid DESC LIMIT %1")
            .arg(RecentCallsLimit));
    QList<QPair<QString, QString>> out;
    if (!run(q, "RecentCallsEntry"))
        return out;
    while (q.next())
        out.append({ q.value(0).toString(), q.value(1).toString() });
    q.finish();
    return out;
}

// Looks for exactly the number as it was stored; another spelling of the same number is not found.
std::optional<QPair<QString, QDateTime>> KVListStore::recentCallWithPhoneNumber(const QString &number) const
{
    QSqlQuery &q = prepared(QStringLiteral("SELECT name, callDate FROM RecentCallsEntry WHERE phoneNumber = ?"));
    q.addBindValue(text(number));
    // The system has always named the entity of this look-up CallListEntry in its error.
    if (!run(q, "CallListEntry") || !q.next())
        return std::nullopt;
    const QPair<QString, QDateTime> found { q.value(0).toString(), fromStored(q.value(1)) };
    q.finish();
    return found;
}

// phoneNumber is UNIQUE, so a second dial runs into the conflict clause and updates the row: the
// number moves to the top of the list without appearing twice. An empty number is ignored.
void KVListStore::addRecentCall(const QString &number, const QString &name)
{
    if (number.isEmpty())
        return;
    // A number keeps the name of its first dial; a later dial only moves its date.
    QSqlQuery &q = prepared(QStringLiteral("INSERT INTO RecentCallsEntry (phoneNumber, name, callDate) VALUES (?,?,?) "
                                           "ON CONFLICT(phoneNumber) DO UPDATE SET callDate = excluded.callDate"));
    q.addBindValue(text(number));
    q.addBindValue(text(name));
    q.addBindValue(toStored(now()));
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        SOASLLogger::shared()->error("%s Coredata Error: %@ %@", Q_FUNC_INFO, e.text(), e.nativeErrorCode());
        return;
    }
    // Sent at once, even inside a transaction: recent calls do not go through changed() and are
    // not collected in m_dirty.
    Q_EMIT recentCallsChanged();
}
