/*
 * Carries one fax job from a checked document to an exit code. run() arms a deadline, subscribes
 * to fax notifications and turns m_loop; the first turn creates the connection, waits for the
 * agent and hands over the fax. Fax states then come back through notificationCallBack(), which
 * ends the job on a final one. Several events can end the job, so each ending path sets m_finished
 * and the callbacks test it first, while m_faxStatus carries the result to run().
 */
#include "KVFaxBackend.h"

#include "Broadcast.h"
#include "KVConnection.h"
#include "KVFaxDocument.h"
#include "KVFaxJob.h"
#include "KVLogMessage.h"
#include "NotificationCenter.h"
#include "RYVAgentBridge.h"
#include "SOASLLogger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

KVFaxBackend::KVFaxBackend(const Job &job, QObject *parent)
    : QObject(parent)
    , m_job(job)
{
}

KVFaxBackend::~KVFaxBackend()
{
    // The connection is created without a parent, so no QObject tree deletes it.
    delete m_connection;
    if (m_signalFd >= 0)
        ::close(m_signalFd);
}

int KVFaxBackend::connectTimeoutSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORVANTI_FAX_CONNECT_TIMEOUT", &ok);
    // Unset, non-numeric, zero and negative values all fall back to the default. Zero must not get
    // through, because waitUntilConnect() takes 0 as no limit.
    return ok && seconds > 0 ? seconds : ConnectTimeoutSeconds;
}

int KVFaxBackend::jobTimeoutSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORVANTI_FAX_JOB_TIMEOUT", &ok);
    return ok && seconds > 0 ? seconds : JobTimeoutSeconds;
}

int KVFaxBackend::run()
{
    // An empty or non-PDF document is refused before the phone system hears of the fax.
    if (const QString problem = KVFaxDocument::problem(m_job.cachePath); !problem.isEmpty()) {
        LogMessage("ERROR", "Unusable fax document - %s", problem);
        return KVFaxJob::ExitFailed;
    }
    // Whatever goes wrong after the phone system accepted the fax, the job ends.
    QTimer::singleShot(qint64(jobTimeoutSeconds()) * 1000, this, [this] {
        // The timer is not cancelled when the job ends, so it can still fire while giveUp()
        // lingers.
        if (m_finished)
            return;
        LogMessage("ERROR", "No final fax state within %d seconds.", jobTimeoutSeconds());
        m_faxStatus = 1;
        finish();
    });
    LogMessage("DEBUG", "setup Notification Center");
    // The agent's shut-down broadcast is heard; the job's end still comes from its fax state.
    ipc::Broadcast::instance()->subscribe(QString::fromLatin1(ipc::Broadcast::AgentShutDown), this,
        [this] { notificationCallBack(QString::fromLatin1(ipc::Broadcast::AgentShutDown), {}); });
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(KVConnection::FaxNotification), nullptr,
        [this](const QString &name, QObject *, const QVariantMap &userInfo) { notificationCallBack(name, userInfo); });
    // The zero timer fires only once an event loop turns. Connecting directly here could end the
    // job before exec(), and a quit() sent to a loop that is not yet running is lost.
    QTimer::singleShot(0, this, &KVFaxBackend::runloopStarted);
    if (!installHandleSIGTERMFromRunLoop())
        return KVFaxJob::ExitFailed;
    m_loop.exec();
    // The status starts at 0, so only a path that set it to 1 yields ExitFailed.
    return m_faxStatus == 1 ? KVFaxJob::ExitFailed : KVFaxJob::ExitOk;
}

