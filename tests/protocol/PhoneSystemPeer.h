#pragma once

// Test peers for the protocol's integration tests: an in-process XMPP server on a free
// loopback port, and the phone system's endpoint, a QXmppClient logged in as
// "talimore.xmpp.ryv@HOST/TALIMORE" that answers jabber:iq:rpc calls as scripted.

#include "RpcIq.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <QXmppClient.h>
#include <QXmppPasswordChecker.h>
#include <QXmppServer.h>

class TestXmppServer {
public:
    explicit TestXmppServer(const QMap<QString, QString> &accounts);
    ~TestXmppServer();
    // Listens on `port` (0: a free one) on 127.0.0.1.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }
    QString domain() const { return QStringLiteral("localhost"); }

private:
    class Checker : public QXmppPasswordChecker {
    public:
        QMap<QString, QString> accounts;
        bool hasGetPassword() const override { return true; }

    protected:
        QXmppPasswordReply::Error getPassword(const QXmppPasswordRequest &request, QString &password) override;
    };
    Checker m_checker;
    QXmppServer *m_server = nullptr;
    quint16 m_port = 0;
};

class PhoneSystemPeer : public QObject {
    Q_OBJECT
public:
    enum class Reply { Value, Fault, Error, Silence, Malformed }; // Malformed: an <i4> that is no number
    struct Behaviour {
        Reply reply = Reply::Value;
        QVariant value = true;
    };

    PhoneSystemPeer();
    ~PhoneSystemPeer() override;

    void connectTo(const QString &host, quint16 port, const QString &user, const QString &password,
        const QString &resource = QStringLiteral("TALIMORE"));
    bool isConnected() const { return m_client->isAuthenticated(); }
    QXmppClient *client() const { return m_client; }

    // How calls of a method are answered; unlisted methods are answered with true.
    QHash<QString, Behaviour> behaviours;
    QList<RpcCallIq> received;
    int receivedCount(const QString &method) const;
    RpcCallIq lastReceived(const QString &method) const;

    // Calls a method on the client; answers arrive in `answers` under the returned id, as the
    // value or as "error:<QXmppStanza::Error::Condition number>".
    QString callClient(const QString &to, const QString &method, const QVariantList &params);
    QHash<QString, QVariant> answers;

    bool handleStanza(const QDomElement &element);

private:
    QXmppClient *m_client;
    int m_nextId = 1;
};
