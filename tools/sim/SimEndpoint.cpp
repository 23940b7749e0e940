/*
 * Translates between XMPP stanzas and calls on SimService. An incoming RPC call is parsed, its
 * sender checked against m_domain, and then handed to the service, whose reply kind decides
 * whether a value, a fault, an XMPP error or nothing goes back. In the other direction, the
 * service's notify signal becomes an RPC call to one client resource. m_sent ties the two
 * directions together: sending records the id, and the answer arriving in handleStanza removes it
 * and may report the resource as gone.
 */
#include "SimEndpoint.h"

#include "RYPVocabulary.h"
#include "RpcIq.h"
#include "SOASLLogger.h"
#include "SimService.h"

#include <QDomElement>

#include <QXmppClient.h>
#include <QXmppUtils.h>

SimEndpoint::SimEndpoint(SimService *service, const QString &domain)
    : m_service(service)
    , m_domain(domain)
{
    connect(service, &SimService::notify, this, &SimEndpoint::sendNotification);
}

QString SimEndpoint::endpointUser() { return RYPServerEndpointUser; }

QString SimEndpoint::endpointResource() { return RYPServerEndpointResource; }

bool SimEndpoint::handleStanza(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    const QString type = stanza.attribute(QStringLiteral("type"));
    const QString id = stanza.attribute(QStringLiteral("id"));
    if (type == QLatin1String("result") || type == QLatin1String("error")) {
        // Answers to our notifications: the client's boolean is not needed, but a resource that
        // the XMPP server cannot reach is gone, and its login with it.
        if (!m_sent.contains(id))
            return false;
        // take() drops the entry, so a second answer with the same id is no longer claimed here.
        // The JID is the one the notification went to, not the sender of the answer.
        const QString jid = m_sent.take(id);
        if (type == QLatin1String("error")) {
            QXmppIq error;
            error.parse(stanza);
            const auto condition = error.error().condition();
            if (condition == QXmppStanza::Error::ServiceUnavailable
                || condition == QXmppStanza::Error::RecipientUnavailable
                || condition == QXmppStanza::Error::ItemNotFound)
                m_service->resourceGone(jid);
        }
        return true;
    }
    if (!RpcCallIq::isRpcCallIq(stanza))
        return false;

    RpcCallIq call;
    call.parse(stanza);
    const QString from = call.from();
    // An IQ-level error, unlike a fault, which travels inside an ordinary RPC response. The lambda
    // holds call and from by reference and must not outlive this stanza.
    auto sendError = [&](QXmppStanza::Error::Condition condition, const QString &text) {
        QXmppIq error(QXmppIq::Error);
        error.setId(call.id());
        error.setTo(from);
        error.setError(QXmppStanza::Error(QXmppStanza::Error::Cancel, condition, text));
        client()->sendPacket(error);
    };
    // The XMPP server stamps the sender; only users of our own domain have a model here.
    if (QXmppUtils::jidToDomain(from) != m_domain || QXmppUtils::jidToUser(from).isEmpty()) {
        sendError(QXmppStanza::Error::NotAuthorized, QStringLiteral("unknown sender"));
        return true;
    }
    RpcResponseIq response = RpcResponseIq::answering(call);
    // Answered before the service is asked, so a malformed call cannot change any state there.
    if (!call.isWellFormed()) {
        response.setFault(SimService::BadParameters, QStringLiteral("malformed method call"));
        client()->sendPacket(response);
        return true;
    }
    const SimService::Reply reply
        = m_service->handle(QXmppUtils::jidToUser(from), from, call.method(), call.params(), call.hasParams());
    switch (reply.kind) {
    case SimService::Reply::Value:
        response.setValue(reply.value);
        client()->sendPacket(response);
        break;
    case SimService::Reply::Fault:
        SOASLLogger::shared()->debug(
            "talimore-sim: %@ from %@: fault %d %@", call.method(), from, int(reply.faultCode), reply.faultString);
        response.setFault(reply.faultCode, reply.faultString);
        client()->sendPacket(response);
        break;
    case SimService::Reply::Error:
        // The reply's text picks the condition: exactly "not-authorized" gives NotAuthorized, any
        // other text InternalServerError.
        sendError(reply.faultString == QLatin1String("not-authorized") ? QXmppStanza::Error::NotAuthorized
                                                                       : QXmppStanza::Error::InternalServerError,
            reply.faultString);
        break;
    // Nothing is sent, but true is still returned below, so the stanza counts as handled and the
    // caller is left waiting.
    case SimService::Reply::Silence:
        break;
    }
    return true;
}

void SimEndpoint::sendNotification(const QString &jid, const QString &method, const QVariantList &params)
{
    if (!client())
        return;
    RpcCallIq call;
    call.setTo(jid);
    call.setMethod(method);
    call.setParams(params);
    // Recorded only if the packet went out; otherwise no answer would come to remove the entry.
    if (client()->sendPacket(call))
        m_sent.insert(call.id(), jid);
}
