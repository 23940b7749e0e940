/*
 * Implements the two test peers: a local XMPP server that checks logins against a table of
 * accounts, and a client that plays the phone system. The peer's QXmpp client passes incoming
 * stanzas through an extension to handleStanza, which records remote calls and answers them as
 * scripted, or files the answer to a call the peer made itself. Start the server before connecting
 * the peer; calls and answers then arrive through the event loop.
 */
#include "PhoneSystemPeer.h"

#include <QDomElement>
#include <QHostAddress>
#include <QTcpServer>
#include <QXmlStreamWriter>

#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>

TestXmppServer::TestXmppServer(const QMap<QString, QString> &accounts) { m_checker.accounts = accounts; }

TestXmppServer::~TestXmppServer() { stop(); }

QXmppPasswordReply::Error TestXmppServer::Checker::getPassword(const QXmppPasswordRequest &request, QString &password)
{
    // An unknown user is refused before the password is touched; a known user's password goes back
    // in clear for the server to compare.
    if (!accounts.contains(request.username()))
        return QXmppPasswordReply::AuthorizationError;
    password = accounts.value(request.username());
    return QXmppPasswordReply::NoError;
}

bool TestXmppServer::start(quint16 port)
{
    if (port == 0) {
        // Listening on port 0 lets the system pick a free port. The probe closes at the end of
        // this block, before the server binds the same number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port = probe.serverPort();
    }
    // Kept after stop() too, so a test can restart the server on the port its clients already
    // know.
    m_port = port;
    m_server = new QXmppServer;
    m_server->setDomain(domain());
    m_server->setPasswordChecker(&m_checker);
    return m_server->listenForClients(QHostAddress::LocalHost, m_port);
}

void TestXmppServer::stop()
{
    // Makes a second call harmless: the destructor calls stop() again after a test has done so,
    // and also when start() never ran.
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

namespace {
// A methodResponse whose value cannot be read.
class MalformedResponseIq : public QXmppIq {
public:
    MalformedResponseIq()
        : QXmppIq(QXmppIq::Result)
    {
    }

protected:
    // Writes the usual query, methodResponse, params, param, value nesting, so that the reply is
    // recognisable as an answer and breaks at the number alone: the i4 holds "twelve". The five
    // closing calls match the five opened elements; writeTextElement closes its own.
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override
    {
        writer->writeStartElement(QStringLiteral("query"));
        writer->writeDefaultNamespace(QString::fromLatin1(RpcNamespace));
        writer->writeStartElement(QStringLiteral("methodResponse"));
        writer->writeStartElement(QStringLiteral("params"));
        writer->writeStartElement(QStringLiteral("param"));
        writer->writeStartElement(QStringLiteral("value"));
        writer->writeTextElement(QStringLiteral("i4"), QStringLiteral("twelve"));
        writer->writeEndElement();
        writer->writeEndElement();
        writer->writeEndElement();
        writer->writeEndElement();
        writer->writeEndElement();
    }
};

class PeerExtension : public QXmppClientExtension {
public:
    explicit PeerExtension(PhoneSystemPeer *peer)
        : m_peer(peer)
    {
    }
    bool handleStanza(const QDomElement &element) override { return m_peer->handleStanza(element); }

private:
    // Not owned. The client owns the extension and is itself a child of the peer, so the pointer
    // stays valid as long as the extension exists.
    PhoneSystemPeer *m_peer;
};
} // namespace

PhoneSystemPeer::PhoneSystemPeer()
    : m_client(new QXmppClient(this))
{
    m_client->addExtension(new PeerExtension(this));
}

// The client still exists here, because QObject deletes its children after this body has run.
PhoneSystemPeer::~PhoneSystemPeer() { m_client->disconnectFromServer(); }

void PhoneSystemPeer::connectTo(
    const QString &host, quint16 port, const QString &user, const QString &password, const QString &resource)
{
    QXmppConfiguration config;
    config.setHost(host);
    config.setDomain(host);
    config.setPort(port);
    config.setUser(user);
    config.setPassword(password);
    config.setResource(resource);
    // A dropped connection stays dropped until the test connects again, which keeps the number of
    // logins predictable.
    config.setAutoReconnectionEnabled(false);
    config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    m_client->connectToServer(config);
}

int PhoneSystemPeer::receivedCount(const QString &method) const
{
    int n = 0;
    for (const RpcCallIq &call : received)
        n += call.method() == method;
    return n;
}

RpcCallIq PhoneSystemPeer::lastReceived(const QString &method) const
{
    // Searches from the end, so repeated calls of one method give the newest. Without a match the
    // caller gets a default-constructed call, not an error.
    for (int i = received.size() - 1; i >= 0; --i)
        if (received.at(i).method() == method)
            return received.at(i);
    return RpcCallIq();
}

QString PhoneSystemPeer::callClient(const QString &to, const QString &method, const QVariantList &params)
{
    RpcCallIq call;
    // Gives "peer1", "peer2" and so on. handleStanza recognises answers to the peer's own calls by
    // this prefix, so the two places must change together.
    call.setId(QStringLiteral("peer%1").arg(m_nextId++));
    call.setTo(to);
    call.setMethod(method);
    call.setParams(params);
    m_client->sendPacket(call);
    return call.id();
}

// True means the stanza is dealt with; false leaves it to the client's other handlers.
bool PhoneSystemPeer::handleStanza(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq"))
        return false;
    if (RpcCallIq::isRpcCallIq(element)) {
        RpcCallIq call;
        call.parse(element);
        // Recorded before the reply is chosen, so calls that are met with silence count as
        // received too.
        received.append(call);
        // A method without an entry yields a default Behaviour, which means the reply Value with
        // true.
        const Behaviour behaviour = behaviours.value(call.method());
        if (behaviour.reply == Reply::Silence)
            return true;
        if (behaviour.reply == Reply::Error) {
            QXmppIq error(QXmppIq::Error);
            error.setId(call.id());
            error.setTo(call.from());
            error.setError(QXmppStanza::Error(QXmppStanza::Error::Cancel, QXmppStanza::Error::ItemNotFound));
            m_client->sendPacket(error);
            return true;
        }
        if (behaviour.reply == Reply::Malformed) {
            MalformedResponseIq malformed;
            malformed.setId(call.id());
            malformed.setTo(call.from());
            m_client->sendPacket(malformed);
            return true;
        }
        RpcResponseIq response = RpcResponseIq::answering(call);
        if (behaviour.reply == Reply::Fault) {
            // For a fault the scripted value must be a map with faultCode and faultString; a
            // missing key becomes 0 or an empty text.
            const QVariantMap fault = behaviour.value.toMap();
            response.setFault(fault.value(QStringLiteral("faultCode")).toLongLong(),
                fault.value(QStringLiteral("faultString")).toString());
        } else {
            response.setValue(behaviour.value);
        }
        m_client->sendPacket(response);
        return true;
    }
    const QString id = element.attribute(QStringLiteral("id"));
    if (!id.startsWith(QLatin1String("peer")))
        return false;
    if (element.attribute(QStringLiteral("type")) == QLatin1String("error")) {
        QXmppIq iq;
        iq.parse(element);
        // Stored as text such as "error:" followed by the condition's number, so a test can tell a
        // refusal from a returned value in the same table.
        answers.insert(id, QStringLiteral("error:%1").arg(int(iq.error().condition())));
    } else {
        RpcResponseIq response;
        response.parse(element);
        answers.insert(id, response.value());
    }
    return true;
}
