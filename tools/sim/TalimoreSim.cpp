/*
 * Runs a simulated phone system by wiring HTTP, control and XMPP parts around one shared model.
 * start() opens the HTTP and control listeners first, then either builds an embedded XMPP server
 * with its own password checker or takes the settings of an external one. In both cases a
 * QXmppClient carrying the endpoint extension then logs in like an ordinary client. That login
 * finishes later in the event loop: the first connection publishes the status and emits ready(),
 * while errors before it emit failed().
 */
#include "TalimoreSim.h"

#include "SOASLLogger.h"
#include "SimControlServer.h"
#include "SimEndpoint.h"
#include "SimHttpServer.h"
#include "SimModel.h"
#include "SimService.h"
#include "XmlStreamGuard.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslSocket>

#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppIncomingClient.h>
#include <QXmppPasswordChecker.h>
#include <QXmppServer.h>

namespace {
// An idle client stream is dropped after this long (clients ping more often).
constexpr int kInactivitySeconds = 120;
} // namespace

// Accounts of the embedded server: the configured users and the endpoint, whose password is
// made up at start and never leaves the process.
class SimPasswordChecker : public QXmppPasswordChecker {
public:
    SimPasswordChecker(const SimConfig &config, const QString &endpointPassword)
        : m_config(config)
        , m_endpointPassword(endpointPassword)
    {
    }
    // Tells QXmpp that getPassword() is implemented, so that it can check logins that need the
    // plain password.
    bool hasGetPassword() const override { return true; }

protected:
    // Answers by return code and fills password only on success. A foreign domain and an unknown
    // user get the same AuthorizationError.
    QXmppPasswordReply::Error getPassword(const QXmppPasswordRequest &request, QString &password) override
    {
        if (request.domain() != m_config.domain)
            return QXmppPasswordReply::AuthorizationError;
        // Tested before the configured accounts, so an account with the endpoint's name cannot
        // replace the generated password.
        if (request.username() == SimEndpoint::endpointUser()) {
            password = m_endpointPassword;
            return QXmppPasswordReply::NoError;
        }
        const SimAccount *account = m_config.account(request.username());
        if (!account)
            return QXmppPasswordReply::AuthorizationError;
        password = account->password;
        return QXmppPasswordReply::NoError;
    }

private:
    const SimConfig m_config;
    const QString m_endpointPassword;
};

