#pragma once

#include "KVListEntry.h"
#include "KVListFilter.h"
#include "KVRequests.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class KVListStore;

// Keeps one server list in step with the local store: the refresh cycle with its fetch-window
// records, paging into the past (onFetchMore), the store-period clean-up, and the unread counts
// the list window shows as badges.
//
// Requests go through the session's typed requests (`requests`, not owned); a request made
// while logged out waits in the session for its login. A refresh runs after every login
// (connectionStateChanged to Connected) and after every finished call (phoneStateChanged with
// state "HANGUP"). At most one list request is outstanding; an answer that never comes is given
// up ListAnswerTimeoutMs after it went out (a request the session holds for its login is
// bounded by the session), and an answer arriving after that is ignored.
//
// At its first start in a run over a store kept on disk, the files in the list's folder that no
// stored entry names are removed (logged).
//
// Settings (Settings::client()): "RequestLimit" entries per request, "StorePeriod" months kept
// (9223372036854775807 keeps everything), both with registered defaults.
//
// Thread: main thread only.
class KVListController : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint newItems READ newItems NOTIFY unreadCountsChanged)
    // Call list.
    Q_PROPERTY(uint newIncoming READ newIncoming NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newOutgoing READ newOutgoing NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newMissed READ newMissed NOTIFY unreadCountsChanged)
    // Voicemail list.
    Q_PROPERTY(uint newNew READ newNew NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newOld READ newOld NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newPrivate READ newPrivate NOTIFY unreadCountsChanged)
    // Fax list.
    Q_PROPERTY(uint newNewFaxes READ newNewFaxes NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newOldFaxes READ newOldFaxes NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newPrivateFaxes READ newPrivateFaxes NOTIFY unreadCountsChanged)
    Q_PROPERTY(uint newSentFaxes READ newSentFaxes NOTIFY unreadCountsChanged)
public:
    // A full follow-up page asks for the next one this much later.
    static constexpr int ContinueFetchDelayMs = 100;
    // An unread call entry becomes read this long after it was fetched.
    static constexpr qint64 UnreadCallSeconds = 900;
    // Longest wait for a list answer (longer than the agent's own response time-out).
    static constexpr int ListAnswerTimeoutMs = 90 * 1000;
    // The value of "StorePeriod" that keeps every entry.
    static constexpr qint64 KeepForEver = 9223372036854775807LL;
    // Fetch-more reaches back at most this many months.
    static constexpr qint64 FetchMoreMonthsLimit = 120;

    // Starts a caller lookup of `number` with `delegate` (see KVListEntryLookup); the application
    // wires it to the telephone numbering (lookup type 1). Answers whether it started.
    using LookupStarter = std::function<bool(const QString &number, QObject *delegate)>;

    KVListController(KVListKind kind, KVListStore *store, KVRequests *requests, QObject *parent = nullptr);
    ~KVListController() override;

    KVListKind kind() const { return m_kind; }
    KVListStore *store() const { return m_store; }
    KVRequests *requests() const { return m_requests; }
    // The server list this list is kept from.
    KVServerList serverList() const;
    void setLookupStarter(LookupStarter starter) { m_lookupStarter = std::move(starter); }
    // Tests shorten the wait for a list answer.
    void setAnswerTimeout(int ms) { m_answerTimer.setInterval(ms); }

    // The folder of the list's files: "VoiceMail", "Fax" or "UserDetails" (call details) in the
    // application-support folder; created when missing.
    QString listFolder() const;

    bool hasCurrentRequest() const { return m_current.has_value(); }
    std::optional<KVListRequest> currentRequest() const { return m_current; }
    bool continueFetch() const { return m_continueFetch; }

    // Removes an entry locally with its files (downloaded document, call detail page and picture).
    void deleteItem(const QString &id);
    // Looks the stored entry's caller up again, as for a new entry (after the user added the
    // caller to an address book). False when the entry is gone or no lookup could start.
    bool lookUpEntry(const QString &id);

    uint newItems() const { return m_counts.value(0); }
    uint newIncoming() const { return count(KVListKind::Call, 1); }
    uint newOutgoing() const { return count(KVListKind::Call, 2); }
    uint newMissed() const { return count(KVListKind::Call, 3); }
    uint newNew() const { return count(KVListKind::Voicemail, 1); }
    uint newOld() const { return count(KVListKind::Voicemail, 2); }
    uint newPrivate() const { return count(KVListKind::Voicemail, 3); }
    uint newNewFaxes() const { return count(KVListKind::Fax, 1); }
    uint newOldFaxes() const { return count(KVListKind::Fax, 2); }
    uint newPrivateFaxes() const { return count(KVListKind::Fax, 3); }
    uint newSentFaxes() const { return count(KVListKind::Fax, 4); }

public Q_SLOTS:
    // The refresh cycle: asks for what is new since the last answer.
    void onRefresh();
    // Pages further into the past, newest first, from the oldest stored entry.
    void onFetchMore();
    void updateUnreadCounts();

Q_SIGNALS:
    void unreadCountsChanged();
    // A list request was answered, failed or given up (the current request is cleared).
    void requestFinished();
    // The call list's answer was the phone system's fault: the application shows
    // "TransmissionError".
    void transmissionError();

private:
    void update();
    void execute(KVListRequest &record);
    void handleAnswer(const KVAnswer &answer);
    void finish();
    QDateTime now() const;
    uint count(KVListKind kind, int index) const { return m_kind == kind ? m_counts.value(index) : 0; }
    bool startLookup(const KVListEntry &entry);
    // The files of an entry inside the list's folder: the downloaded document (`fileName`), or
    // the call's detail page and picture (named by `id`).
    QStringList filesOf(const QString &id, const QString &fileName) const;
    void removeFiles(const QStringList &names);
    // Removes the files of the list's folder that no stored entry names (left by a clean-up of
    // an older version, or by a run that ended between a row and its file).
    void sweepUnnamedFiles();

    const KVListKind m_kind;
    KVListStore *const m_store;
    KVRequests *const m_requests;
    LookupStarter m_lookupStarter;
    std::optional<KVListRequest> m_current;
    std::optional<KVListRequest> m_previous;
    bool m_continueFetch = false;
    qint64 m_newRequestLimit = 0;
    quint64 m_sequence = 0;
    QTimer m_answerTimer;
    QTimer m_continueTimer;
    QList<uint> m_counts;
};
