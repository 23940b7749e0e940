#pragma once
// Test-only stand-in for the connection manager in front of a real agent: the call window's
// operations (placeCall, phoneIDs) forwarded to the agent's server container as the manager
// does, and the answers recorded. Swap in the real ConnectionManager here once it is on main.

#include "Invoke.h"

#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

class AgentForwardingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList phoneIDs READ phoneIDs NOTIFY phoneIDsChanged)
public:
    // server: the agent's server container (RYVAgentBridge::rypServer()), logged in.
    explicit AgentForwardingManager(QObject *server)
        : m_server(server)
    {
    }

    QVariantList phoneIDs() const { return m_phoneIDs; }
    bool refreshPhoneIds() { return ipc::call(m_server, "getPhoneIdsWithDelegate", { self() }).toBool(); }

    Q_INVOKABLE void placeCall(const QString &number) { placeCall(number, QString()); }
    Q_INVOKABLE void placeCall(const QString &number, const QString &phoneId)
    {
        const QString callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        requestedCallIds.append(callId);
        ipc::call(m_server, "placeCallWithPhone", { number, phoneId, callId, self() });
    }

    // A refused request answers with the fault (a dictionary) in place of the value.
    Q_INVOKABLE void rypServerCallReceivedPhoneIds(QObject *, const QVariant &ids)
    {
        m_phoneIDs = ids.toList();
        Q_EMIT phoneIDsChanged();
    }
    Q_INVOKABLE void rypServerCallReceivedPlaceCall(QObject *, const QVariant &callId)
    {
        if (callId.userType() == QMetaType::QVariantMap)
            errors.append(callId.toMap());
        else
            acceptedCallIds.append(callId.toString());
    }
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *, const QVariant &error) { errors.append(error.toMap()); }

    QStringList requestedCallIds, acceptedCallIds;
    QList<QVariantMap> errors;

Q_SIGNALS:
    void phoneIDsChanged();

private:
    QVariant self() { return QVariant::fromValue<QObject *>(this); }

    QObject *const m_server;
    QVariantList m_phoneIDs;
};
