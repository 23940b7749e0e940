#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

// Sleep, wake and the user's session becoming active or inactive, from logind on the
// system bus (org.freedesktop.login1: PrepareForSleep, the session's "Active"). Where no
// system bus or no logind is there, it logs once and reports nothing.
//
// Thread: main thread.
class KVSessionWatcher : public QObject {
    Q_OBJECT
public:
    explicit KVSessionWatcher(QObject *parent = nullptr);
    // Watches logind on the given bus (tests hand a private bus with a stand-in).
    explicit KVSessionWatcher(const QDBusConnection &bus, QObject *parent = nullptr);

    bool isWatching() const { return m_watching; }
    // The session's own changes are followed (logind named this process's session).
    bool isFollowingSession() const { return m_followingSession; }

Q_SIGNALS:
    void willSleep();
    void didWake();
    void sessionDidBecomeActive();
    void sessionDidResignActive();

private Q_SLOTS:
    void sessionFound(const QDBusObjectPath &session);
    void sessionNotFound(const QDBusError &error);
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void watch();

    QDBusConnection m_bus;
    bool m_watching = false;
    bool m_followingSession = false;
    bool m_active = true;
};
