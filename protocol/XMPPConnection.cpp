#include "XMPPConnection.h"

#include "RYPError.h"
#include "RpcIq.h"
#include "SOASLLogger.h"
#include "XmlStreamGuard.h"

#include <QDomElement>
#include <QSslSocket>
#include <QTimer>
#include <QTimerEvent>

#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppOutgoingClient.h>

#include <utility>

namespace {

const QString StanzaErrorDomain = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
const QString StreamErrorDomain = QStringLiteral("urn:ietf:params:xml:ns:xmpp-streams");

// Numeric form of a stanza error: its legacy code when the peer sent one, else the number
// that the legacy error-code mapping gives its condition.
int legacyCode(const QXmppStanza::Error &error)
{
    if (error.code() > 0)
        return error.code();
    switch (error.condition()) {
    case QXmppStanza::Error::BadRequest:
    case QXmppStanza::Error::JidMalformed:
    case QXmppStanza::Error::UnexpectedRequest:
        return 400;
    case QXmppStanza::Error::NotAuthorized:
        return 401;
    case QXmppStanza::Error::Forbidden:
        return 403;
    case QXmppStanza::Error::ItemNotFound:
    case QXmppStanza::Error::RecipientUnavailable:
    case QXmppStanza::Error::RemoteServerNotFound:
        return 404;
    case QXmppStanza::Error::NotAllowed:
        return 405;
    case QXmppStanza::Error::NotAcceptable:
    case QXmppStanza::Error::PolicyViolation:
        return 406;
    case QXmppStanza::Error::RegistrationRequired:
    case QXmppStanza::Error::SubscriptionRequired:
        return 407;
    case QXmppStanza::Error::Conflict:
        return 409;
    case QXmppStanza::Error::FeatureNotImplemented:
        return 501;
    case QXmppStanza::Error::ServiceUnavailable:
        return 503;
    case QXmppStanza::Error::RemoteServerTimeout:
        return 504;
    case QXmppStanza::Error::Gone:
    case QXmppStanza::Error::Redirect:
        return 302;
    default:
        return 500;
    }
}

constexpr int ConnectionResetError = 54; // ECONNRESET

// BSD socket error numbers for Qt's socket errors (see RYPSocketErrorDomain).
int socketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return 61; // ECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return ConnectionResetError;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        return 51; // ENETUNREACH
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return 60; // ETIMEDOUT
    case QAbstractSocket::NetworkError:
        return 50; // ENETDOWN
    case QAbstractSocket::SocketAccessError:
        return 13; // EACCES
    case QAbstractSocket::SocketResourceError:
        return 12; // ENOMEM
    default:
        return 5; // EIO: TLS and protocol failures are not network trouble
    }
}

} // namespace

// Sees every stanza before QXmpp's own handlers; takes jabber:iq:rpc calls and the answers
// to our requests.
class XMPPRpcExtension : public QXmppClientExtension {
public:
    explicit XMPPRpcExtension(XMPPConnection *connection)
        : m_connection(connection)
    {
    }
    bool handleStanza(const QDomElement &element) override { return m_connection->handleStanza(element); }

private:
    XMPPConnection *m_connection;
};

XMPPConnection::XMPPConnection(XMPPConnectionDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

XMPPConnection::~XMPPConnection()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->disconnectFromServer();
    }
}

XMPPConnection *XMPPConnection::connectionWithDelegate(XMPPConnectionDelegate *delegate, QObject *parent)
{
    return new XMPPConnection(delegate, parent);
}

void XMPPConnection::addClient(XMPPConnectionDelegate *client, const QString &key)
{
    if (client)
        m_clients.insert(key, client);
}

void XMPPConnection::removeClientForKey(const QString &key) { m_clients.remove(key); }

bool XMPPConnection::connectOnPort(quint16 port, bool secure, XMPPConnectionDelegate *)
{
    if (!m_to.isValid()) {
        SOASLLogger::shared()->debug("%s no peer address", Q_FUNC_INFO);
        return false;
    }
    m_port = port;
    m_secure = secure;
    m_linkState = XMPPLinkConnected;
    QTimer::singleShot(0, this, [this] {
        if (m_linkState == XMPPLinkConnected)
            deliverEvent(xmppStreamDidConnectEvent, {});
    });
    return true;
}

