#pragma once

#include "KVListKind.h"
#include "KVRequests.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

class KVListController;
struct KVListEntry;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// One piece of per-entry server work of a list.
struct KVServerOperation {
    enum Code : uint { LoadUrl = 0, Download = 1, Complete = 2, DeleteOnServer = 3 };
    enum Reason : uint { NoReason = 0, Show = 4, Save = 5 };
    uint code = LoadUrl;
    QString id; // the entry's server identifier
    QString destination; // full path the file is written to
    QUrl url; // from code Download on
    uint reason = NoReason;
    bool marksEntryRead = false; // the entry becomes read when its file is complete
    int failures = 0;
};

// The server-operation queue of one list: file URL, download, delete; one operation at a time,
// head first. The head stays at the head while its request or download is under way.
//
// Requests go through the list controller's typed requests. A file's address asked for while
// logged out waits in the session for its login, a delete waits here: meanwhile the queue says
// it waits for the connection
// (isWaitingForConnection, statusChanged) so that the window tells the user, who may cancel().
// A failing head (not sent, no answer, download error, file-URL fault or a URL we cannot use) is
// retried MaximumAttempts times with a growing delay and then dropped with operationDropped(), so
// that it never stalls the operations behind it. Downloads go to a temporary file that is renamed
// when complete, are limited in size and time, follow redirects that keep TLS and verify
// certificates. A destination is always a plain file name inside the list's folder, except a
// path the user chose in a save dialog.
//
// Thread: main thread only. The list controller is not owned and must outlive the queue.
class KVServerOperationQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int RunDelayMs = 10;
    static constexpr qint64 MaximumDownloadBytes = 100LL * 1024 * 1024;
    static constexpr int DownloadTimeoutMs = 120 * 1000;
    static constexpr int MaximumAttempts = 4;
    static constexpr int RetryDelayMs = 500; // doubles with every failure of the same operation
    // Longest wait for the answer to a delete or file-URL request.
    static constexpr int AnswerTimeoutMs = 90 * 1000;

    explicit KVServerOperationQueue(KVListController *controller, QObject *parent = nullptr);
    ~KVServerOperationQueue() override;

    // Tests shorten the retry delay and lower the size limit.
    void setRetryDelay(int ms) { m_retryDelayMs = ms; }
    void setMaximumDownloadBytes(qint64 bytes) { m_maximumBytes = bytes; }

    const QList<KVServerOperation> &operations() const { return m_operations; }
    bool isEmpty() const { return m_operations.isEmpty(); }
    // Operations wait for a request to the phone system while the session is not logged in.
    bool isWaitingForConnection() const;
    // Drops every operation not done yet: a download under way stops, and the answer to a
    // request already handed to the session is ignored. Deletes made while logged out wait
    // here, not in the session, so none of them reaches the server after a cancel (their
    // entries come back with the next refresh). queueEmptied follows.
    void cancel();

    // Deletes the entries here at once and then, one after the other, on the server.
    void deleteEntries(const QStringList &ids);
    // Fetches the entries' files into the list's folder to show them (fileReady with Show); a
    // file already there under the entry's recorded name is shown without asking the server.
    void showEntries(const QStringList &ids);
    // Fetches an entry's file to a path the user chose in a save dialog.
    void saveEntry(const QString &id, const QString &chosenPath);
    // Fetches the entries' files into the list's folder (fileReady with NoReason), without
    // marking the entries read; entries whose file is here or already on its way are left out.
    // Answers the ids queued.
    QStringList fetchEntries(const QStringList &ids);
    // The path of the entry's file in the list's folder when it is here, else empty.
    QString localFile(const QString &id) const;

    // The list's file name for an entry ("VoiceMail_<caller>_<dd.MM.yyyy HH.mm>_<id>.wav",
    // "Fax_<S|R>_<called>_<dd.MM.yyyy HH.mm>_<id>.pdf"), local time; every part made safe.
    static QString generatedFileName(const KVListEntry &entry);
    // The download URL for an answered file URL: the answered scheme, the configured server name
    // and everything from the first "/download" on. Without "/download" only the host is replaced.
    // Invalid for an answer without "://" or with a scheme other than http and https.
    static QUrl rewriteFileUrl(const QString &answered, const QString &serverName);

public Q_SLOTS:
    void schedule(int delayMs = RunDelayMs);

Q_SIGNALS:
    // A file is complete at `path`; reason Show: the window previews it or opens it.
    void fileReady(const QString &id, const QString &path, uint reason);
    // An operation was given up; the message is for the user.
    void operationDropped(const QString &id, const QString &message);
    // A delete or file-URL answer was a fault: the application shows "TransmissionError".
    void transmissionError();
    void queueEmptied();
    // The operations, or whether they wait for the connection, changed.
    void statusChanged();

private:
    void run();
    void runHead();
    void startDownload(const KVServerOperation &op);
    void finishDownload();
    void handleDeleteAnswer(const KVAnswer &answer);
    void handleFileUrlAnswer(const KVAnswer &answer);
    void headFailed(const QString &why);
    void removeHead();
    void append(const QList<KVServerOperation> &ops);
    KVServerOperation fileOperation(const KVListEntry &entry, const QString &destination, uint reason) const;

    KVListController *const m_controller;
    const KVListKind m_kind;
    QList<KVServerOperation> m_operations;
    bool m_running = false;
    bool m_headInFlight = false;
    // Numbers the head's requests: an answer to an earlier one (given up or cancelled) is ignored.
    quint64 m_requestSequence = 0;
    QTimer m_runTimer;
    QTimer m_answerTimer;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QTimer m_downloadTimer;
    QString m_downloadError;
    qint64 m_received = 0;
    int m_retryDelayMs = RetryDelayMs;
    qint64 m_maximumBytes = MaximumDownloadBytes;
};
