/*
 * Drives one XMPP session against the simulator and turns its asynchronous stanzas into results a
 * test can check. An outgoing call is filed in m_answers under its IQ id before it is sent, and
 * handleStanza fills that entry in when the reply with the same id comes back. Incoming RPC calls
 * are kept in m_notifications in order of arrival and acknowledged at once. The waiting methods
 * run the Qt event loop, so stanzas are handled while a test appears to block.
 */
#include "SimTestClient.h"

#include "RpcIq.h"

#include <QDomElement>
#include <QSignalSpy>
#include <QTest>

#include <QXmppConfiguration.h>

SimTestClient::SimTestClient(QObject *owner)
    : m_client(new QXmppClient(owner))
{
    m_client->addExtension(this); // the client owns the extension from here on
}

SimTestClient::~SimTestClient() = default;

bool SimTestClient::connectTo(
    quint16 port, const QString &domain, const QString &user, const QString &password, const QString &resource)
{
    m_domain = domain;
    QXmppConfiguration config;
    config.setHost(QStringLiteral("127.0.0.1"));
    config.setPort(port);
    config.setDomain(domain);
    config.setUser(user);
    config.setPassword(password);
    config.setResource(resource);
    // TLS when the server offers it (a test server's certificate is self-signed).
    config.setIgnoreSslErrors(true);
    config.setAutoReconnectionEnabled(false);
    qRegisterMetaType<QXmppClient::Error>();
    // Both spies exist before connectToServer, so neither signal can be missed. A failure ends the
    // wait early instead of using up the five seconds.
    QSignalSpy connected(m_client, &QXmppClient::connected);
    QSignalSpy failed(m_client, &QXmppClient::error);
    m_client->connectToServer(config);
    return QTest::qWaitFor([&] { return !connected.isEmpty() || !failed.isEmpty(); }, 5000) && !connected.isEmpty()
        && m_client->isAuthenticated();
}

QString SimTestClient::jid() const { return m_client->configuration().jid(); }

QString SimTestClient::post(const QString &method, const QVariantList &params, const QString &from)
{
    RpcCallIq iq;
    iq.setTo(QStringLiteral("talimore.xmpp.ryv@%1/TALIMORE").arg(m_domain));
    iq.setFrom(from);
    iq.setMethod(method);
    iq.setParams(params);
    // handleStanza ignores ids it does not find here, so the entry must exist before the packet
    // leaves.
    m_answers.insert(iq.id(), Answer());
    m_client->sendPacket(iq);
    return iq.id();
}

SimTestClient::Answer SimTestClient::call(
    const QString &method, const QVariantList &params, bool withParams, int timeoutMs)
{
    RpcCallIq iq;
    iq.setTo(QStringLiteral("talimore.xmpp.ryv@%1/TALIMORE").arg(m_domain));
    iq.setMethod(method);
    if (withParams)
        iq.setParams(params);
    const QString id = iq.id();
    m_answers.insert(id, Answer());
    if (!m_client->sendPacket(iq))
        return Answer();
    if (!QTest::qWaitFor([&] { return m_answers.value(id).arrived; }, timeoutMs))
        qWarning("no answer to %s", qPrintable(method));
    // Taking the entry out means that a reply arriving after the time-out is no longer claimed by
    // handleStanza. A timed-out call returns an Answer with arrived still false.
    return m_answers.take(id);
}

QList<QVariantMap> SimTestClient::notifications(const QString &method) const
{
    QList<QVariantMap> out;
    for (const Notification &n : m_notifications) {
        // For a notification without parameters the index is -1, which yields an empty map, so the
        // list still has one entry per notification.
        if (n.method == method)
            out << n.params.value(n.params.size() - 1).toMap();
    }
    return out;
}

QList<QVariantMap> SimTestClient::waitForNotifications(const QString &method, int count, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return notifications(method).size() >= count; }, timeoutMs))
        qWarning("only %d of %d notifications of %s", int(notifications(method).size()), count, qPrintable(method));
    return notifications(method);
}

bool SimTestClient::handleStanza(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    const QString id = stanza.attribute(QStringLiteral("id"));
    if (RpcCallIq::isRpcCallIq(stanza)) {
        RpcCallIq call;
        call.parse(stanza);
        m_notifications << Notification { call.method(), call.params() };
        RpcResponseIq answer = RpcResponseIq::answering(call);
        answer.setValue(true);
        m_client->sendPacket(answer);
        return true;
    }
    // Returning false leaves replies to other requests to the client's remaining handlers.
    if (!m_answers.contains(id))
        return false;
    Answer &answer = m_answers[id];
    answer.arrived = true;
    if (stanza.attribute(QStringLiteral("type")) == QLatin1String("error")) {
        answer.iqError = true;
    } else if (RpcResponseIq::isRpcResponseIq(stanza)) {
        RpcResponseIq response;
        response.parse(stanza);
        answer.fault = response.isFault();
        answer.faultCode = response.faultCode();
        answer.value = response.value();
    }
    return true;
}
