#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

// A prepared call: target, operation and argument slots, registered with a client service to
// receive a notification. Slot 2 is the operation's first argument (0 and 1 stand for target
// and operation). A client creates it in its own process and passes it by reference; the
// agent hands it each notification as one self-contained message (invokeWithArgument), and
// the invocation calls the target locally.
//
// Any object with the same invokables serves as well; one without invokeWithArgument gets
// setArgument and invoke, two calls that another notification may come between. The target
// is not owned.
class RYPInvocation : public QObject {
    Q_OBJECT
public:
    RYPInvocation(QObject *target, const QByteArray &selector, QObject *parent = nullptr);

    Q_INVOKABLE QObject *target() const { return m_target; }
    Q_INVOKABLE QString selector() const { return QString::fromLatin1(m_selector); }
    Q_INVOKABLE void setArgument(const QVariant &argument, int index);
    QVariantList arguments() const { return m_arguments; }
    // Calls the operation on the target with the arguments from slot 2 on; its result.
    // Throws ipc::RemoteError like ipc::call.
    Q_INVOKABLE QVariant invoke();
    // Calls the operation with `argument` in slot 2 and the other slots as set, leaving the
    // stored slots alone, so that notifications delivered back to back cannot mix.
    Q_INVOKABLE QVariant invokeWithArgument(const QVariant &argument);

private:
    QPointer<QObject> m_target;
    QByteArray m_selector;
    QVariantList m_arguments;
};
