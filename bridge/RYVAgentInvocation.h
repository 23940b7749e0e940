#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

// A notification receiver that a local program registers with the agent's client services
// (registerInvocation on rypClient with a notification method name): the agent hands it each
// notification as one one-way message, invokeWithArgument(payload), which calls `selector`
// on the target in this process with the payload as its first argument. The target's
// operation takes that one argument (receivedCallState(const QVariant &) and the like); it
// runs on the main thread, from the event loop, once per notification and in the order the
// phone system sent them. Slots 0 and 1 stand for target and operation; slot 2 on are the
// operation's arguments (setArgument and invoke are kept for older agents).
//
// Lives in the registering process; the target is not owned. Main thread only.
class RYVAgentInvocation : public QObject {
    Q_OBJECT
public:
    RYVAgentInvocation(QObject *target, const QByteArray &selector, QObject *parent = nullptr);

    Q_INVOKABLE QObject *target() const { return m_target; }
    Q_INVOKABLE QString selector() const { return QString::fromLatin1(m_selector); }
    Q_INVOKABLE void setArgument(const QVariant &argument, int index);
    // Calls the target's operation with the arguments from slot 2 on; false when the target
    // is gone or has no such operation.
    Q_INVOKABLE bool invoke();
    // The same with `argument` in slot 2 for this call only: one message carries everything.
    Q_INVOKABLE bool invokeWithArgument(const QVariant &argument);

private:
    bool call(const QVariantList &arguments);

    QPointer<QObject> m_target;
    QByteArray m_selector;
    QVariantList m_arguments;
};
