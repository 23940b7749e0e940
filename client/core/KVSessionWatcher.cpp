/*
 * Turns logind's D-Bus signals into Qt signals for sleep, wake and session activity. watch()
 * subscribes to the sleep signal at once and asks asynchronously which session this process
 * belongs to. The answer reaches sessionFound(), which has the object path needed to subscribe to
 * that session's property changes. sessionPropertiesChanged() then compares each reported state
 * with m_active and emits when it differs.
 */
#include "KVSessionWatcher.h"

#include "SOASLLogger.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <unistd.h>

namespace {
const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
} // namespace

KVSessionWatcher::KVSessionWatcher(QObject *parent)
    : KVSessionWatcher(QDBusConnection::systemBus(), parent)
{
}

KVSessionWatcher::KVSessionWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    watch();
}

void KVSessionWatcher::watch()
{
    // The order matters: interface() is null on a bus that is not connected. A failed query yields
    // a reply whose value() is false, so it counts as no logind.
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(Login1).value()) {
        SOASLLogger::shared()->notice(
            "%s no logind on the system bus: sleep and session changes are not followed", Q_FUNC_INFO);
        return;
    }
    m_bus.connect(
        Login1, ManagerPath, ManagerInterface, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // Asked without waiting: start-up never hangs on the system bus.
    QDBusMessage call
        = QDBusMessage::createMethodCall(Login1, ManagerPath, ManagerInterface, QStringLiteral("GetSessionByPID"));
    // The method takes an unsigned 32-bit argument; a plain pid_t would be marshalled as signed
    // and not match its signature.
    call.setArguments({ quint32(::getpid()) });
    m_bus.callWithCallback(call, this, SLOT(sessionFound(QDBusObjectPath)), SLOT(sessionNotFound(QDBusError)));
    m_watching = true;
}

void KVSessionWatcher::sessionFound(const QDBusObjectPath &session)
{
    m_bus.connect(Login1, session.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_followingSession = true;
}

void KVSessionWatcher::sessionNotFound(const QDBusError &error)
{
    SOASLLogger::shared()->notice("%s this process has no login session: %@", Q_FUNC_INFO, error.message());
}

void KVSessionWatcher::prepareForSleep(bool start)
{
    // logind sends true just before the system sleeps and false after it has resumed.
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

void KVSessionWatcher::sessionPropertiesChanged(
    const QString &interface, const QVariantMap &changed, const QStringList &)
{
    // PropertiesChanged names the interface it concerns and carries just the properties that
    // changed, so a signal without "Active" says nothing about activity.
    if (interface != SessionInterface || !changed.contains(QStringLiteral("Active")))
        return;
    const bool active = changed.value(QStringLiteral("Active")).toBool();
    // m_active starts as true, so a first report of an active session stays silent and a first
    // inactive one is emitted.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        Q_EMIT sessionDidBecomeActive();
    else
        Q_EMIT sessionDidResignActive();
}