bool XMPPConnection::authenticateUser(
    const QString &user, const QString &password, const QString &resource, XMPPConnectionDelegate *)
{
    if (!m_to.isValid() || user.isEmpty())
        return false;
    if (!m_client) {
        m_client = new QXmppClient(this);
        m_client->addExtension(new XMPPRpcExtension(this));
        connect(m_client, &QXmppClient::connected, this, &XMPPConnection::onConnected);
        connect(m_client, &QXmppClient::disconnected, this, &XMPPConnection::onDisconnected);
        connect(m_client, &QXmppClient::error, this, [this](QXmppClient::Error e) { onError(int(e)); });
        // Stanzas nested too deep or too large would crash or swamp QXmpp's parser: refused
        // before it reads them, by closing the stream (a reconnect follows where asked for).
        auto *stream = m_client->findChild<QXmppOutgoingClient *>();
        QSslSocket *socket = stream ? stream->findChild<QSslSocket *>() : nullptr;
        // Requests go out at once: a short request must not wait for the server's delayed
        // acknowledgement of the one before (Nagle's algorithm, about 40 ms on loopback).
        if (socket)
            connect(socket, &QAbstractSocket::connected, socket,
                [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        auto *guard = stream ? XmlStreamGuard::install(socket, stream, m_to.domain()) : nullptr;
        if (guard)
            connect(guard, &XmlStreamGuard::refused, this,
                [](const QString &why) { SOASLLogger::shared()->error("%s %@", Q_FUNC_INFO, why); });
        else
            SOASLLogger::shared()->error("%s no stream guard: QXmpp's socket not found", Q_FUNC_INFO);
    }
    QXmppConfiguration config;
    config.setHost(m_to.domain());
    config.setDomain(m_to.domain());
    config.setPort(m_port);
    config.setUser(user);
    config.setPassword(password);
    config.setResource(resource);
    config.setAutoReconnectionEnabled(false); // reconnecting is the server connection's decision
    config.setStreamSecurityMode(m_secure ? QXmppConfiguration::TLSRequired : QXmppConfiguration::TLSDisabled);
    config.setIgnoreSslErrors(m_ignoreSslErrors);
    m_linkState = XMPPLinkAuthenticating;
    m_errorReported = false;
    m_closing = false;
    m_client->connectToServer(config);
    return true;
}

void XMPPConnection::disconnectWithDelegate(XMPPConnectionDelegate *)
{
    m_closing = true;
    if (m_client && m_client->state() != QXmppClient::DisconnectedState) {
        m_client->disconnectFromServer();
        return;
    }
    if (m_linkState != XMPPLinkDisconnected)
        onDisconnected();
}

int XMPPConnection::connectionState() const
{
    if (m_linkState == XMPPLinkAuthenticated && !(m_client && m_client->isAuthenticated()))
        return XMPPLinkDisconnected;
    return m_linkState;
}

bool XMPPConnection::callServerMethod(
    const QString &method, const QVariant &params, XMPPConnectionDelegate *receiver, const QString &tag)
{
    if (!m_client || !m_client->isAuthenticated() || tag.isEmpty() || m_pending.contains(tag))
        return false;
    RpcCallIq call;
    call.setId(tag);
    call.setTo(m_to.full());
    call.setMethod(method);
    if (params.isValid())
        call.setParams(params.toList());
    if (!m_client->sendPacket(call))
        return false;
    Pending pending;
    pending.receiver = receiver;
    pending.timerId = startTimer(m_responseTimeoutMs);
    m_pending.insert(tag, pending);
    m_timers.insert(pending.timerId, tag);
    return true;
}

bool XMPPConnection::sendResponse(const QVariant &value, const QString &tag)
{
    const auto it = m_incoming.find(tag);
    if (it == m_incoming.end())
        return false;
    RpcResponseIq response;
    response.setId(tag);
    response.setTo(it.value());
    response.setValue(value);
    m_incoming.erase(it);
    return m_client && m_client->sendPacket(response);
}

void XMPPConnection::deliverEvent(int event, const QVariantMap &params, XMPPConnectionDelegate *fallback)
{
    if (XMPPConnectionDelegate *target = m_delegate ? m_delegate : fallback)
        target->xmppConnectionDidReceiveEvent(this, event, params);
}

bool XMPPConnection::deliverIncomingCall(const QString &id, const QString &method, const QVariantList &params)
{
    XMPPConnectionDelegate *client = m_clients.value(method.left(method.lastIndexOf(QLatin1Char('.'))));
    if (!client)
        return false;
    client->xmppConnectionDidReceiveEvent(this, xmppStreamDidReceiveIQEvent,
        { { RpcIdKey, id }, { RpcTypeKey, QStringLiteral("set") }, { RpcMethodNameKey, method },
            { RpcMethodParamsKey, params } });
    return true;
}

void XMPPConnection::timerEvent(QTimerEvent *event)
{
    const QString id = m_timers.value(event->timerId());
    if (id.isEmpty()) {
        QObject::timerEvent(event);
        return;
    }
    XMPPConnectionDelegate *receiver = m_pending.value(id).receiver;
    stopPending(id);
    deliverEvent(xmppStreamDidNotResponseEvent, { { RpcIdKey, id } }, receiver);
}

void XMPPConnection::stopPending(const QString &id)
{
    const Pending pending = m_pending.take(id);
    if (pending.timerId) {
        killTimer(pending.timerId);
        m_timers.remove(pending.timerId);
    }
}

bool XMPPConnection::handleStanza(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq"))
        return false;
    // Stanzas are handled from the event loop, after QXmpp's socket handling has returned:
    // a receiver that waits (a synchronous call into a client of the agent) runs a nested
    // loop, and stanzas arriving meanwhile would otherwise stay unread until more traffic.
    if (RpcCallIq::isRpcCallIq(element)) {
        QMetaObject::invokeMethod(
            this, [this, element] { handleIncomingCall(element); }, Qt::QueuedConnection);
        return true;
    }
    const QString type = element.attribute(QStringLiteral("type"));
    const QString id = element.attribute(QStringLiteral("id"));
    if ((type == QLatin1String("result") || type == QLatin1String("error")) && m_pending.contains(id)) {
        QMetaObject::invokeMethod(
            this,
            [this, element, id] {
                if (m_pending.contains(id)) // else it timed out in between
                    handleAnswer(element);
            },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}

void XMPPConnection::handleAnswer(const QDomElement &element)
{
    const QString id = element.attribute(QStringLiteral("id"));
    // Only the peer (or its server answering for it) may answer; ids alone are guessable.
    const XMPPJID sender = XMPPJID::fromString(element.attribute(QStringLiteral("from")));
    if (sender.bare() != m_to.bare() && sender.full() != m_to.domain()) {
        SOASLLogger::shared()->error("%s answer %@ from unexpected sender %@ dropped", Q_FUNC_INFO, id,
            element.attribute(QStringLiteral("from")));
        return;
    }
    XMPPConnectionDelegate *receiver = m_pending.value(id).receiver;
    stopPending(id);

    QVariantMap params { { RpcIdKey, id } };
    if (element.attribute(QStringLiteral("type")) == QLatin1String("error")) {
        QXmppIq iq;
        iq.parse(element);
        const int code = legacyCode(iq.error());
        params.insert(RpcTypeKey, QStringLiteral("error"));
        params.insert(RpcErrorCodeKey, qint64(code));
        params.insert(RpcResultKey,
            RYPMakeError(StanzaErrorDomain, code,
                { { QStringLiteral("condition"), int(iq.error().condition()) },
                    { QStringLiteral("text"), iq.error().text() } }));
    } else {
        RpcResponseIq response;
        response.parse(element);
        if (!response.isWellFormed()) {
            // A value we cannot read must not pass as an answer: the waiting side gets an
            // error answer (bad request) instead.
            SOASLLogger::shared()->error("%s malformed answer %@ dropped", Q_FUNC_INFO, id);
            params.insert(RpcTypeKey, QStringLiteral("error"));
            params.insert(RpcErrorCodeKey, qint64(400));
        } else {
            params.insert(RpcTypeKey, QStringLiteral("result"));
            params.insert(RpcResultKey, response.value());
            params.insert(RpcFaultKey, response.isFault());
        }
    }
    deliverEvent(xmppStreamDidReceiveIQEvent, params, receiver);
}

void XMPPConnection::handleIncomingCall(const QDomElement &element)
{
    RpcCallIq call;
    call.parse(element);
    const XMPPJID sender = XMPPJID::fromString(call.from());
    if (!m_to.isValid() || sender.bare() != m_to.bare()) {
        SOASLLogger::shared()->error("%s call %@ from %@ refused", Q_FUNC_INFO, call.method(), call.from());
        sendErrorAnswer(element, QXmppStanza::Error::Forbidden);
        return;
    }
    if (!call.isWellFormed()) {
        SOASLLogger::shared()->error("%s malformed call %@ refused", Q_FUNC_INFO, call.method());
        sendErrorAnswer(element, QXmppStanza::Error::BadRequest);
        return;
    }
    m_incoming.insert(call.id(), call.from());
    if (!deliverIncomingCall(call.id(), call.method(), call.params()) || m_incoming.contains(call.id())) {
        // Nobody answered: the peer must not wait for an answer that never comes.
        m_incoming.remove(call.id());
        sendErrorAnswer(element, QXmppStanza::Error::FeatureNotImplemented);
    }
}

void XMPPConnection::sendErrorAnswer(const QDomElement &request, int condition)
{
    if (!m_client)
        return;
    QXmppIq answer(QXmppIq::Error);
    answer.setId(request.attribute(QStringLiteral("id")));
    answer.setTo(request.attribute(QStringLiteral("from")));
    answer.setError(QXmppStanza::Error(QXmppStanza::Error::Cancel, QXmppStanza::Error::Condition(condition)));
    m_client->sendPacket(answer);
}

void XMPPConnection::onConnected()
{
    m_linkState = XMPPLinkAuthenticated;
    deliverEvent(xmppStreamDidAuthenticateEvent, {});
}

void XMPPConnection::onDisconnected()
{
    if (m_linkState == XMPPLinkDisconnected)
        return;
    if (m_linkState == XMPPLinkAuthenticating && !m_errorReported && m_client) {
        // QXmpp gives up some attempts without an error (e.g. TLS required but not offered);
        // the server connection must still learn that the login failed.
        m_errorReported = true;
        deliverEvent(xmppStreamDidReceiveErrorEvent,
            { { RpcResultKey, RYPMakeError(StreamErrorDomain, 1000 + int(m_client->xmppStreamError())) } });
    }
    if (m_linkState == XMPPLinkAuthenticated && !m_errorReported && !m_closing && m_client) {
        // The server ended an established stream on its own (shut down, or our guard refused
        // its data): the same loss as a server that vanished, reported as a reset connection.
        m_errorReported = true;
        deliverEvent(xmppStreamDidReceiveErrorEvent,
            { { RpcResultKey, RYPMakeError(RYPSocketErrorDomain, ConnectionResetError) } });
    }
    m_linkState = XMPPLinkDisconnected;
    m_incoming.clear();
    deliverEvent(xmppStreamDidDisconnectEvent, {});
}

void XMPPConnection::onError(int error)
{
    if (!m_client)
        return;
    const bool wasAuthenticated = m_linkState == XMPPLinkAuthenticated;
    // Only the first error of a connection attempt is reported: what follows comes of it (the
    // server closing the socket after a refused login) and would read as a new failure.
    if (std::exchange(m_errorReported, true)) {
        SOASLLogger::shared()->debug("%s error %d after the first one of this attempt", Q_FUNC_INFO, error);
    } else if (error == QXmppClient::XmppStreamError && !wasAuthenticated
        && m_client->xmppStreamError() == QXmppStanza::Error::NotAuthorized) {
        deliverEvent(xmppStreamDidNotAuthenticateEvent, {});
    } else {
        QVariantMap errorObject;
        if (error == QXmppClient::SocketError)
            errorObject = RYPMakeError(RYPSocketErrorDomain, socketErrorNumber(m_client->socketError()));
        else if (error == QXmppClient::KeepAliveError)
            errorObject = RYPMakeError(RYPSocketErrorDomain, 60);
        else
            errorObject = RYPMakeError(StreamErrorDomain, 1000 + int(m_client->xmppStreamError()));
        deliverEvent(xmppStreamDidReceiveErrorEvent, { { RpcResultKey, errorObject } });
    }
    // A failed connect never reaches QXmpp's disconnected(); report the closed stream once.
    if (m_client && m_client->state() == QXmppClient::DisconnectedState)
        onDisconnected();
}
