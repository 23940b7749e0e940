/*
 * Logs in to a server through RYVAgentBridge and passes call and fax operations on to the object
 * that rypServer() hands out. Call start() first: until its login has set m_connected, forward()
 * and sendFaxTo() refuse everything. Each forwarded request carries the QObject that is to receive
 * the answer as its last argument, and answers come back as invokable methods found by name. Call
 * and fax states take a separate path: two registered invocations feed receiveCallState and
 * receiveFaxState, which keep the records that tests look at.
 */
#pragma once

// Test-only stand-in for the client's ConnectionManager: the same forwarding operations and
// sendFaxTo, implemented by calling the agent's server container, and call-state records
// announced through callStateHandled. Swap in the real ConnectionManager here.

#include "../agent/AgentTestPeers.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <Invoke.h>
#include <KVFaxCall.h>
#include <KVPhoneCall.h>
#include <RYVAgentBridge.h>
#include <RYVAgentInvocation.h>
#include <memory>

class AgentForwardingManager : public QObject {
    Q_OBJECT
public:
    static constexpr uint ServerConnected = 4; // the server connection's "logged in" event

    QList<KVFaxCall *> faxCalls;
    // A second call to the same number replaces the id kept here. receiveCallState looks only at
    // the ids, to tell outgoing calls from incoming ones.
    QHash<QString, QString> placedCalls; // number -> call id sent
    QList<QVariantMap> faxStates;

