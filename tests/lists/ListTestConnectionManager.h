/*
 * Forwards list requests to the running agent and mirrors its connection state into this process.
 * logIn() must come first, because it sets up the bridge; the connected state then arrives through
 * rypServerConnectionConnectionStateChanged(), and subscribe() registers for call states after
 * that. The list operations differ only in their name and argument list: they share forwardList(),
 * which checks the state and turns failures into false. State changes pass through setState(),
 * which keeps the signal and the notification together.
 */
#pragma once

// A test-only stand-in of the client's ConnectionManager for the list integration tests, kept
// in this one header so that the real manager replaces it in one place. It offers the same
// forwarding operations (the agent's server container's names and parameters, delegate last),
// forwards them to the agent through the bridge, and posts "CMConnectionStateChanged" and
// "CMPhoneStateChanged" as the manager does. List operations go out only while logged in
// (connectionState 2).

#include "Invoke.h"
#include "NotificationCenter.h"
#include "RYPVocabulary.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>

#include <memory>

class ListTestConnectionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint connectionState READ connectionState NOTIFY connectionStateChanged)
public:
    // The property hands these out as plain numbers, so the values matter to readers that compare
    // with 2.
    enum State : uint { None = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

    uint connectionState() const { return m_state; }
    // Call-state notices received (for the tests' diagnostics).
    QStringList callStates;

    // Binds to the running agent, logs in and subscribes to call states.
    bool logIn(const QString &host, int port, const QString &user, const QString &password)
    {
        // The order matters: the server object is asked for only after the bridge has connected.
        if (!RYVAgentBridge::connectToRYVAgent() || !RYVAgentBridge::rypServer())
            return false;
        // Set before the call, so that a state reported while the call is still running is not
        // overwritten with Connecting afterwards.
        setState(Connecting);
        // This object goes along as the delegate. A true result does not yet mean logged in:
        // Connected is set only by the state callback below.
        if (!ipc::call(RYVAgentBridge::rypServer(), "loginOnHost",
                { host, port, false, false, user, password, QVariant::fromValue<QObject *>(this) })
                 .toBool())
            return false;
        return true;
    }
    // After the login: announce the client services and receive call states.
    bool subscribe()
    {
        QObject *client = RYVAgentBridge::rypClient();
        if (!client)
            return false;
        // The client's own list of services is fetched from the agent and handed to the server
        // side; the result of this call is not checked.
        ipc::call(RYVAgentBridge::rypServer(), "setProvidedServices",
            { ipc::call(client, "providedServices"), QVariant::fromValue<QObject *>(this) });
        // The agent gets a plain pointer to this object, so it is kept in a member beyond this
        // method. The method name is passed as text and must match receiveCallState() below.
        m_callStates = std::make_unique<RYVAgentInvocation>(this, "receiveCallState");
        return ipc::call(client, "registerInvocation",
            { QVariant::fromValue<QObject *>(m_callStates.get()),
                QStringLiteral("ryp.v21.client.communication.call.receiveCallState") })
            .toBool();
    }

    // Three different endings become None, so observers need to know only one state for not being
    // connected. A state that is not named here leaves the current one as it is.
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, uint state)
    {
        if (state == RYPConnectionStateEstablished)
            setState(Connected);
        else if (state == RYPConnectionStateDisconnected || state == RYPConnectionStateLoggedOut
            || state == RYPConnectionStateAuthenticationFailed)
            setState(None);
    }
    // Errors reported here are dropped: neither the connection state nor callStates changes.
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *, const QVariant &) { }
    Q_INVOKABLE void receiveCallState(const QVariant &state)
    {
        // A notice without the state key adds an empty string, so the list still has one item for
        // each notice.
        callStates << state.toMap().value(KVCallStateStateKey).toString();
        NotificationCenter::defaultCenter()->post(QStringLiteral("CMPhoneStateChanged"), this, state.toMap());
    }

    Q_INVOKABLE bool getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &directionRestriction, const QString &resultRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
    {
        return forwardList("getCallListStartBefore",
            { startBefore, startAfter, directionRestriction, resultRestriction, orderProperty, orderDirection,
                countOffset, countLimit, object(delegate) });
    }
    Q_INVOKABLE bool getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
    {
        return forwardList("getVoicemailListStartBefore",
            { startBefore, startAfter, mailboxRestriction, folderRestriction, orderProperty, orderDirection,
                countOffset, countLimit, object(delegate) });
    }
    Q_INVOKABLE bool getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
        const QString &folderRestriction, const QString &orderProperty, const QString &orderDirection,
        const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
    {
        // There is one restriction here instead of two, so the values after it sit one position
        // earlier than in the call and voicemail requests.
        return forwardList("getFaxListReceivedBefore",
            { receivedBefore, receivedAfter, folderRestriction, orderProperty, orderDirection, countOffset, countLimit,
                object(delegate) });
    }
    Q_INVOKABLE bool deleteCallListEntry(const QString &id, QObject *delegate)
    {
        return forwardList("deleteCallListEntry", { id, object(delegate) });
    }
    Q_INVOKABLE bool deleteVoicemailListEntry(const QString &id, QObject *delegate)
    {
        return forwardList("deleteVoicemailListEntry", { id, object(delegate) });
    }
    Q_INVOKABLE bool deleteFaxListEntry(const QString &id, QObject *delegate)
    {
        return forwardList("deleteFaxListEntry", { id, object(delegate) });
    }
    Q_INVOKABLE bool getVoicemailFileUrl(const QString &id, QObject *delegate)
    {
        return forwardList("getVoicemailFileUrl", { id, object(delegate) });
    }
    Q_INVOKABLE bool getFaxFileUrl(const QString &id, QObject *delegate)
    {
        return forwardList("getFaxFileUrl", { id, object(delegate) });
    }

Q_SIGNALS:
    void connectionStateChanged();

private:
    // Wraps the pointer as a plain QObject pointer whatever its real class, so the receiver can
    // unpack one known type.
    static QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }

    // Common way out for the list operations. False covers four cases: not connected, no server
    // object, an exception during the call, or an answer that does not convert to true.
    bool forwardList(const char *operation, const QVariantList &args)
    {
        // Fetched anew for each request instead of being kept, so no old pointer is used after the
        // bridge has changed.
        QObject *server = RYVAgentBridge::rypServer();
        if (m_state != Connected || !server)
            return false;
        // These operations can be invoked through Qt's meta-object system, which exceptions must
        // not cross, so a failed call becomes an ordinary false.
        try {
            return ipc::call(server, operation, args).toBool();
        } catch (const std::exception &) {
            return false;
        }
    }

    void setState(uint state)
    {
        // A repeated state stays silent: a logged-out report followed by a disconnected one
        // notifies observers once, as both map to None.
        if (state == m_state)
            return;
        // Stored before it is announced, so an observer that reads connectionState() in its
        // handler sees the new value.
        m_state = state;
        Q_EMIT connectionStateChanged();
        NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"), this);
    }

    uint m_state = None;
    // Null until subscribe() runs; a second subscribe() replaces and destroys the earlier object.
    std::unique_ptr<RYVAgentInvocation> m_callStates;
};
