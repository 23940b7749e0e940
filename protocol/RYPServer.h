#pragma once

#include "XMPPConnection.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class QDateTime;
class RYPClient;
class RYPServerService;

// The server-service container: owns the XMPP connection and one instance of each server
// service, and is the object the agent offers to its clients. Every request operation of the
// services is offered here too and forwarded to each service that implements it (in the
// order of their names); the caller gets the last result, false when no service has it.
// Every transport event is forwarded to every service. Main thread only; the delegate is not
// owned.
class RYPServer : public QObject, public XMPPConnectionDelegate {
    Q_OBJECT
public:
    explicit RYPServer(QObject *delegate, QObject *parent = nullptr);
    // For tests: a transport made elsewhere (not owned).
    RYPServer(QObject *delegate, XMPPConnection *xmppConnection, QObject *parent = nullptr);
    ~RYPServer() override;

    // Creates the service from a meta-object of a class derived from RYPServerService with a
    // Q_INVOKABLE (QObject *delegate, XMPPConnection *) constructor; anything else is ignored.
    // A service with the name of an earlier one replaces it.
    void addServerClass(const QMetaObject *serverClass);
    template <typename T> void addServerClass() { addServerClass(&T::staticMetaObject); }
    Q_INVOKABLE RYPClient *createRypClient();

    Q_INVOKABLE RYPClient *rypClient() const { return m_rypClient; }
    QObject *delegate() const { return m_delegate; }
    XMPPConnection *xmppConnection() const { return m_xmppConnection; }
    RYPServerService *serviceNamed(const QString &name) const { return m_serverStore.value(name); }
    QStringList serviceNames() const { return m_serverStore.keys(); }

    // Performs the operation on every service that has it; the last result, or invalid.
    QVariant forward(const char *method, const QVariantList &args);

    Q_INVOKABLE uint connectionState();
    Q_INVOKABLE bool loginOnHost(const QString &host, int port, bool secure, bool autoReconnect,
        const QString &username, const QString &password, QObject *delegate);
    Q_INVOKABLE bool logoutWithDelegate(QObject *delegate, bool force);
    Q_INVOKABLE bool probeWithDelegate(QObject *delegate);
    Q_INVOKABLE bool setProvidedServices(const QVariant &providedServices, QObject *delegate);
    Q_INVOKABLE bool getPhoneIdsWithDelegate(QObject *delegate);
    Q_INVOKABLE bool getCallIdsWithDelegate(QObject *delegate);
    Q_INVOKABLE bool getCallState(const QString &callId, QObject *delegate);
    Q_INVOKABLE bool placeCallWithPhone(
        const QString &number, const QString &phoneID, const QString &callId, QObject *delegate);
    Q_INVOKABLE bool placeCallWithNumber(
        const QString &number, const QString &originatingNumber, const QString &callId, QObject *delegate);
    Q_INVOKABLE bool hangupCall(const QString &callId, QObject *delegate);
    Q_INVOKABLE bool getFaxState(const QString &faxId, QObject *delegate);
    Q_INVOKABLE bool sendFax(const QString &faxNumber, const QString &faxId, const QString &textFile,
        const QString &pdfFile, QObject *delegate);
    Q_INVOKABLE bool initializeTransfer(const QString &transferName, const QString &fileName, const QString &mimeType,
        const QVariant &fileSize, const QString &digestName, QObject *delegate);
    Q_INVOKABLE bool sendBlock(const QString &slotId, qint64 blockNumber, const QByteArray &block,
        const QByteArray &blockDigest, QObject *delegate);
    Q_INVOKABLE bool finishTransfer(const QString &slotId, const QByteArray &fileDigest, QObject *delegate);
    Q_INVOKABLE bool getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &directionRestriction, const QString &resultRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate);
    Q_INVOKABLE bool deleteCallListEntry(const QString &callListEntryId, QObject *delegate);
    Q_INVOKABLE bool getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
        const QString &folderRestriction, const QString &orderProperty, const QString &orderDirection,
        const QVariant &countOffset, const QVariant &countLimit, QObject *delegate);
    Q_INVOKABLE bool deleteFaxListEntry(const QString &faxId, QObject *delegate);
    Q_INVOKABLE bool moveFaxListEntry(const QString &faxId, const QString &destinationFolder, QObject *delegate);
    Q_INVOKABLE bool getFaxFileUrl(const QString &faxId, QObject *delegate);
    Q_INVOKABLE bool getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate);
    Q_INVOKABLE bool deleteVoicemailListEntry(const QString &voicemailId, QObject *delegate);
    Q_INVOKABLE bool moveVoicemailListEntry(
        const QString &voicemailId, const QString &destinationFolder, QObject *delegate);
    Q_INVOKABLE bool getVoicemailFileUrl(const QString &voicemailId, QObject *delegate);
    Q_INVOKABLE bool callVoicemailWithNumber(
        const QString &voicemailId, const QString &originatingNumber, QObject *delegate);
    Q_INVOKABLE bool callVoicemailWithPhone(const QString &voicemailId, const QString &phoneId, QObject *delegate);
    Q_INVOKABLE bool getMailboxesWithDelegate(QObject *delegate);
    Q_INVOKABLE bool callMailboxWithNumber(
        const QString &mailboxId, const QString &originatingNumber, QObject *delegate);
    Q_INVOKABLE bool callMailboxWithPhone(const QString &mailboxId, const QString &phoneId, QObject *delegate);
    Q_INVOKABLE bool getRedirectSettings(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte);
    Q_INVOKABLE bool getRedirectSettingsWithPlist(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte);
    Q_INVOKABLE bool setRedirectSettings(const QVariant &redirectSettings, QObject *delegte);
    Q_INVOKABLE bool setRedirectSettingsWithPlist(const QByteArray &redirectSettings, QObject *delegte);
    Q_INVOKABLE bool setRedirectSetting(const QVariant &redirectSetting, QObject *delegte);
    Q_INVOKABLE bool setRedirectSettingWithPlist(const QByteArray &redirectSetting, QObject *delegte);

    void xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params) override;

private:
    static QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }

    QPointer<QObject> m_delegate;
    XMPPConnection *m_xmppConnection = nullptr;
    bool m_ownsConnection = false;
    QMap<QString, RYPServerService *> m_serverStore;
    RYPClient *m_rypClient = nullptr;
};
