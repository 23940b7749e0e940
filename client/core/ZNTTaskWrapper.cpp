/*
 * Runs a program through QProcess and gathers its output in two buffers as the event loop delivers
 * it. Both factories go through start(), which hands out a wrapper after the program has really
 * started. taskFinished() is the single point where the end is recorded: it drains the streams,
 * sets m_finished and emits finished(), and the status queries and waits rely on that flag.
 * Stopping escalates from a termination request to a kill, with an event loop in stopTask() and
 * with blocking waits in the destructor.
 */
#include "ZNTTaskWrapper.h"

#include "SOASLLogger.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <limits>

namespace {
// Grace period between the termination request and the kill signal.
constexpr double StopGraceSeconds = 1.0;
// Starting means fork and exec; a program that has not started by then never will.
constexpr int StartTimeoutMs = 30000;
// After SIGKILL the kernel ends the program at once; this only bounds the reaping.
constexpr int KillReapTimeoutMs = 5000;
} // namespace

ZNTTaskWrapper::ZNTTaskWrapper(const QString &launchPath, const QStringList &arguments)
    : m_task(new QProcess(this))
{
    m_task->setProgram(launchPath);
    m_task->setArguments(arguments);
    m_task->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_task, &QProcess::readyReadStandardOutput, this, &ZNTTaskWrapper::readStandardOut);
    connect(m_task, &QProcess::readyReadStandardError, this, &ZNTTaskWrapper::readStandardErr);
    connect(m_task, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &ZNTTaskWrapper::taskFinished);
}

std::unique_ptr<ZNTTaskWrapper> ZNTTaskWrapper::wrapperWithLaunchPath(
    const QString &launchPath, const QStringList &arguments, bool captureOutput)
{
    Q_UNUSED(captureOutput);
    return start(launchPath, arguments, nullptr);
}

std::unique_ptr<ZNTTaskWrapper> ZNTTaskWrapper::wrapperWithLaunchPath(
    const QString &launchPath, const QStringList &arguments, bool captureOutput, const QByteArray &standardInData)
{
    Q_UNUSED(captureOutput);
    return start(launchPath, arguments, &standardInData);
}

std::unique_ptr<ZNTTaskWrapper> ZNTTaskWrapper::start(
    const QString &launchPath, const QStringList &arguments, const QByteArray *standardInData)
{
    std::unique_ptr<ZNTTaskWrapper> wrapper(new ZNTTaskWrapper(launchPath, arguments));
    QProcess *task = wrapper->m_task;
    // A null pointer means no input was given; without the null device the program would get an
    // open pipe and could wait on it for ever. An empty byte array takes the other path: a pipe
    // that is closed straight away.
    if (!standardInData)
        task->setStandardInputFile(QProcess::nullDevice());
    task->start(QIODevice::ReadWrite);
    // Returning nullptr destroys the wrapper, and its destructor stops a process that is still in
    // the starting state after the timeout.
    if (launchPath.isEmpty() || !task->waitForStarted(StartTimeoutMs)) {
        const QString reason = launchPath.isEmpty() ? QStringLiteral("no program given") : task->errorString();
        SOASLLogger::shared()->error("Task wrapper had exception: %@", reason);
        return nullptr;
    }
    if (standardInData) {
        task->write(*standardInData);
        task->closeWriteChannel(); // after the buffered bytes have been written
    }
    return wrapper;
}

ZNTTaskWrapper::~ZNTTaskWrapper()
{
    // No nested event loop while being destroyed: stop with blocking waits only.
    disconnect(m_task, nullptr, this, nullptr);
    // Blocks for at most about 6 s: 1.0 * 1000 = 1000 ms after the termination request, then 5000
    // ms after the kill.
    if (m_task->state() != QProcess::NotRunning) {
        m_task->terminate();
        if (!m_task->waitForFinished(int(StopGraceSeconds * 1000))) {
            m_task->kill();
            m_task->waitForFinished(KillReapTimeoutMs);
        }
    }
}

void ZNTTaskWrapper::readStandardOut() { m_stdoutData += m_task->readAllStandardOutput(); }

void ZNTTaskWrapper::readStandardErr() { m_stderrData += m_task->readAllStandardError(); }

void ZNTTaskWrapper::taskFinished()
{
    // stopTask() calls this directly, possibly after QProcess's own signal already did; without
    // the guard finished() would be emitted twice.
    if (m_finished)
        return;
    // QProcess has read what the program left in the pipes before it reports the end.
    readStandardOut();
    readStandardErr();
    // Set before the signal, so that slots connected to finished() already see the final status.
    m_finished = true;
    Q_EMIT finished();
}

bool ZNTTaskWrapper::waitUntilTermination(double seconds)
{
    if (m_finished) {
        m_taskStatus = m_task->exitCode();
        return true;
    }
    // A value of 1.5 gives a deadline of 1500 ms; zero and negative values both wait without
    // limit.
    const QDeadlineTimer deadline
        = seconds > 0 ? QDeadlineTimer(qint64(seconds * 1000)) : QDeadlineTimer(QDeadlineTimer::Forever);
    QEventLoop loop;
    connect(this, &ZNTTaskWrapper::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The conditions are checked again after each pass because the loop can return before either
    // is met. A QTimer interval is an int, so a wait beyond 2147483647 ms (almost 25 days) is
    // served in several timer runs.
    while (!m_finished && !deadline.hasExpired()) {
        if (!deadline.isForever())
            timer.start(int(qMin<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
        if (loop.exec() < 0) // quitting: nested loops return at once, so serve the events here
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!m_finished)
        return false;
    m_taskStatus = m_task->exitCode();
    return true;
}

int ZNTTaskWrapper::terminationStatus() const
{
    // QProcess's exit code has no meaning before the end, so a separate value keeps a running
    // program from looking like a successful one.
    if (!m_finished)
        return StatusWhileRunning;
    return m_task->exitCode();
}

bool ZNTTaskWrapper::terminatedBySignal() const { return m_finished && m_task->exitStatus() == QProcess::CrashExit; }

bool ZNTTaskWrapper::isRunning() const { return !m_finished && m_task->state() != QProcess::NotRunning; }

void ZNTTaskWrapper::stopTask()
{
    if (!isRunning())
        return;
    m_task->terminate();
    // This wait runs a nested event loop, so output is still collected and other slots may run
    // before stopTask() returns.
    if (waitUntilTermination(StopGraceSeconds))
        return;
    m_task->kill();
    // waitForFinished() also returns false when the process has already ended, hence the extra
    // look at the state. Calling taskFinished() by hand is harmless if the signal got there first.
    if (m_task->waitForFinished(KillReapTimeoutMs) || m_task->state() == QProcess::NotRunning)
        taskFinished();
    else
        SOASLLogger::shared()->error(
            "Task wrapper could not stop %@ (pid %ld)", m_task->program(), m_task->processId());
}

qint64 ZNTTaskWrapper::processIdentifier() const { return m_task->processId(); }
