#pragma once

#include "RYPVocabulary.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

// The fax backend's link to one user's agent for one print job. It is the agent bridge's
// delegate and this process's root object toward the agent: it binds to the agent (having
// it started when needed), registers for fax-state notifications, announces the fax, has
// the agent upload the document once the phone system accepted it, and posts each state of
// its own fax as the local notification "KVFaxNotification" ("ReceivedStateKey" → number)
// on NotificationCenter::defaultCenter().
//
// Main thread only. Remote objects are ipc proxies owned by the bridge's connection.
class KVConnection : public QObject {
    Q_OBJECT
public:
    static constexpr const char *FaxNotification = "KVFaxNotification";
    static constexpr const char *ReceivedStateKey = "ReceivedStateKey";
    static inline const QString &FaxStateServiceName = RYPReceiveFaxStateMethod;
    // How often a waiting backend asks the agent for its login state.
    static constexpr int ConnectPollIntervalMs = 200;

    // initWithUserName: binds to the user's agent, or asks for it to be started.
    explicit KVConnection(const QString &userName, QObject *parent = nullptr);
    ~KVConnection() override;

    void connectToAgent();
    void disconnectFromAgent();
    // Turns the event loop until the agent's phone-system connection is established;
    // seconds, 0 for no limit.
    bool waitUntilConnect(int seconds);
    void sendFaxTo(const QString &number, const QString &title, const QString &filePath);
    // A fax handed to the phone system cannot be called back; the job waits for its end.
    void cancelFax() { }

    QString faxId() const { return m_faxId; }
    QString filePath() const { return m_filePath; }
    bool isBound() const { return m_server && m_client; }

    static QString uuid();

    // Called by the agent and the bridge.
    Q_INVOKABLE QString userName() const { return m_name; }
    Q_INVOKABLE bool ping() const { return true; }
    Q_INVOKABLE void agentIsReady();
    Q_INVOKABLE void agentTerminated();
    Q_INVOKABLE void agentDied();
    Q_INVOKABLE void receivedFaxState(const QVariant &faxState);
    // `faxId`: the accepted fax's id, or NO (or a fault) when the phone system refused it.
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *service, const QVariant &faxId);
    Q_INVOKABLE void rypServerFaxReceivedFaxState(QObject *service, const QVariant &faxState);
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *service, const QVariant &error);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *service, qint64 requestType);

Q_SIGNALS:
    // The agent went away while this job was bound to it.
    void agentLost();

private:
    void postState(int state);
    uint serverConnectionState();

    QString m_name;
    QPointer<QObject> m_server;
    QPointer<QObject> m_client;
    QString m_faxId;
    QString m_filePath;
    bool m_accepted = false; // the phone system answered the announcement with our fax id
    QObject *const m_invocation;
};
