#pragma once

// A desktop of its own for benchmarks that start the real programs: Xvfb where there is no
// display, private XDG folders, a session bus, the trayer tray host and, when asked for, an
// unlocked keyring on that bus. `env` is what the programs are started with.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>

class DesktopPeers {
public:
    ~DesktopPeers() { stop(); }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // Folders below `dir`; with `keyring` also a home there and the keyring. False, with a line
    // on standard error naming `who`, when a peer does not come up.
    bool start(const QString &dir, const char *who, bool keyring = false)
    {
        if (env.value(QStringLiteral("DISPLAY")).isEmpty()) {
            QProcess *xvfb = startPeer(QStringLiteral("Xvfb"),
                { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
            if (!xvfb->waitForReadyRead(10000))
                return failed(who, "Xvfb did not start");
            env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(xvfb->readAll().trimmed()));
        }
        for (const char *sub : { "config", "data", "state", "runtime", "home" })
            QDir(dir).mkpath(QLatin1String(sub));
        QFile::setPermissions(dir + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (keyring)
            env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        QProcess *bus = startPeer(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1") });
        if (!bus->waitForReadyRead(5000))
            return failed(who, "no session bus");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(bus->readLine().trimmed()));
        if (keyring)
            startPeer(QStringLiteral("bash"),
                { QStringLiteral("-c"),
                    QStringLiteral(
                        "echo -n bench | exec gnome-keyring-daemon --foreground --unlock --components=secrets") });
        startPeer(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                QStringLiteral("24") });
        QThread::msleep(500); // the tray host takes its place before anything docks
        return true;
    }

    void stop()
    {
        for (QProcess *p : m_peers) {
            p->terminate();
            if (!p->waitForFinished(2000))
                p->kill();
            p->waitForFinished();
            delete p;
        }
        m_peers.clear();
    }

private:
    QProcess *startPeer(const QString &program, const QStringList &args)
    {
        auto *p = new QProcess;
        p->setProcessEnvironment(env);
        p->start(program, args);
        p->waitForStarted();
        m_peers.append(p);
        return p;
    }
    static bool failed(const char *who, const char *what)
    {
        std::fprintf(stderr, "%s: %s\n", who, what);
        return false;
    }

    QList<QProcess *> m_peers;
};
