#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDBusMessage;

namespace ipc {

// Named notifications between the programs of one user, as signals on the D-Bus session bus:
// interface com.orvanti.Agent, path /com/orvanti/Agent, signal Notification(name, userName,
// pid). Broadcasts sent by another uid are ignored (the sender's uid comes from the bus
// daemon, not from the message). A broadcast also reaches the process that sent it.
//
// Thread: subscriptions and handlers belong to the main thread; post() from any thread.
class Broadcast : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Interface = "com.orvanti.Agent";
    static constexpr const char *Path = "/com/orvanti/Agent";
    static constexpr const char *Signal = "Notification";

    static constexpr const char *AgentIsReady = "RYVAgentIsReady";
    static constexpr const char *AgentShutDown = "RYVAgentShutDown";
    static constexpr const char *AgentIsTerminated = "RYVAgentIsTerminated";

    // The process's one instance, living on the application's main thread.
    static Broadcast *instance();

    // Sends `name` on the session bus; false when there is no bus.
    static bool post(const QString &name);

    // Calls `handler` on the main thread for each broadcast of `name` from the same user,
    // until unsubscribe() or until `context` is destroyed. Subscribing the same context to
    // the same name again replaces its handler.
    void subscribe(const QString &name, QObject *context, std::function<void()> handler);
    void unsubscribe(const QString &name, QObject *context);
    // Removes every subscription of `context`.
    void unsubscribeAll(QObject *context);
    bool isSubscribed(const QString &name, QObject *context) const;

Q_SIGNALS:
    // Every accepted broadcast, whoever subscribed.
    void received(const QString &name, const QString &userName, qint64 pid);

private Q_SLOTS:
    void onSignal(const QDBusMessage &message);

private:
    Broadcast();
    bool ensureListening();
    bool fromOurUser(const QString &sender);

    struct Subscription {
        quint64 id;
        QString name;
        QObject *context;
        std::function<void()> handler;
    };
    QList<Subscription> m_subscriptions;
    quint64 m_nextId = 1;
    bool m_listening = false;
    qint64 m_daemonUid = -1;
};

} // namespace ipc