    // Starts the agent through the bridge and logs in to the simulator.
    bool start(quint16 port)
    {
        // The delegate is set before the agent starts, because the wait below ends only when
        // agentIsReady() has been called on this object.
        RYVAgentBridge::setDelegate(this);
        if (!RYVAgentBridge::startRYVAgent() || !waitUntil([this] { return m_ready > 0; }, 10000))
            return false;
        if (!RYVAgentBridge::connectToRYVAgent())
            return false;
        QObject *server = RYVAgentBridge::rypServer();
        // A true answer here means only that the login was accepted for processing. The login
        // itself is reported later through rypServerConnectionConnectionStateChanged, hence the
        // second wait.
        if (!server
            || !ipc::call(server, "loginOnHost",
                { QStringLiteral("localhost"), int(port), false, false, QLatin1String(SimProcess::User),
                    QLatin1String(SimProcess::Password), obj(this) })
                    .toBool())
            return false;
        if (!waitUntil([this] { return m_connected; }, 10000))
            return false;
        QObject *client = RYVAgentBridge::rypClient();
        ipc::call(server, "setProvidedServices", { ipc::call(client, "providedServices"), obj(this) });
        // The client is handed plain pointers to these two objects, so they are members and stay
        // alive after start() returns.
        m_callStates = std::make_unique<RYVAgentInvocation>(this, "receiveCallState");
        m_faxStates = std::make_unique<RYVAgentInvocation>(this, "receiveFaxState");
        return ipc::call(client, "registerInvocation",
                   { obj(m_callStates.get()), QStringLiteral("ryp.v21.client.communication.call.receiveCallState") })
                   .toBool()
            && ipc::call(client, "registerInvocation",
                { obj(m_faxStates.get()), QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState") })
                   .toBool();
    }

    Q_INVOKABLE QString uuid() const { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    Q_INVOKABLE bool getPhoneIdsWithDelegate(QObject *d) { return forward("getPhoneIdsWithDelegate", {}, d); }
    Q_INVOKABLE bool getCallIdsWithDelegate(QObject *d) { return forward("getCallIdsWithDelegate", {}, d); }
    Q_INVOKABLE bool getCallState(const QString &id, QObject *d) { return forward("getCallState", { id }, d); }
    Q_INVOKABLE bool getFaxState(const QString &id, QObject *d) { return forward("getFaxState", { id }, d); }
    Q_INVOKABLE bool hangupCall(const QString &id, QObject *d) { return forward("hangupCall", { id }, d); }
    Q_INVOKABLE bool placeCallWithPhone(const QString &number, const QString &phone, const QString &callId, QObject *d)
    {
        // Stored before the request goes out, so that a state arriving during the call is already
        // recognised as belonging to an outgoing call.
        placedCalls.insert(number, callId);
        return forward("placeCallWithPhone", { number, phone, callId }, d);
    }

    // Returns the new fax id, or an empty string if there is no connection, the path is not a file
    // or the server refuses.
    Q_INVOKABLE QString sendFaxTo(const QString &number, const QString &pdfPath, QObject *requester)
    {
        const QFileInfo info(pdfPath);
        if (!m_connected || !info.isFile())
            return {};
        KVFaxCall *fax = KVFaxCall::faxCallWithId(uuid(), this);
        fax->faxFile = pdfPath;
        fax->faxFileName = info.fileName();
        fax->faxFileSize = QString::number(info.size());
        fax->faxNumber = number;
        fax->digestName = QStringLiteral("SHA");
        fax->requester = requester;
        // Listed before sending, because rypServerFaxReceivedSendFax searches this list and the
        // answer may arrive before forward() returns.
        faxCalls.append(fax);
        // The manager, not the requester, is named as delegate: the file can only follow once the
        // server has accepted the fax, and the requester is told from that handler.
        if (!forward("sendFax", { number, fax->faxId, QString(), fax->faxFileName }, this)) {
            faxCalls.removeAll(fax);
            delete fax;
            return {};
        }
        return fax->faxId;
    }

    // The bridge's delegate.
    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE void agentIsReady() { ++m_ready; }
    Q_INVOKABLE void agentDied() { }
    Q_INVOKABLE void agentTerminated() { }

    // Answers of the manager's own requests.
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, uint state)
    {
        // Every state other than ServerConnected clears the flag, so a lost connection makes
        // forward() refuse again.
        m_connected = state == ServerConnected;
    }
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *service, const QVariant &faxId)
    {
        for (KVFaxCall *fax : qAsConst(faxCalls)) {
            if (fax->faxId != faxId.toString())
                continue;
            // The requester may be null or lack this method; the file is sent in either case.
            if (fax->requester && ipc::respondsTo(fax->requester, "rypServerFaxReceivedSendFax"))
                ipc::call(fax->requester, "rypServerFaxReceivedSendFax", { obj(service), faxId });
            RYVAgentBridge::sendFaxFile(fax->faxFile, fax->faxId, fax->digestName);
        }
    }

    // Notifications: a much simplified call-state handling that keeps one record per call.
    Q_INVOKABLE void receiveCallState(const QVariant &value)
    {
        const QVariantMap state = value.toMap();
        const QString id = state.value(KVCallStateIdKey).toString();
        // A reference into the hash: an unknown id inserts a null entry, and the assignment below
        // fills it in place. Nothing may be inserted into m_calls while it is in use.
        KVPhoneCall *&call = m_calls[id];
        if (!call) {
            call = KVPhoneCall::phoneCallWithId(id, this);
            // The direction is settled once, at the first state of a call; later states leave it
            // alone.
            call->setIncoming(!placedCalls.values().contains(id));
        }
        call->setCallState(state.value(KVCallStateStateKey).toString());
        call->setCallerNumber(state.value(KVCallStateCallerNumberKey).toString());
        call->setCallerName(state.value(KVCallStateCallerNameKey).toString());
        call->setCalledNumber(state.value(KVCallStateCalledNumberKey).toString());
        call->setCalledName(state.value(KVCallStateCalledNameKey).toString());
        // Ringing here means "not ended": a call in state CONNECTED still counts as ringing, and
        // only HANGUP clears it.
        call->setRinging(call->callState() != QLatin1String("HANGUP"));
        Q_EMIT callStateHandled(call);
    }
    Q_INVOKABLE void receiveFaxState(const QVariant &state) { faxStates.append(state.toMap()); }

    // States are appended in order of arrival, so the last match is the newest. The result is
    // empty if none has come for this fax.
    QString lastFaxState(const QString &faxId) const
    {
        QString last;
        for (const QVariantMap &s : faxStates) {
            if (s.value(KVFaxStateIdKey).toString() == faxId)
                last = s.value(KVFaxStateStateKey).toString();
        }
        return last;
    }

Q_SIGNALS:
    void callStateHandled(KVPhoneCall *call);

private:
    static QVariant obj(QObject *o) { return QVariant::fromValue<QObject *>(o); }

    bool forward(const char *operation, const QVariantList &args, QObject *delegate)
    {
        QObject *server = RYVAgentBridge::rypServer();
        if (!m_connected || !server)
            return false;
        // The delegate goes last, so getCallState("X", d) is sent with the arguments "X", d.
        return ipc::call(server, operation, QVariantList(args) << obj(delegate)).toBool();
    }

    bool m_connected = false;
    int m_ready = 0;
    QHash<QString, KVPhoneCall *> m_calls;
    std::unique_ptr<RYVAgentInvocation> m_callStates, m_faxStates;
};
