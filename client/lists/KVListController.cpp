/*
 * Keeps the local store of one list (calls, voicemail or fax) in step with the server. A refresh
 * runs update, execute, handleAnswer and finish in turn: the time window is worked out from stored
 * request records, the new record is saved before the query goes out, and the answer is merged
 * into the store. m_current holds the request under way and blocks a second one until finish
 * releases it. Refreshes also start on connection, after a hang-up and after a full page.
 */
#include "KVListController.h"

#include "KVListEntryLookup.h"
#include "KVListStore.h"
#include "Paths.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QDir>
#include <QFile>

namespace {

const QString CallStateHangup = QStringLiteral("HANGUP");
// Dates are computed with at most this many months: "keep for ever" and other huge periods
// reach back a century, which every server list fits in.
constexpr qint64 LongestPeriodMonths = 1200;
// Months between the store period's end and the start of the clean-up window.
constexpr int CleanUpWindowMonths = 120;

qint64 setting(const char *key) { return Settings::client().value(QLatin1String(key)).toLongLong(); }

QDateTime monthsBefore(const QDateTime &t, qint64 months)
{
    // Bounded while still 64 bits wide, so a huge period cannot overflow int: 1000000 months
    // becomes 1200. A negative one becomes 0, which leaves t as it is.
    return t.addMonths(-int(qBound<qint64>(0, months, LongestPeriodMonths)));
}

// A file name from the server or the store names a file directly inside its folder, or nothing.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// store must not be null, as it is used at once; requests may be, and then nothing is fetched. The
// sweep comes before the connections to requests, so no signal from there can start a refresh
// while unnamed files are being removed.
KVListController::KVListController(KVListKind kind, KVListStore *store, KVRequests *requests, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_store(store)
    , m_requests(requests)
{
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(ListAnswerTimeoutMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        SOASLLogger::shared()->error("%s no answer to the %@ request; given up", Q_FUNC_INFO,
            QLatin1String(KVListTraits::of(m_kind).listOperation));
        finish();
    });
    m_continueTimer.setSingleShot(true);
    m_continueTimer.setInterval(ContinueFetchDelayMs);
    connect(&m_continueTimer, &QTimer::timeout, this, &KVListController::onRefresh);
    connect(m_store, &KVListStore::entriesChanged, this, [this](KVListKind k) {
        if (k == m_kind)
            updateUnreadCounts();
    });
    sweepUnnamedFiles();
    if (m_requests) {
        connect(m_requests, &KVRequests::connectionStateChanged, this, [this](uint state) {
            if (state != KVRequests::ConnectionConnected)
                return;
            // A request the session held for the login has gone out now: its answer is due.
            if (m_current && !m_answerTimer.isActive())
                m_answerTimer.start();
            onRefresh();
        });
        connect(m_requests, &KVRequests::phoneStateChanged, this, [this](const QVariantMap &info) {
            if (info.value(KVCallStateStateKey).toString() == CallStateHangup)
                onRefresh();
        });
    }
    updateUnreadCounts();
}

KVListController::~KVListController() = default;

KVServerList KVListController::serverList() const
{
    switch (m_kind) {
    case KVListKind::Voicemail:
        return KVServerList::Voicemail;
    case KVListKind::Fax:
        return KVServerList::Fax;
    case KVListKind::Call:
        break;
    }
    return KVServerList::Calls;
}

QDateTime KVListController::now() const { return m_store->now(); }

QString KVListController::listFolder() const
{
    // Indexed by the kind's numeric value, so the names must stay in the order of KVListKind.
    static const char *const names[] = { "UserDetails", "VoiceMail", "Fax" };
    const QString folder = Paths::applicationSupportFolder() + QLatin1Char('/') + QLatin1String(names[int(m_kind)]);
    QDir().mkpath(folder);
    return folder;
}

void KVListController::onRefresh() { update(); }

// Chooses the window from the first stored record. No record: the whole store period, newest
// entries first. An Initial record without a result: the same request again, now up to the
// present. Otherwise a FollowUp in ascending order from where the last window ended.
void KVListController::update()
{
    if (m_current)
        return; // one request per list at a time
    m_previous.reset();
    QList<KVListRequest> records = m_store->requests(m_kind);
    const QDateTime current = now();
    const qint64 limit = setting("RequestLimit");
    KVListRequest record;
    QDateTime lower;
    // A follow-up that never completed is dropped, and the record below it takes its place.
    bool droppedFollowUp = false;
    if (!records.isEmpty() && records.first().requestId == KVListRequest::FollowUp) {
        m_store->deleteRequest(m_kind, records.takeFirst());
        droppedFollowUp = true;
    }
    if (records.isEmpty()) {
        lower = monthsBefore(current, setting("StorePeriod"));
        record.requestId = KVListRequest::Initial;
        record.orderDirection = KVCallListEntryOrderDescending;
    } else {
        const KVListRequest &r = records.first();
        if (!droppedFollowUp && r.requestId == KVListRequest::Initial && r.requestResult < 0) {
            // The initial request never brought an entry: ask the same again.
            record = r;
            lower = r.after;
        } else {
            lower = r.before;
            // Starting a little before the last end asks again for entries stored there, so
            // changes within the overlap are seen. The floor, the end of the last record in the
            // list, limits how far back that reaches. A continued fetch skips the overlap, or it
            // could receive the same page again.
            if ((droppedFollowUp || r.requestId != KVListRequest::Initial) && !m_continueFetch) {
                const QDateTime floor = records.last().before;
                lower = lower.addSecs(-KVListRefreshOverlapSeconds);
                if (lower < floor)
                    lower = floor;
            }
            record.requestId = KVListRequest::FollowUp;
            record.orderDirection = KVCallListEntryOrderAscending;
        }
        m_previous = r;
    }
    m_newRequestLimit = limit;
    // -1 marks a request that has brought no entry; it stays when the answer is empty or fails.
    record.requestResult = -1;
    record.before = current;
    record.after = lower;
    m_continueFetch = false;
    // Saved before sending: a FollowUp that fails or is interrupted stays in the store, where the
    // next update deletes it and starts from the record below.
    m_store->saveRequest(m_kind, &record);
    execute(record);
}

void KVListController::onFetchMore()
{
    if (m_current)
        return;
    // Reuses the Initial record and moves its lower end instead of adding a record; without a
    // first fetch there is nothing to extend.
    std::optional<KVListRequest> record = m_store->requestWithRequestId(m_kind, KVListRequest::Initial);
    if (!record)
        return;
    m_newRequestLimit = setting("RequestLimit");
    record->after = monthsBefore(now(), qMin(setting("StorePeriod"), FetchMoreMonthsLimit));
    record->fetchMore = true;
    m_store->saveRequest(m_kind, &*record);
    execute(*record);
}

void KVListController::execute(KVListRequest &record)
{
    const KVListTraits &traits = KVListTraits::of(m_kind);
    // Upper end for the query only; the record keeps its exact time. Rounded up below,
    // 12:00:05.300 goes out as 12:00:06.000.
    QDateTime before = record.before;
    if (record.fetchMore) {
        // Fetching more asks only for what is older than the oldest stored entry; with an empty
        // store the record's own end is used.
        if (const std::optional<KVListEntry> oldest = m_store->oldestEntry(m_kind))
            before = oldest->time;
    }
    // Dates travel in whole seconds: an upper end cut down to its second would miss what
    // happened in the rest of it (a call that ended just now).
    if (before.time().msec() != 0)
        before = before.addMSecs(1000 - before.time().msec());
    SOASLLogger::shared()->debug("%s %@ before: %@ after: %@ order: %@ countLimit: %d", Q_FUNC_INFO,
        QLatin1String(traits.listOperation), before, record.after, record.orderDirection, m_newRequestLimit);
    KVListQuery query;
    query.before = before;
    query.after = record.after;
    query.firstRestriction = QLatin1String("");
    query.secondRestriction = QLatin1String("");
    query.orderProperty = traits.orderProperty;
    query.orderDirection = record.orderDirection;
    query.countOffset = 0;
    query.countLimit = m_newRequestLimit;
    const quint64 sequence = ++m_sequence;
    m_current = record;
    if (!m_requests) {
        finish();
        return;
    }
    // While the session waits for its login, its own bound ends the wait.
    if (m_requests->connectionState() == KVRequests::ConnectionConnected)
        m_answerTimer.start();
    // The answer may come after this object is destroyed; the QPointer is null then and the
    // callback does nothing.
    const QPointer<KVListController> self(this);
    m_requests->fetchList(serverList(), query, [self, sequence](const KVAnswer &answer) {
        // An answer to a request given up (or to one before it) changes nothing.
        if (self && self->m_current && self->m_sequence == sequence)
            self->handleAnswer(answer);
    });
}

// Merges one answer into the store. A fault or an error leaves through finish without merging
// anything or changing the saved record, so the next update finds the request still unanswered.
void KVListController::handleAnswer(const KVAnswer &answer)
{
    SOASLLogger *log = SOASLLogger::shared();
    const char *const operation = KVListTraits::of(m_kind).listOperation;
    if (!answer.fault.isEmpty()) {
        log->error("%s fault: %@", operation, answer.fault);
        if (m_kind == KVListKind::Call)
            Q_EMIT transmissionError();
        finish();
        return;
    }
    if (!answer.ok()) {
        // Not sent, not answered, or the login never came: the next refresh asks again.
        log->error("%s %@", operation, answer.error);
        finish();
        return;
    }
    const QVariant &list = answer.value;
    m_answerTimer.stop();
    m_store->beginChanges();
    // A reference into m_current, valid only until finish() resets it, so that call has to stay
    // last.
    KVListRequest &record = *m_current;
    record.requestLimit = m_newRequestLimit;
    int rid = record.requestId;
    const QVariantList entries = list.toList();
    log->debug("%s items: %d", operation, entries.size());
    // An empty answer skips this whole block: it makes no stored entry count as no longer listed,
    // and the record keeps the request's time as its end.
    if (!entries.isEmpty()) {
        QSet<QString> ids;
        // A skipped record without an id could stand for any stored entry of the window.
        bool unnamedSkipped = false;
        // Starts at the lower end: if no entry could be read, the window shrinks to nothing and
        // the next fetch begins no later than this one did.
        QDateTime latest = record.after;
        for (const QVariant &item : entries) {
            KVListEntry entry;
            QString why;
            if (!KVListEntry::fromAnswer(m_kind, item, &entry, &why)) {
                log->error("%s entry skipped (%@): %@", operation, why, item);
                // Still listed: a record we cannot read never makes its stored copy vanish.
                const QString id = KVListEntry::idOf(item);
                if (id.isEmpty())
                    unnamedSkipped = true;
                else
                    ids.insert(id);
                continue;
            }
            if (!why.isEmpty())
                log->error("%s entry %@: %@", operation, entry.id, why);
            ids.insert(entry.id);
            if (m_store->addEntry(entry))
                startLookup(entry);
            if (entry.time > latest)
                latest = entry.time;
        }
        record.requestResult = entries.size();
        // The end moves back to the newest entry received. If a window from 10:00 to 12:00 brought
        // entries up to 11:20, the next one starts from 11:20, and the deletion below spares later
        // stored entries, which a full page may not have reached.
        record.before = latest;
        // What the server no longer lists within the answered window is gone there.
        if (unnamedSkipped) {
            log->error("%s an entry without id was skipped; nothing counts as no longer listed", operation);
        } else {
            for (const KVListEntry &stored : m_store->entriesBetween(m_kind, record.before, record.after)) {
                if (!ids.contains(stored.id))
                    deleteItem(stored.id);
            }
        }
    }
    const qint64 storePeriod = setting("StorePeriod");
    if (storePeriod != KeepForEver) {
        // The files are named by the rows: read them before the rows go.
        const QDateTime end = monthsBefore(now(), storePeriod);
        // With a store period of 6 months, entries between 6 and 126 months old are removed.
        const QDateTime start = end.addMonths(-CleanUpWindowMonths);
        const QList<KVListEntry> expired = m_store->entriesBetween(m_kind, end, start);
        if (!expired.isEmpty()) {
            m_store->deleteEntriesBetween(m_kind, end, start);
            for (const KVListEntry &e : expired)
                removeFiles(filesOf(e.id, e.fileName));
        }
    }
    // An answered FollowUp becomes the new Base and replaces the previous one, so the records do
    // not pile up with each refresh. A previous Initial record stays: onFetchMore needs it.
    if (rid == KVListRequest::FollowUp && m_previous) {
        if (m_previous->requestId == KVListRequest::Base) {
            m_store->deleteRequest(m_kind, *m_previous);
            m_previous.reset();
        }
        record.requestId = KVListRequest::Base;
        rid = KVListRequest::Base;
    }
    m_store->saveRequest(m_kind, &record);
    m_store->commitChanges(operation);
    // With a limit of 50, receiving 50 entries means there may be more. An Initial request is left
    // out because it runs newest first: what it lacks is older, and onFetchMore asks for that.
    if (record.requestLimit == record.requestResult && rid != KVListRequest::Initial) {
        // A full page: more follows from the latest entry on, without overlap.
        m_continueFetch = true;
        m_continueTimer.start();
    }
    finish();
}

// Common end of a request, answered or not. m_current is cleared before the signal, so a slot may
// start the next request right away.
void KVListController::finish()
{
    m_answerTimer.stop();
    if (m_kind == KVListKind::Call) {
        m_store->markReadUnreadBefore(now().addSecs(-UnreadCallSeconds));
    }
    m_store->commitChanges(Q_FUNC_INFO);
    m_current.reset();
    m_previous.reset();
    Q_EMIT requestFinished();
}

// Gives the names of an entry's files. A call's come from its id with slashes replaced: a/7 gives
// a_7.html and a_7.jpg; the other kinds use the stored file name. A name that is not plain gives
// an empty list, so nothing outside the folder is removed through it.
QStringList KVListController::filesOf(const QString &id, const QString &fileName) const
{
    QStringList files;
    if (m_kind == KVListKind::Call) {
        QString base = id;
        base.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (isPlainFileName(base + QStringLiteral(".html")))
            files << base + QStringLiteral(".html") << base + QStringLiteral(".jpg");
    } else if (isPlainFileName(fileName)) {
        files << fileName;
    }
    return files;
}

void KVListController::removeFiles(const QStringList &names)
{
    if (names.isEmpty())
        return;
    const QDir folder(listFolder());
    for (const QString &name : names) {
        if (folder.exists(name) && !QFile::remove(folder.filePath(name)))
            SOASLLogger::shared()->error("%s cannot remove %@", Q_FUNC_INFO, folder.filePath(name));
    }
}

void KVListController::deleteItem(const QString &id)
{
    // Read before the row goes, because it holds the file name. Without a row a call's files are
    // still removed, as their names need only the id.
    const std::optional<KVListEntry> entry = m_store->entryWithId(m_kind, id);
    removeFiles(filesOf(id, entry ? entry->fileName : QString()));
    if (entry)
        m_store->deleteEntry(m_kind, id);
}

void KVListController::sweepUnnamedFiles()
{
    // A store in memory knows none of the files: every one would look unnamed.
    if (!m_store->isPersistent())
        return;
    // Once per run and store: later files may belong to downloads of this run.
    static QSet<QString> swept;
    const QString key = m_store->path() + QLatin1Char('\n') + QString::number(int(m_kind));
    if (swept.contains(key))
        return;
    // Marked before the store is asked, so a failed query is not tried again in this run.
    swept.insert(key);
    const std::optional<QStringList> names
        = m_store->columnValues(m_kind, m_kind == KVListKind::Call ? QStringLiteral("id") : QStringLiteral("fileName"));
    if (!names)
        return; // the store could not say: keep everything
    QSet<QString> named;
    for (const QString &name : *names) {
        for (const QString &file : filesOf(name, name))
            named.insert(file);
    }
    const QDir folder(listFolder());
    QStringList removed;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!named.contains(name) && QFile::remove(folder.filePath(name)))
            removed << name;
    }
    if (!removed.isEmpty())
        SOASLLogger::shared()->notice("%s %@: removed %d files that no entry names: %@", Q_FUNC_INFO, folder.path(),
            removed.size(), removed.join(QStringLiteral(", ")));
}

