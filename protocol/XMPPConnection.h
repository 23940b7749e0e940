#pragma once

#include "XMPPJID.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

class QDomElement;
class QXmppClient;
class XMPPConnection;

// Transport events (the code passed with every event).
enum XMPPEvent : int {
    xmppStreamDidConnectEvent = 0x2,
    xmppStreamDidAuthenticateEvent = 0x4,
    xmppStreamDidDisconnectEvent = 0x8,
    xmppStreamDidReceiveIQEvent = 0x100,
    xmppStreamDidNotAuthenticateEvent = 0x10000,
    xmppStreamDidReceiveErrorEvent = 0x20000,
    xmppStreamDidNotResponseEvent = 0x40000,
};

// Keys of an event's dictionary.
inline const QString RpcIdKey = QStringLiteral("RpcIdKey"); // request id (the tag) or incoming call id
inline const QString RpcTypeKey = QStringLiteral("RpcTypeKey"); // "result", "set", else an error ("error")
inline const QString RpcResultKey = QStringLiteral("RpcResultKey"); // answer value; stream error: error object
inline const QString RpcFaultKey = QStringLiteral("RpcFaultKey"); // bool: the answer is an XML-RPC fault
inline const QString RpcErrorCodeKey = QStringLiteral("RpcErrorCodeKey"); // error answer's code (qint64)
inline const QString RpcMethodNameKey = QStringLiteral("RpcMethodNameKey"); // incoming call's method name
inline const QString RpcMethodParamsKey = QStringLiteral("RpcMethodParamsKey"); // incoming call's parameters

// Link states answered by connectionState().
enum XMPPLinkState : int {
    XMPPLinkDisconnected = 0,
    XMPPLinkConnecting = 1,
    XMPPLinkConnected = 2,
    XMPPLinkAuthenticating = 3,
    XMPPLinkAuthenticated = 4,
};

// Time a request waits for its answer before xmppStreamDidNotResponseEvent.
constexpr int XMPPResponseTimeoutMs = 60 * 1000;

// Receives transport events. Called on the connection's thread; the receiver must outlive
// its registration.
class XMPPConnectionDelegate {
public:
    virtual ~XMPPConnectionDelegate() = default;
    virtual void xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params) = 0;
};

// The transport: named XML-RPC method calls over one XMPP client stream (jabber:iq:rpc, see
// protocol/wire/RpcIq.h for the stanzas).
//
// Events go to the delegate (answers and time-outs to the per-request receiver only when
// there is no delegate). Incoming "set" calls go to the client registered under the
// method's service name (the method name without its last component), only from the peer
// address set with setTo(); anything else is answered with an error IQ, as XMPP requires
// every call to be answered.
//
// QXmpp opens and authenticates a stream in one step: connectOnPort() reports
// xmppStreamDidConnectEvent at once and authenticateUser() opens the stream.
//
// Lives on the main thread; delegates and clients are not owned. Virtual so that tests can
// record traffic without a server.
class XMPPConnection : public QObject {
    Q_OBJECT
public:
    explicit XMPPConnection(XMPPConnectionDelegate *delegate, QObject *parent = nullptr);
    ~XMPPConnection() override;
    static XMPPConnection *connectionWithDelegate(XMPPConnectionDelegate *delegate, QObject *parent = nullptr);

    void setDelegate(XMPPConnectionDelegate *delegate) { m_delegate = delegate; }
    XMPPConnectionDelegate *delegate() const { return m_delegate; }
    void setClientDelegate(XMPPConnectionDelegate *clientDelegate) { m_clientDelegate = clientDelegate; }
    XMPPConnectionDelegate *clientDelegate() const { return m_clientDelegate; }
    void addClient(XMPPConnectionDelegate *client, const QString &key);
    void removeClientForKey(const QString &key);
    XMPPConnectionDelegate *clientForKey(const QString &key) const { return m_clients.value(key); }

    // The peer's (phone system's) and the own address.
    void setTo(const XMPPJID &to) { m_to = to; }
    XMPPJID to() const { return m_to; }
    void setFrom(const XMPPJID &from) { m_from = from; }
    XMPPJID from() const { return m_from; }

    virtual bool connectOnPort(quint16 port, bool secure, XMPPConnectionDelegate *delegate);
    // The password goes to the stream's authentication only; it is neither kept nor logged.
    virtual bool authenticateUser(
        const QString &user, const QString &password, const QString &resource, XMPPConnectionDelegate *delegate);
    virtual void disconnectWithDelegate(XMPPConnectionDelegate *delegate);
    virtual int connectionState() const;

    // Sends `method` with `params` (a QVariantList, or an invalid QVariant for a call without
    // parameters) under the IQ id `tag`. False when the stream is not authenticated or the
    // stanza could not be written; otherwise an answer, error answer or time-out arrives later.
    virtual bool callServerMethod(
        const QString &method, const QVariant &params, XMPPConnectionDelegate *receiver, const QString &tag);
    // Answers the incoming call with id `tag`.
    virtual bool sendResponse(const QVariant &value, const QString &tag);

    int responseTimeout() const { return m_responseTimeoutMs; }
    void setResponseTimeout(int ms) { m_responseTimeoutMs = ms; }
    // Accept certificates that fail verification. For tests against self-signed servers only.
    void setIgnoreSslErrors(bool ignore) { m_ignoreSslErrors = ignore; }

    QXmppClient *client() const { return m_client; }
    int pendingCount() const { return m_pending.size(); }

protected:
    // Hands an event to the delegate (or to `fallback` when there is none).
    void deliverEvent(int event, const QVariantMap &params, XMPPConnectionDelegate *fallback = nullptr);
    // Routes an incoming "set" call to its client; answers false when no client takes it.
    bool deliverIncomingCall(const QString &id, const QString &method, const QVariantList &params);
    void timerEvent(QTimerEvent *event) override;

private:
    friend class XMPPRpcExtension;
    struct Pending {
        XMPPConnectionDelegate *receiver = nullptr;
        int timerId = 0;
    };
    bool handleStanza(const QDomElement &element);
    void handleAnswer(const QDomElement &element);
    void handleIncomingCall(const QDomElement &element);
    void sendErrorAnswer(const QDomElement &request, int condition);
    void onConnected();
    void onDisconnected();
    void onError(int error);
    void stopPending(const QString &id);

    XMPPConnectionDelegate *m_delegate = nullptr;
    XMPPConnectionDelegate *m_clientDelegate = nullptr;
    QHash<QString, XMPPConnectionDelegate *> m_clients;
    XMPPJID m_to;
    XMPPJID m_from;
    quint16 m_port = 0;
    bool m_secure = false;
    bool m_ignoreSslErrors = false;
    int m_linkState = XMPPLinkDisconnected;
    bool m_errorReported = false; // during the current connection attempt
    bool m_closing = false; // we asked for the stream to end
    int m_responseTimeoutMs = XMPPResponseTimeoutMs;
    QXmppClient *m_client = nullptr;
    QHash<QString, Pending> m_pending; // by IQ id
    QHash<int, QString> m_timers; // timer id -> IQ id
    QHash<QString, QString> m_incoming; // incoming call id -> caller address
};