// Members are built in the order the class declares them: the service needs the model and the HTTP
// server, and the control server needs the service. Keep that order when adding members.
TalimoreSim::TalimoreSim(const SimConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_model(std::make_unique<SimModel>(config, QDateTime::currentDateTimeUtc()))
    , m_http(new SimHttpServer(this))
    , m_service(new SimService(config, m_model.get(), m_http, this))
    , m_control(new SimControlServer(m_service, m_model.get(), this))
    , m_client(new QXmppClient(this))
{
}

// This body runs while m_model and m_passwords still exist; the QObject children are deleted
// later, by the base class. m_server is null with an external server.
TalimoreSim::~TalimoreSim()
{
    m_client->disconnectFromServer();
    if (m_server)
        m_server->close();
}

// Returns false and fills *error, which must not be null, when a listener or setting fails at
// once. True means only that the login has begun; its result comes through ready() or failed().
bool TalimoreSim::start(const Options &options, QString *error)
{
    m_options = options;
    if (!m_http->listen(options.httpPort)) {
        *error = QStringLiteral("cannot listen for HTTP on port %1").arg(options.httpPort);
        return false;
    }
    if (!options.noControl) {
        const QString path = options.controlPath.isEmpty() ? SimControlServer::defaultPath() : options.controlPath;
        if (!m_control->listen(path, error))
            return false;
    }

    QXmppConfiguration xmpp;
    xmpp.setUser(SimEndpoint::endpointUser());
    xmpp.setDomain(m_config.domain);
    xmpp.setResource(SimEndpoint::endpointResource());
    // Reconnecting means connected can fire more than once, which is why its handler below tests
    // m_ready.
    xmpp.setAutoReconnectionEnabled(true);
    if (options.serverHost.isEmpty()) {
        // Four 32-bit words are 16 random bytes, which toHex() turns into a 32-character password.
        quint32 secret[4];
        QRandomGenerator::system()->fillRange(secret);
        const QString endpointPassword
            = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(secret), sizeof secret).toHex());
        m_passwords = std::make_unique<SimPasswordChecker>(m_config, endpointPassword);
        m_server = new QXmppServer(this);
        m_server->setDomain(m_config.domain);
        m_server->setPasswordChecker(m_passwords.get());
        m_listener = new QXmppSslServer(this);
        connect(m_listener, &QXmppSslServer::newConnection, this, [this](QSslSocket *socket) {
            // The peer may have hung up before this slot runs; such a socket has no owner yet to
            // delete it.
            if (socket->state() != QAbstractSocket::ConnectedState) {
                delete socket;
                return;
            }
            // Answers go out at once: a phone system's short answers must not wait for the
            // client's delayed acknowledgement (Nagle's algorithm, about 40 ms on loopback).
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto *stream = new QXmppIncomingClient(socket, m_config.domain, m_server);
            stream->setInactivityTimeout(kInactivitySeconds);
            // The stream now owns the socket, so both go away together.
            socket->setParent(stream);
            // A client's over-deep or huge stanza would crash or swamp QXmpp's parser: the
            // guard closes that client's stream before the parser sees it.
            if (auto *guard = XmlStreamGuard::install(socket, stream, socket->peerAddress().toString()))
                connect(guard, &XmlStreamGuard::refused, this,
                    [](const QString &why) { SOASLLogger::shared()->error("talimore-sim: %@", why); });
            stream->setPasswordChecker(m_passwords.get());
            m_server->addIncomingClient(stream);
        });
        connect(m_server, &QXmppServer::clientDisconnected, m_service, &SimService::resourceGone);
        // Port 0 lets the system choose, so the client below takes the port from serverPort() and
        // not from the options.
        if (!m_listener->listen(QHostAddress::LocalHost, options.xmppPort)) {
            *error = QStringLiteral("cannot listen for XMPP on port %1: %2")
                         .arg(options.xmppPort)
                         .arg(m_listener->errorString());
            return false;
        }
        xmpp.setHost(QStringLiteral("127.0.0.1"));
        xmpp.setPort(m_listener->serverPort());
        xmpp.setPassword(endpointPassword);
        // This connection stays on loopback, and no certificate is set on the embedded server
        // here.
        xmpp.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    } else {
        // An external server cannot know a password generated here, so the configuration must
        // supply that of an existing account.
        if (m_config.endpointPassword.isEmpty()) {
            *error = QStringLiteral("the configuration has no endpoint-password for the external server");
            return false;
        }
        xmpp.setHost(options.serverHost);
        xmpp.setPort(options.serverPort);
        xmpp.setPassword(m_config.endpointPassword);
        xmpp.setIgnoreSslErrors(options.ignoreSslErrors);
    }

    // Has no parent because addExtension() makes the client its owner. It is added before
    // connecting so that it is in place for the first stanza.
    m_endpoint = new SimEndpoint(m_service, m_config.domain);
    m_client->addExtension(m_endpoint);
    connect(m_client, &QXmppClient::connected, this, [this] {
        if (!m_ready) {
            m_ready = true;
            // Set before ready() is emitted, so whoever reacts to the signal finds the status in
            // place.
            m_control->setStatus(QJsonObject { { QStringLiteral("xmpp"), int(xmppPort()) },
                { QStringLiteral("http"), int(httpPort()) }, { QStringLiteral("domain"), m_config.domain } });
            Q_EMIT ready();
        }
    });
    connect(m_client, &QXmppClient::disconnected, this,
        [] { SOASLLogger::shared()->notice("talimore-sim: endpoint disconnected"); });
    connect(m_client, &QXmppClient::error, this, [this](QXmppClient::Error e) {
        SOASLLogger::shared()->error("talimore-sim: endpoint connection error %d", int(e));
        // Once the endpoint has been ready, an error is only logged and reconnecting is left to
        // the client.
        if (!m_ready)
            Q_EMIT failed(QStringLiteral("the endpoint could not log in (error %1)").arg(int(e)));
    });
    m_client->connectToServer(xmpp);
    return true;
}

quint16 TalimoreSim::xmppPort() const { return m_listener ? m_listener->serverPort() : m_options.serverPort; }

quint16 TalimoreSim::httpPort() const { return m_http->port(); }

QString TalimoreSim::controlPath() const { return m_control->path(); }

QString TalimoreSim::statusLine() const
{
    // The last arg() call fills %3 and %4 in one pass, so a control path that itself contains "%4"
    // is left as it is.
    return QStringLiteral("talimore-sim: xmpp=%1 http=%2 ctl=%3 domain=%4")
        .arg(xmppPort())
        .arg(httpPort())
        .arg(controlPath().isEmpty() ? QStringLiteral("-") : controlPath(), m_config.domain);
}