// Offers a new lookup to the starter. If it answers true, the lookup is no longer deleted here; if
// it declines, the lookup is freed at once.
bool KVListController::startLookup(const KVListEntry &entry)
{
    if (!m_lookupStarter)
        return false;
    auto *lookup = new KVListEntryLookup(m_store, m_kind, entry.id);
    const QString number = m_kind == KVListKind::Call ? entry.phoneNumber() : entry.callerNumber;
    if (m_lookupStarter(number, lookup))
        return true;
    delete lookup;
    return false;
}

bool KVListController::lookUpEntry(const QString &id)
{
    const std::optional<KVListEntry> entry = m_store->entryWithId(m_kind, id);
    return entry && startLookup(*entry);
}

// Position 0 counts all unread entries, the following ones a part of them: by direction and result
// for calls, by folder for the other kinds.
void KVListController::updateUnreadCounts()
{
    struct Counter {
        int index;
        QString condition;
        QVariantList values;
    };
    QList<Counter> counters { { 0, QStringLiteral("unread = 1"), {} } };
    switch (m_kind) {
    case KVListKind::Call:
        // Values fill the question marks from left to right, so the missed-call counter gives its
        // result before its direction.
        counters << Counter { 1, QStringLiteral("unread = 1 AND direction = ? AND result = ?"),
            { KVCallListEntryDirectionInbound, KVCallListEntryResultAnswered } }
                 << Counter { 2, QStringLiteral("unread = 1 AND direction = ?"), { KVCallListEntryDirectionOutbound } }
                 << Counter { 3, QStringLiteral("unread = 1 AND result = ? AND direction = ?"),
                        { KVCallListEntryResultMissed, KVCallListEntryDirectionInbound } };
        break;
    case KVListKind::Voicemail:
        counters << Counter { 1, QStringLiteral("unread = 1 AND folder = ?"), { KVVoicemailListFolderInbox } }
                 << Counter { 2, QStringLiteral("unread = 1 AND folder = ?"), { KVVoicemailListFolderOld } }
                 << Counter { 3, QStringLiteral("unread = 1 AND folder = ?"), { KVVoicemailListFolderPrivate } };
        break;
    case KVListKind::Fax:
        counters << Counter { 1, QStringLiteral("unread = 1 AND folder = ?"), { KVFaxListFolderNew } }
                 << Counter { 2, QStringLiteral("unread = 1 AND folder = ?"), { KVFaxListFolderOld } }
                 << Counter { 3, QStringLiteral("unread = 1 AND folder = ?"), { KVFaxListFolderPrivate } }
                 << Counter { 4, QStringLiteral("unread = 1 AND folder = ?"), { KVFaxListFolderSent } };
        break;
    }
    QList<uint> counts;
    for (const Counter &c : qAsConst(counters))
        counts << uint(m_store->countWhere(m_kind, c.condition, c.values));
    // Changes to this list's entries lead here even when no count moves, so the comparison holds
    // the signal back then.
    if (counts != m_counts) {
        m_counts = counts;
        Q_EMIT unreadCountsChanged();
    }
}
