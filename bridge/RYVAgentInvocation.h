#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

// A notification receiver that a local program registers with the agent's client services
// (registerInvocation on rypClient): the agent fills argument slot 2 and calls invoke(),
// which calls `selector` on the target in this process. Slots 0 and 1 stand for target and
// operation; slot 2 on are the operation's arguments.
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

private:
    QPointer<QObject> m_target;
    QByteArray m_selector;
    QVariantList m_arguments;
};
