#pragma once

#include <QHash>

#include <QXmppClientExtension.h>

class SimService;

// The phone system's protocol endpoint ("talimore.xmpp.ryv@HOST/TALIMORE") as an extension
// of the XMPP client that is logged in under that address. Takes jabber:iq:rpc calls, hands
// them to the service with the sender the XMPP server vouched for, answers them, and sends
// the service's notifications to client resources.
class SimEndpoint : public QXmppClientExtension {
    Q_OBJECT
public:
    SimEndpoint(SimService *service, const QString &domain);

    bool handleStanza(const QDomElement &stanza) override;

    // The endpoint's own address: user "talimore.xmpp.ryv", resource "TALIMORE".
    static QString endpointUser();
    static QString endpointResource();

private:
    void sendNotification(const QString &jid, const QString &method, const QVariantList &params);

    SimService *const m_service;
    const QString m_domain;
    QHash<QString, QString> m_sent; // our notifications whose answers are still to come: id to JID
};
