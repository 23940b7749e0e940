#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

#include <QXmppClient.h>
#include <QXmppClientExtension.h>

// A plain XMPP client speaking jabber:iq:rpc to the simulator: sends method calls and waits
// for their answers, records the notifications it receives and answers them with true.
class SimTestClient : public QXmppClientExtension {
    Q_OBJECT
public:
    struct Answer {
        bool arrived = false;
        bool iqError = false;
        bool fault = false;
        qint64 faultCode = 0;
        QVariant value;
    };
    struct Notification {
        QString method;
        QVariantList params;
    };

    explicit SimTestClient(QObject *owner = nullptr);
    ~SimTestClient() override;

    bool connectTo(quint16 port, const QString &domain, const QString &user, const QString &password,
        const QString &resource = QStringLiteral("TALIMORE_MacClient"));
    QString jid() const;
    QXmppClient *client() const { return m_client; }

    // Sends a call to the simulator's endpoint and waits for its answer (or the time-out).
    Answer call(const QString &method, const QVariantList &params = {}, bool withParams = true, int timeoutMs = 5000);

    // Sends a call without waiting; `from` overrides the sender address the stanza claims.
    QString post(const QString &method, const QVariantList &params, const QString &from = QString());
    bool answered(const QString &id) const { return m_answers.value(id).arrived; }

    // Waits until `count` notifications of `method` arrived; returns the last parameter of each.
    QList<QVariantMap> waitForNotifications(const QString &method, int count, int timeoutMs = 5000);
    QList<QVariantMap> notifications(const QString &method) const;

    bool handleStanza(const QDomElement &stanza) override;

private:
    QXmppClient *const m_client;
    QString m_domain;
    QHash<QString, Answer> m_answers;
    QList<Notification> m_notifications;
};
