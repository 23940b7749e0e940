#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QVariantMap>

class KVConnection;
class QSocketNotifier;

// One fax job once its document is cached and the process runs as the job's user: connect
// to the user's agent, send, wait for the fax's final state, report it to the agent.
// run() turns the event loop until the job has ended and answers the backend's exit code.
class KVFaxBackend : public QObject {
    Q_OBJECT
public:
    // How long to wait for the agent's phone-system connection (ORVANTI_FAX_CONNECT_TIMEOUT
    // overrides it, in seconds), and how long to linger after giving up.
    static constexpr int ConnectTimeoutSeconds = 60;
    static constexpr int GiveUpDelayMs = 5000;
    // The longest a job waits for its fax's final state, from its start; generous, as a long
    // document to a busy line takes its time (ORVANTI_FAX_JOB_TIMEOUT overrides it, in seconds).
    static constexpr int JobTimeoutSeconds = 2 * 60 * 60;

    struct Job {
        QString jobId;
        QString userName;
        QString title;
        QString faxNumber;
        QString cachePath;
    };

    explicit KVFaxBackend(const Job &job, QObject *parent = nullptr);
    ~KVFaxBackend() override;

    int run();
    int faxStatus() const { return m_faxStatus; }

    static int connectTimeoutSeconds();
    static int jobTimeoutSeconds();

private:
    void runloopStarted();
    void notificationCallBack(const QString &name, const QVariantMap &userInfo);
    void handleSIGTERMFromRunLoop();
    bool installHandleSIGTERMFromRunLoop();
    void giveUp();
    void finish();

    const Job m_job;
    KVConnection *m_connection = nullptr;
    // 1 once the job failed; decides the exit code.
    int m_faxStatus = 0;
    bool m_finished = false;
    int m_signalFd = -1;
    QSocketNotifier *m_signalNotifier = nullptr;
    // The job's run loop; nested waits inside it are left alone when it is stopped.
    QEventLoop m_loop;
};