bool KVFaxBackend::installHandleSIGTERMFromRunLoop()
{
    // The signal is read from a descriptor in the event loop, never handled asynchronously.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    // A signalfd receives only blocked signals; unblocked, SIGTERM would take its default action
    // and kill the process.
    if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) {
        fprintf(stderr, "ERROR: sigprocmask: %s\n", strerror(errno));
        return false;
    }
    m_signalFd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_signalFd < 0) {
        fprintf(stderr, "ERROR: signalfd: %s\n", strerror(errno));
        return false;
    }
    m_signalNotifier = new QSocketNotifier(m_signalFd, QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        // Drains what is pending. The descriptor is non-blocking, so the read that finds nothing
        // fails and ends the loop instead of hanging.
        while (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info))
            handleSIGTERMFromRunLoop();
    });
    return true;
}

void KVFaxBackend::handleSIGTERMFromRunLoop()
{
    SOASLLogger::shared()->notice("HandleSIGTERMFromRunLoop");
    // cancelFax() does nothing, so SIGTERM is logged and the job runs on to its fax state or
    // deadline. The connection is still null before runloopStarted().
    if (m_connection)
        m_connection->cancelFax();
}

void KVFaxBackend::runloopStarted()
{
    LogMessage("INFO", "Connecting to Server.");
    LogMessage("DEBUG", "Setup KVConnection.");
    m_connection = new KVConnection(m_job.userName);
    // Ends the job without finish(), so no fax status is posted and no disconnect is tried.
    connect(m_connection, &KVConnection::agentLost, this, [this] {
        if (m_finished)
            return;
        // Nobody is left to tell us how the fax ended.
        LogMessage("ERROR", "Connection to the agent lost.");
        m_faxStatus = 1;
        m_finished = true;
        m_loop.quit();
    });
    // This wait turns the event loop, so the deadline, a lost agent or a fax state can end the job
    // before it returns. Hence m_finished is tested again on both outcomes: nothing is sent for an
    // ended job, and an ended job is not given up a second time.
    if (m_connection->waitUntilConnect(connectTimeoutSeconds())) {
        if (!m_finished)
            m_connection->sendFaxTo(m_job.faxNumber, m_job.title, m_job.cachePath);
        return;
    }
    if (m_finished)
        return;
    LogMessage("ERROR", "Timeout setting up KVConnection.");
    giveUp();
}

void KVFaxBackend::giveUp()
{
    m_faxStatus = 1;
    m_finished = true;
    LogMessage("ERROR", "No Connection to Server.");
    // m_finished is already set, so fax states arriving during these five seconds are ignored.
    QTimer::singleShot(GiveUpDelayMs, &m_loop, &QEventLoop::quit);
}

void KVFaxBackend::notificationCallBack(const QString &name, const QVariantMap &userInfo)
{
    // The agent's shut-down broadcast also arrives here and is dropped by the name test.
    if (name != QLatin1String(KVConnection::FaxNotification) || m_finished)
        return;
    // A missing key reads as 0, which is FaxWaiting and keeps the job waiting.
    const int state = userInfo.value(QString::fromLatin1(KVConnection::ReceivedStateKey)).toInt();
    LogMessage("DEBUG", "Fax state: %d", state);
    switch (KVFaxJob::outcomeForState(state)) {
    case KVFaxJob::Outcome::InProgress:
        LogMessage("INFO", "Sending Fax.");
        return;
    case KVFaxJob::Outcome::KeepWaiting:
        return;
    case KVFaxJob::Outcome::Sent:
        m_faxStatus = 0;
        break;
    case KVFaxJob::Outcome::Failed:
        m_faxStatus = 1;
        break;
    }
    // Only final states get here: 7 (sent) leaves status 0, 4 (busy) leaves 1.
    finish();
}

void KVFaxBackend::finish()
{
    // Set before anything else, so callbacks triggered while disconnecting return early. The
    // status is posted while the connection is still up.
    m_finished = true;
    RYVAgentBridge::postFaxStatus(m_faxStatus, m_job.jobId);
    try {
        if (m_connection)
            m_connection->disconnectFromAgent();
    } catch (const std::exception &e) {
        // The exception stops here so that the loop below is still told to quit; otherwise run()
        // would not return.
        SOASLLogger::shared()->debug("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
    }
    m_loop.quit();
}
