#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

class QProcess;

// Runs one external program with its own argument list (never through a shell) and
// collects everything it writes to standard output and standard error. The program starts
// when the wrapper is created; destroying the wrapper stops a program that still runs.
//
// Thread: created and used on one thread that runs an event loop (output and the end
// of the program arrive through it). Times are in seconds.
class ZNTTaskWrapper : public QObject {
    Q_OBJECT

public:
    // The value of terminationStatus() while the program runs.
    static constexpr int StatusWhileRunning = -2147483647 - 1;

    // Starts `launchPath` with `arguments`; standard input reads as empty. Output is always
    // collected; `captureOutput` is accepted for callers that state it. Answers nullptr,
    // after logging "Task wrapper had exception: ..." at error level, when the program
    // cannot be started.
    static std::unique_ptr<ZNTTaskWrapper> wrapperWithLaunchPath(
        const QString &launchPath, const QStringList &arguments, bool captureOutput = true);
    // The same, with `standardInData` fed to the program's standard input, which is then
    // closed. The bytes are written while the program runs, so any amount is fine.
    static std::unique_ptr<ZNTTaskWrapper> wrapperWithLaunchPath(
        const QString &launchPath, const QStringList &arguments, bool captureOutput, const QByteArray &standardInData);

    ~ZNTTaskWrapper() override;

    // Runs the calling thread's event loop until the program has ended and its output is
    // collected (true), or until `seconds` have passed (false). 0 waits without limit.
    bool waitUntilTermination(double seconds);
    // The exit status (for a program ended by a signal: the signal number), or
    // StatusWhileRunning while it runs.
    int terminationStatus() const;
    bool terminatedBySignal() const;
    bool isRunning() const;
    // Asks a running program to terminate (SIGTERM), waits up to 1 s, then kills it (SIGKILL).
    void stopTask();

    QByteArray standardOutData() const { return m_stdoutData; }
    QByteArray standardErrData() const { return m_stderrData; }
    qint64 processIdentifier() const;

Q_SIGNALS:
    // The program has ended and both streams are collected.
    void finished();

private:
    ZNTTaskWrapper(const QString &launchPath, const QStringList &arguments);
    static std::unique_ptr<ZNTTaskWrapper> start(
        const QString &launchPath, const QStringList &arguments, const QByteArray *standardInData);
    void readStandardOut();
    void readStandardErr();
    void taskFinished();

    QProcess *const m_task;
    QByteArray m_stdoutData;
    QByteArray m_stderrData;
    bool m_finished = false;
    int m_taskStatus = 0;
};
