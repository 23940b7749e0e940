#pragma once

// The client's real connection manager for integration tests: a private keyring on the test's
// session bus holding the account's password, the account settings pointing at the simulator,
// and a KVClientSession whose panels only record what they were asked to show.
// Create it after AgentTestSession (private folders and bus) and the simulator. TestKeyring
// alone serves tests that run the client as a program.

#include "ConnectionManager.h"
#include "KVClientSession.h"
#include "KVHUDController.h"
#include "Settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <functional>
#include <memory>

class RecordedPanel : public KVHUDController {
    Q_OBJECT
public:
    explicit RecordedPanel(QString layout)
        : layout(std::move(layout))
    {
    }
    void showWindow() override { visible = true; }
    void close() override
    {
        visible = false;
        reportClosed();
    }
    bool isVisible() const override { return visible; }
    QString layout;
    bool visible = false;
};

// An unlocked Secret Service of the test's own session bus (gnome-keyring), and the
// account passwords in it as the client stores them (service "Orvanti").
class TestKeyring {
public:
    ~TestKeyring()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Starts the daemon and waits until it owns org.freedesktop.secrets.
    bool start()
    {
        m_daemon.start(QStringLiteral("bash"),
            { QStringLiteral("-c"),
                QStringLiteral("echo -n orvanti-test | exec gnome-keyring-daemon --foreground --unlock "
                               "--components=secrets") });
        if (!m_daemon.waitForStarted())
            return false;
        QEventLoop loop;
        QTimer poll, deadline;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (registered())
                loop.quit();
        });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(5);
        deadline.start(20000);
        if (!registered())
            loop.exec();
        return registered();
    }

    static QKeychain::Error storePassword(const QString &user, const QString &password)
    {
        QKeychain::WritePasswordJob job(QStringLiteral("Orvanti"));
        job.setAutoDelete(false);
        job.setKey(user);
        job.setTextData(password);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        return job.error();
    }

private:
    static bool registered()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.secrets"));
    }

    QProcess m_daemon;
};

class ClientSessionFixture {
public:
    ~ClientSessionFixture()
    {
        m_session.reset();
        qDeleteAll(m_panels);
    }

    // Starts the keyring, stores the password, sets the account and starts the session.
    // Waits up to timeoutMs for the login; false when it did not happen.
    // beforeLogin runs with the new manager before its login (to watch the login itself).
    bool start(const QString &host, quint16 port, const QString &user, const QString &password, int timeoutMs = 20000,
        const std::function<void(ConnectionManager *)> &beforeLogin = {})
    {
        if (!m_keyring.start() || TestKeyring::storePassword(user, password) != QKeychain::NoError)
            return false;
        KVClientSession::setupUserDefaults();
        Settings &s = Settings::client();
        s.setValue(QStringLiteral("UserName"), user);
        s.setValue(QStringLiteral("ServerName"), host);
        s.setValue(QStringLiteral("ServerPort"), port);
        s.setValue(QStringLiteral("AutoLogin"), true);
        s.setValue(QStringLiteral("SplashScreen"), false);
        m_session = std::make_unique<KVClientSession>([this](const QString &layout) {
            auto *panel = new RecordedPanel(layout);
            m_panels.append(panel);
            return panel;
        });
        m_session->start();
        if (beforeLogin)
            beforeLogin(manager());
        return waitFor(
            [this] { return manager()->connectionState() == ConnectionManager::KVConnectionConnected; }, timeoutMs);
    }

    KVClientSession *session() const { return m_session.get(); }
    ConnectionManager *manager() const { return m_session ? m_session->connectionManager() : nullptr; }
    // The texts of the message panels the manager opened.
    QStringList messages() const
    {
        QStringList texts;
        for (const auto &p : m_panels) {
            if (p && p->layout == QLatin1String(KVHUDController::MessageLayout))
                texts.append(p->message().value(QStringLiteral("message")).toString());
        }
        return texts;
    }

private:
    template <typename Predicate> static bool waitFor(Predicate done, int timeoutMs)
    {
        QEventLoop loop;
        QTimer poll, deadline;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(5);
        deadline.start(timeoutMs);
        if (!done())
            loop.exec();
        return done();
    }

    TestKeyring m_keyring;
    std::unique_ptr<KVClientSession> m_session;
    QList<QPointer<RecordedPanel>> m_panels;
};
