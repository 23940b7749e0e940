#pragma once

#include "KVListKind.h"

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
// Faults mended on the way: a failing head (download error, file-URL fault or a URL we cannot
// use) is retried MaximumAttempts times with a growing delay and then dropped with
// operationDropped(), so that it never stalls the operations behind it; a request that cannot be
// sent (not logged in) pauses the queue until the next login. Downloads go to a temporary file
// that is renamed when complete, are limited in size and time, follow redirects that keep TLS
// and verify certificates. A destination is always a plain file name inside the list's folder,
// except a path the user chose in a save dialog.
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
    bool isPaused() const { return m_paused; }
    bool isEmpty() const { return m_operations.isEmpty(); }

    // Deletes the entries here at once and then, one after the other, on the server.
    void deleteEntries(const QStringList &ids);
    // Fetches the entries' files into the list's folder to show them (fileReady with Show); a
    // file already there under the entry's recorded name is shown without asking the server.
    void showEntries(const QStringList &ids);
    // Fetches an entry's file to a path the user chose in a save dialog.
    void saveEntry(const QString &id, const QString &chosenPath);
    // Dragging entries into `dropFolder`: answers the file names that will appear there, or
    // nothing while the queue is busy (the drag is refused).
    QStringList dragEntries(const QStringList &ids, const QString &dropFolder);

    // The list's file name for an entry ("VoiceMail_<caller>_<dd.MM.yyyy HH.mm>_<id>.wav",
    // "Fax_<S|R>_<called>_<dd.MM.yyyy HH.mm>_<id>.pdf"), local time; every part made safe.
    static QString generatedFileName(const KVListEntry &entry);
    // The download URL for an answered file URL: the answered scheme, the configured server name
    // and everything from the first "/download" on. Without "/download" only the host is replaced.
    // Invalid for an answer without "://" or with a scheme other than http and https.
    static QUrl rewriteFileUrl(const QString &answered, const QString &serverName);

    // Answers (called by the agent through the manager).
    Q_INVOKABLE void rypServerCallListReceivedDeleteCallListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerVoicemailListReceivedDeleteVoicemailListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerFaxListReceivedDeleteFaxListEntry(
        QObject *service, const QVariant &result, const QVariant &fault);
    Q_INVOKABLE void rypServerVoicemailListReceivedGetVoicemailFileUrl(
        QObject *service, const QVariant &url, const QVariant &fault);
    Q_INVOKABLE void rypServerFaxListReceivedGetFaxFileUrl(
        QObject *service, const QVariant &url, const QVariant &fault);
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *service, const QVariant &error);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *service, qint64 type);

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

private:
    void run();
    void runHead();
    void startDownload(const KVServerOperation &op);
    void finishDownload();
    void handleDeleteAnswer(const char *operation, const QVariant &result, const QVariant &fault);
    void handleFileUrlAnswer(const char *operation, const QVariant &url, const QVariant &fault);
    void headFailed(const QString &why);
    void removeHead();
    bool send(const char *operation, const QVariantList &args);
    void append(const QList<KVServerOperation> &ops);
    KVServerOperation fileOperation(const KVListEntry &entry, const QString &destination, uint reason) const;

    KVListController *const m_controller;
    const KVListKind m_kind;
    QList<KVServerOperation> m_operations;
    bool m_running = false;
    bool m_headInFlight = false;
    bool m_paused = false;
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
