#pragma once

#include "KVListEntry.h"
#include "KVRecentCallsSource.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>
#include <optional>

// The local copy of the server's call, voicemail and fax lists, their fetch-window records and
// the recently dialled numbers: one SQLite file (WAL) in the application-support folder.
//
// A database that cannot be opened, is corrupt or fails its check is moved aside (never
// deleted); the store then works in memory for the rest of the run and says so once through
// storeUnavailable(). A database written by a newer client is left alone and not used.
//
// Fetch operations log their errors ("Error fetching <Entity>: %@, %@") and answer what they
// found, possibly nothing. Changes made between beginChanges() and commitChanges() form one
// transaction (one list answer); entriesChanged() is emitted after the commit, or at once for
// a change outside a transaction.
//
// Thread: main thread only. Times are UTC; they are stored as milliseconds since 1970.
class KVListStore : public QObject, public KVRecentCallsSource {
    Q_OBJECT
    Q_PROPERTY(bool persistent READ isPersistent NOTIFY persistentChanged)
public:
    explicit KVListStore(QObject *parent = nullptr);
    ~KVListStore() override;

    // "<application support>/lists.sqlite".
    static QString defaultPath();

    // Opens (creating or migrating) the database at `path`; an empty path opens a store in memory.
    // Answers whether the lists are kept on disk.
    bool open(const QString &path = defaultPath());
    void close();
    bool isOpen() const { return m_db.isOpen(); }
    bool isPersistent() const { return m_persistent; }
    QString path() const { return m_path; }
    // Why the store works in memory; empty while it is persistent.
    QString unavailableMessage() const { return m_unavailableMessage; }
    // Where the unusable database was moved; empty when nothing was moved.
    QString movedAsidePath() const { return m_movedAsidePath; }
    QSqlDatabase database() const { return m_db; }

    // The clock of fetchDate, the recent calls' callDate and the unread clean-up (tests move it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    bool beginChanges();
    // Commits; a failed commit is logged as "%s Coredata Error: %@ %@" with `caller` and rolled back.
    bool commitChanges(const char *caller);
    void rollbackChanges();
    bool inChanges() const { return m_inTransaction; }

    // Entries. Window bounds are inclusive; `before` is the upper end.
    std::optional<KVListEntry> entryWithId(KVListKind kind, const QString &id) const;
    QList<KVListEntry> entriesBetween(KVListKind kind, const QDateTime &before, const QDateTime &after) const;
    std::optional<KVListEntry> oldestEntry(KVListKind kind) const;
    // Call list: unread entries fetched before `date`.
    QList<KVListEntry> unreadEntriesBefore(const QDateTime &date) const;
    // Entries matching an SQL condition over the entry table's columns (built from constant
    // text; values only as bound values), newest first.
    // At most `limit` entries (all when negative), skipping the first `offset`.
    QList<KVListEntry> entriesWhere(KVListKind kind, const QString &condition, const QVariantList &values,
        qint64 limit = -1, qint64 offset = 0) const;
    qint64 countWhere(KVListKind kind, const QString &condition, const QVariantList &values) const;
    // The entries matching `condition` (as entriesWhere, newest first, all of them) read from
    // the store file at `path` over a read-only connection of its own, as one snapshot: for a
    // worker thread while this store goes on writing. `each` gets every entry and answers
    // whether to go on. False with the reason when the file or the query failed.
    static bool readEntriesFromFile(const QString &path, KVListKind kind, const QString &condition,
        const QVariantList &values, const std::function<bool(const KVListEntry &)> &each, QString *error);
    // Every non-empty value of one column (constant text) of the list's entries; nothing when
    // the query failed.
    std::optional<QStringList> columnValues(KVListKind kind, const QString &column) const;

    // Inserts a new entry (fetchDate now, unread); false when an entry with its id exists, which
    // then stays as it is.
    bool addEntry(const KVListEntry &entry);
    bool deleteEntry(KVListKind kind, const QString &id);
    // Deletes the entries with a time in [after, before]; answers their ids.
    QStringList deleteEntriesBetween(KVListKind kind, const QDateTime &before, const QDateTime &after);
    // Call list: marks read every entry unread since before `date`; answers how many.
    int markReadUnreadBefore(const QDateTime &date);
    bool setUnread(KVListKind kind, const QString &id, bool unread);
    bool setFileName(KVListKind kind, const QString &id, const QString &fileName);
    // Writes a caller-lookup result back into the entry (see KVListEntryLookup).
    bool applyLookupResult(KVListKind kind, const QString &id, const QVariantMap &result);

    // Fetch-window records, highest requestId first.
    QList<KVListRequest> requests(KVListKind kind) const;
    std::optional<KVListRequest> requestWithRequestId(KVListKind kind, int requestId) const;
    // Inserts (rowId 0, then set) or updates the record.
    bool saveRequest(KVListKind kind, KVListRequest *request);
    bool deleteRequest(KVListKind kind, const KVListRequest &request);

    // KVRecentCallsSource.
    bool recentCallsAvailable() const override;
    QList<QPair<QString, QString>> recentCallList() const override;
    void addRecentCall(const QString &number, const QString &name = QString()) override;
    // The stored (name, callDate) of a number, if any.
    std::optional<QPair<QString, QDateTime>> recentCallWithPhoneNumber(const QString &number) const;

    static qint64 toStored(const QDateTime &t) { return t.isValid() ? t.toMSecsSinceEpoch() : 0; }
    static QDateTime fromStored(const QVariant &v)
    {
        return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
    }

Q_SIGNALS:
    void entriesChanged(KVListKind kind);
    void recentCallsChanged();
    void persistentChanged();
    // Once per run, when the lists cannot be kept on disk.
    void storeUnavailable(const QString &message);

private:
    bool openFile(const QString &path, QString *error);
    bool openMemory();
    void moveAside(const QString &path);
    QSqlQuery &prepared(const QString &sql) const;
    bool run(QSqlQuery &q, const char *what) const;
    void changed(KVListKind kind);
    QList<KVListEntry> readEntries(KVListKind kind, QSqlQuery &q) const;
    // The list query straight on the connection's SQLite handle (see entriesWhere).
    bool entriesWhereDirect(
        KVListKind kind, const QString &sql, const QVariantList &values, QList<KVListEntry> *out) const;
    void finalizeStatements();
    static QString columns(KVListKind kind);
    // The entry of the row a statement over columns(kind) stands on.
    static KVListEntry entryFromStatement(KVListKind kind, struct sqlite3_stmt *statement);

    QSqlDatabase m_db;
    QString m_connectionName;
    QString m_path;
    bool m_persistent = false;
    bool m_inTransaction = false;
    QString m_unavailableMessage;
    QString m_movedAsidePath;
    QSet<int> m_dirty;
    bool m_recentDirty = false;
    std::function<QDateTime()> m_clock;
    mutable QHash<QString, QSqlQuery> m_queries;
    mutable QHash<QString, struct sqlite3_stmt *> m_statements;
};
