/*
 * Carries named notifications between processes over the D-Bus session bus. post() needs no
 * instance and only sends; receiving goes through the one instance, which connects to the signal
 * in the first subscribe() that finds a bus. An incoming signal lands in onSignal(), which checks
 * its shape and the sender's uid, emits received() and then runs the matching handlers from
 * m_subscriptions. That list has no lock, so subscribing and dispatching must stay on the
 * instance's thread.
 */
#include "Broadcast.h"

#include "Paths.h"
#include "SOASLLogger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QThread>

#include <unistd.h>

namespace ipc {

Broadcast::Broadcast() = default;

Broadcast *Broadcast::instance()
{
    // The first caller may be on another thread, so the new object is handed to the application's
    // thread, where its slot will run. Without a QCoreApplication at that moment it stays on the
    // caller's thread. It is never deleted.
    static Broadcast *broadcast = [] {
        auto *b = new Broadcast;
        if (QCoreApplication::instance())
            b->moveToThread(QCoreApplication::instance()->thread());
        return b;
    }();
    return broadcast;
}

bool Broadcast::post(const QString &name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        SOASLLogger::shared()->error("ipc: no session bus for broadcast %@", name);
        return false;
    }
    QDBusMessage message
        = QDBusMessage::createSignal(QLatin1String(Path), QLatin1String(Interface), QLatin1String(Signal));
    // onSignal() takes exactly these three arguments in this order. True from send() means the
    // message was queued, not that anybody received it.
    message << name << Paths::userName() << qint64(getpid());
    return bus.send(message);
}

// A failed attempt leaves m_listening false, so the next subscribe() tries again; subscriptions
// stored meanwhile start to work once an attempt succeeds.
bool Broadcast::ensureListening()
{
    if (m_listening)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        SOASLLogger::shared()->error("ipc: no session bus to receive broadcasts");
        return false;
    }
    // The empty service name matches signals of any sender, which is why onSignal() has to check
    // who sent each one.
    m_listening = bus.connect(QString(), QLatin1String(Path), QLatin1String(Interface), QLatin1String(Signal), this,
        SLOT(onSignal(QDBusMessage)));
    return m_listening;
}

void Broadcast::subscribe(const QString &name, QObject *context, std::function<void()> handler)
{
    Q_ASSERT(QThread::currentThread() == thread());
    ensureListening();
    for (Subscription &s : m_subscriptions) {
        if (s.name == name && s.context == context) {
            s.handler = std::move(handler);
            return;
        }
    }
    // Worked out before the append, so that a context with two names gets one destroyed
    // connection, not two. A null context has nothing to watch and stays until it is unsubscribed.
    const bool firstForContext = std::none_of(
        m_subscriptions.cbegin(), m_subscriptions.cend(), [&](const Subscription &s) { return s.context == context; });
    m_subscriptions.append({ m_nextId++, name, context, std::move(handler) });
    if (firstForContext && context)
        connect(context, &QObject::destroyed, this, [this, context] { unsubscribeAll(context); });
}

void Broadcast::unsubscribe(const QString &name, QObject *context)
{
    m_subscriptions.erase(std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                              [&](const Subscription &s) { return s.name == name && s.context == context; }),
        m_subscriptions.end());
}

void Broadcast::unsubscribeAll(QObject *context)
{
    m_subscriptions.erase(std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                              [&](const Subscription &s) { return s.context == context; }),
        m_subscriptions.end());
    if (context)
        disconnect(context, &QObject::destroyed, this, nullptr);
}

bool Broadcast::isSubscribed(const QString &name, QObject *context) const
{
    return std::any_of(m_subscriptions.cbegin(), m_subscriptions.cend(),
        [&](const Subscription &s) { return s.name == name && s.context == context; });
}

bool Broadcast::fromOurUser(const QString &sender)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> uid = bus->serviceUid(sender);
    if (uid.isValid())
        return uid.value() == geteuid();
    // A sender that posts and quits at once (an agent announcing its end) is gone before we
    // can ask. A bus daemon running as our user admits only our user's connections, so there
    // the sender was ours; on any other bus an unverifiable sender does not count.
    if (uid.error().name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return false;
    // -1 means not asked yet, -2 asked without a valid answer; neither can equal a uid, which is
    // widened to qint64. The daemon is asked only once.
    if (m_daemonUid < 0) {
        const QDBusReply<uint> daemon = bus->serviceUid(QStringLiteral("org.freedesktop.DBus"));
        m_daemonUid = daemon.isValid() ? qint64(daemon.value()) : qint64(-2);
    }
    return m_daemonUid == qint64(geteuid());
}

void Broadcast::onSignal(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() != 3 || args.at(0).userType() != QMetaType::QString)
        return;
    // The message's own fields can say anything; the bus daemon knows who sent it.
    if (!fromOurUser(message.service())) {
        SOASLLogger::shared()->notice(
            "ipc: ignored broadcast %@ from %@ of another user", args.at(0).toString(), message.service());
        return;
    }
    const QString name = args.at(0).toString();
    Q_EMIT received(name, args.at(1).toString(), args.at(2).toLongLong());
    // Handlers may subscribe or unsubscribe; run those subscribed now and still subscribed.
    QList<quint64> ids;
    // If ids 3 and 5 are collected and handler 3 removes 5, the lookup for 5 finds nothing and it
    // is skipped. An entry added by a handler is not in ids and waits for the next broadcast.
    for (const Subscription &s : qAsConst(m_subscriptions)) {
        if (s.name == name)
            ids.append(s.id);
    }
    for (quint64 id : qAsConst(ids)) {
        const auto it = std::find_if(
            m_subscriptions.cbegin(), m_subscriptions.cend(), [id](const Subscription &s) { return s.id == id; });
        if (it == m_subscriptions.cend())
            continue;
        // Copied, because a handler that unsubscribes or replaces itself would otherwise destroy
        // the function object while it runs.
        const std::function<void()> handler = it->handler;
        handler();
    }
}

} // namespace ipc
