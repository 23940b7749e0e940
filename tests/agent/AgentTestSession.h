/*
 * Creating the session builds a temporary folder tree, points the XDG variables of this process at
 * it and starts a dbus-daemon whose printed address becomes DBUS_SESSION_BUS_ADDRESS. Processes
 * started afterwards inherit that environment, and the same runtime path later serves to find this
 * session's agents in /proc. The macro at the end creates the application and the session, then
 * the test object, and runs the tests only if the bus came up.
 */
#pragma once

// A private world for tests that start agents: own runtime, settings, state and data folders
// and an own session bus, so that agents, sockets and broadcasts of tests running in
// parallel never meet. Create it in main() before anything touches the session bus.

#include "TestCase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

class AgentTestSession {
public:
    AgentTestSession()
    {
        // ORVANTI_TEST_KEEP leaves the folder (logs, settings) for a post-mortem.
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("ORVANTI_TEST_KEEP"));
        const QString root = m_dir.path();
        for (const char *sub : { "runtime", "config", "state", "data", "home" })
            QDir(root).mkpath(QString::fromLatin1(sub));
        ::chmod(QFile::encodeName(runtimeFolder()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));

        // With --nofork the daemon stays the direct child of m_bus, so killing m_bus ends the bus
        // itself. --print-address=1 writes the address to stdout, where readLine() below picks it
        // up.
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1") });
        m_bus.start();
        if (m_bus.waitForStarted(5000) && m_bus.waitForReadyRead(5000)) {
            const QByteArray address = m_bus.readLine().trimmed();
            if (!address.isEmpty()) {
                // Set only once the daemon has reported an address; on any failure m_busOk stays
                // false and the test main returns 1 before a test object exists.
                qputenv("DBUS_SESSION_BUS_ADDRESS", address);
                m_busOk = true;
            }
        }
    }

    ~AgentTestSession()
    {
        // Agents go first, while their bus and folders still exist; the folder itself is removed
        // only when m_dir is destroyed after this body.
        killAgents();
        m_bus.kill();
        m_bus.waitForFinished(2000);
    }

    bool busOk() const { return m_busOk; }
    QString folder() const { return m_dir.path(); }
    QString runtimeFolder() const { return m_dir.path() + QStringLiteral("/runtime"); }

    // Agents started for this session (found by their runtime folder), by pid.
    QList<pid_t> agentPids() const
    {
        QList<pid_t> pids;
        // Compared with whole NUL-separated entries of environ, so a runtime folder whose path
        // merely begins with this one does not match. /proc shows the environment a process was
        // started with, so only agents launched after the constructor set the variable are found.
        const QByteArray wanted = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtimeFolder());
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (!numeric)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "RYVAgent")
                continue;
            // A killed agent that its parent has not reaped keeps its /proc entry, with a stat
            // line such as "812 (RYVAgent) Z 1 ...". Skipping it lets callers wait for the list to
            // become empty.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
                pids.append(pid);
        }
        return pids;
    }

    // Sends SIGKILL and returns without waiting, so the agents get no chance to announce their
    // end.
    void killAgents() const
    {
        for (pid_t pid : agentPids())
            ::kill(pid, SIGKILL);
    }

private:
    // Declared before m_bus, so it is destroyed after it and the folder outlives the daemon.
    QTemporaryDir m_dir;
    QProcess m_bus;
    bool m_busOk = false;
};

// A test with its own private folders and session bus, registered as NAME.
#define AGENT_TEST_MAIN(name, TestObject)                                                                              \
    static int agentTestMain_##name(int argc, char *argv[])                                                            \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        AgentTestSession session;                                                                                      \
        if (!session.busOk()) {                                                                                        \
            qWarning("cannot start a private session bus (dbus-daemon)");                                              \
            return 1;                                                                                                  \
        }                                                                                                              \
        TestObject test(&session);                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }                                                                                                                  \
    ORVANTI_TEST_ENTRY(name, agentTestMain_##name)
