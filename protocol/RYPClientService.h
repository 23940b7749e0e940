#pragma once

#include "XMPPConnection.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

// Base of the client services, which receive the phone system's notifications and hand each
// one to every invocation registered for it (see RYPInvocation), in registration order, then
// answer the phone system with whether it reached anyone.
//
// Delivery never waits for a client: an invocation in another process gets each notification
// as one one-way message (invokeWithArgument), queued on its connection in order, so a client
// that hangs delays nobody else. A client whose queue grows past MaxClientBacklogBytes does
// not read: its connection is dropped. Payloads are checked first (recordFields): what no
// client could use is dropped with a log line and answered NO.
//
// Registrations are kept per notification method name with the connection key of the
// client that made them (ipc::connectionKey() of the invocation, which lives in the client's
// process), so the agent's watchdog can drop a vanished client's registrations by the key of
// the same connection. A service
// class "conforms" when it derives from this class and has a Q_INVOKABLE (QObject *delegate)
// constructor. Invocations are not owned. Main thread only.
class RYPClientService : public QObject, public XMPPConnectionDelegate {
    Q_OBJECT
public:
    // Unsent bytes a client may have waiting (hundreds of notifications) before it counts as
    // not reading.
    static constexpr qint64 MaxClientBacklogBytes = 1024 * 1024;
    // Longest text a notification record may carry in one field (names, numbers, ids).
    static constexpr int MaxRecordTextLength = 1024;

    // One field of a notification record: its key, the QMetaType it must have, and whether a
    // record without it is useless.
    struct RecordField {
        QString key;
        int type;
        bool required;
    };

    Q_INVOKABLE explicit RYPClientService(QObject *delegate);

    Q_INVOKABLE virtual QString providedService() const { return QString(); }
    // The one notification method the service takes; empty for the base.
    virtual QString acceptedMethodName() const { return QString(); }

    // Stores the invocation when `serviceName` is the accepted method name.
    Q_INVOKABLE virtual bool registerInvocation(QObject *invocation, const QString &serviceName);
    Q_INVOKABLE virtual void removeInvocationForTarget(QObject *target, const QString &serviceName);
    Q_INVOKABLE void removeInvocationsForConnection(const QString &connectionKey);
    // The invocations registered for the name, in order; empty when none.
    QList<QObject *> _copyInvocationsForServiceName(const QString &serviceName) const;
    // method name -> list of {connection key: invocation}
    QVariantMap registeredInvocations() const;

    QObject *delegate() const { return m_delegate; }

    // How the key of an invocation's connection is formed (ipc::connectionKey unless replaced;
    // tests stand in for remote clients).
    static void setConnectionKeyFunction(std::function<QString(QObject *)> function);

    void xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params) override;

protected:
    bool _registerInvocation(QObject *invocation, const QString &serviceName);
    void _removeInvocationForTarget(QObject *target, const QString &serviceName);
    // The argument handed to the receivers; invalid when the notification is malformed. The
    // base takes the last parameter, a record, checked against recordFields().
    virtual QVariant argumentForCall(const QVariantList &params) const;
    // The fields of the record this service passes on; other keys are left out. Empty: the
    // record passes unchecked.
    virtual QList<RecordField> recordFields() const { return {}; }

private:
    struct Entry {
        QString connectionKey;
        QPointer<QObject> invocation;
        bool oneMessage = false; // takes invokeWithArgument
    };
    void removeMatching(QList<Entry> &list, QObject *target);
    // Hands the argument to one receiver; false when it did not get it.
    bool deliver(const Entry &entry, const QVariant &argument);

    QPointer<QObject> m_delegate;
    QMap<QString, QList<Entry>> m_registeredInvocations;
};
