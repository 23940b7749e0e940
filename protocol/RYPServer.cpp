/*
 * Gathers the server services behind one object whose methods mirror theirs. Each public request
 * packs its arguments into a list and goes through forward, which calls the method by name on
 * whichever services have it; transport events go the other way, from the connection to every
 * service. The services in m_serverStore and the client container are owned here and share one
 * connection and one delegate. Services must be added before a request can reach them, since a
 * request that finds none returns false or 0.
 */
#include "RYPServer.h"

#include "Invoke.h"
#include "RYPClient.h"
#include "RYPServerService.h"
#include "SOASLLogger.h"

#include <QDateTime>

#include <exception>

// Obtains its own connection, with this object as the delegate from the start.
RYPServer::RYPServer(QObject *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_xmppConnection(XMPPConnection::connectionWithDelegate(this, this))
{
}

// Takes over a connection made elsewhere, replacing its current delegate. It must not be null,
// since it is used at once.
RYPServer::RYPServer(QObject *delegate, XMPPConnection *xmppConnection, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_xmppConnection(xmppConnection)
{
    m_xmppConnection->setDelegate(this);
}

RYPServer::~RYPServer()
{
    // The transport may outlive us (tests); it must not call into a dead container.
    if (m_xmppConnection && m_xmppConnection->delegate() == this)
        m_xmppConnection->setDelegate(nullptr);
    // Deleted by hand because createRypClient gives the client container no parent; the services
    // below have none either.
    delete m_rypClient;
    m_rypClient = nullptr;
    qDeleteAll(m_serverStore);
    m_serverStore.clear();
}

void RYPServer::addServerClass(const QMetaObject *serverClass)
{
    // Checked before creation, so that no constructor of an unrelated class runs.
    if (!serverClass || !serverClass->inherits(&RYPServerService::staticMetaObject))
        return;
    // newInstance finds only a Q_INVOKABLE constructor taking exactly these two pointer types, and
    // returns null when the class has none.
    QObject *created
        = serverClass->newInstance(Q_ARG(QObject *, m_delegate.data()), Q_ARG(XMPPConnection *, m_xmppConnection));
    auto *service = qobject_cast<RYPServerService *>(created);
    if (!service) {
        delete created;
        return;
    }
    // The store alone owns the service; a parent would be a second owner that could delete it as
    // well.
    service->setParent(nullptr);
    const QString name = service->providedService();
    // A second class with the same service name replaces the first. For a new name take returns
    // null, and deleting that does nothing.
    delete m_serverStore.take(name);
    m_serverStore.insert(name, service);
}

// Creates the client container on the first call and returns the same one afterwards; the caller
// must not delete it.
RYPClient *RYPServer::createRypClient()
{
    if (!m_rypClient) {
        m_rypClient = new RYPClient(m_delegate);
        m_xmppConnection->setClientDelegate(m_rypClient);
        // The container needs the connection before client services are added to it, so it is set
        // before the container is handed out.
        m_rypClient->setXmppConnection(m_xmppConnection);
    }
    return m_rypClient;
}

// Calls the named method on every service that has it and returns the last result. If two services
// return true and then false, the caller gets false; if the second throws instead, the earlier
// true stays. When none has the method the result is invalid, which toBool turns into false and
// toUInt into 0.
QVariant RYPServer::forward(const char *method, const QVariantList &args)
{
    QVariant result;
    // The guarded copy lets the loop go on when a call adds, replaces or deletes services.
    const QList<QPointer<RYPServerService>> services(m_serverStore.cbegin(), m_serverStore.cend());
    for (const QPointer<RYPServerService> &service : services) {
        if (!service || !ipc::respondsToLocal(service, method))
            continue;
        try {
            result = ipc::invokeLocal(service, method, args);
        } catch (const std::exception &e) {
            // A service that throws is logged and skipped, so the others still get the call.
            SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
        }
    }
    return result;
}

// Events are passed on unfiltered, so each service has to pick out what concerns it.
void RYPServer::xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params)
{
    // A delegate call inside one service may run a nested loop; services can go meanwhile.
    const QList<QPointer<RYPServerService>> services(m_serverStore.cbegin(), m_serverStore.cend());
    for (const QPointer<RYPServerService> &service : services) {
        if (service)
            service->xmppConnectionDidReceiveEvent(sender, event, params);
    }
}

// Without a service that has this method the state reads as 0.
uint RYPServer::connectionState() { return forward("connectionState", {}).toUInt(); }

// As in the methods below, the method name is plain text and the arguments are matched by
// position. A renamed or reordered service method still compiles here and shows only at run time,
// so both sides must change together.
bool RYPServer::loginOnHost(const QString &host, int port, bool secure, bool autoReconnect, const QString &username,
    const QString &password, QObject *delegate)
{
    return forward("loginOnHost",
        { QVariant(host), QVariant(port), QVariant(secure), QVariant(autoReconnect), QVariant(username),
            QVariant(password), object(delegate) })
        .toBool();
}

bool RYPServer::logoutWithDelegate(QObject *delegate, bool force)
{
    // The delegate comes first here, whereas the other requests put it last.
    return forward("logoutWithDelegate", { object(delegate), QVariant(force) }).toBool();
}

bool RYPServer::probeWithDelegate(QObject *delegate)
{
    return forward("probeWithDelegate", { object(delegate) }).toBool();
}

bool RYPServer::setProvidedServices(const QVariant &providedServices, QObject *delegate)
{
    // The services are already a QVariant and are passed on without another wrapping.
    return forward("setProvidedServices", { providedServices, object(delegate) }).toBool();
}

bool RYPServer::getPhoneIdsWithDelegate(QObject *delegate)
{
    return forward("getPhoneIdsWithDelegate", { object(delegate) }).toBool();
}

bool RYPServer::getCallIdsWithDelegate(QObject *delegate)
{
    return forward("getCallIdsWithDelegate", { object(delegate) }).toBool();
}

bool RYPServer::getCallState(const QString &callId, QObject *delegate)
{
    return forward("getCallState", { QVariant(callId), object(delegate) }).toBool();
}

// Has the same parameter types as placeCallWithNumber: only the method name tells whether the
// second text is a phone id or an originating number.
bool RYPServer::placeCallWithPhone(
    const QString &number, const QString &phoneID, const QString &callId, QObject *delegate)
{
    return forward("placeCallWithPhone", { QVariant(number), QVariant(phoneID), QVariant(callId), object(delegate) })
        .toBool();
}

bool RYPServer::placeCallWithNumber(
    const QString &number, const QString &originatingNumber, const QString &callId, QObject *delegate)
{
    return forward(
        "placeCallWithNumber", { QVariant(number), QVariant(originatingNumber), QVariant(callId), object(delegate) })
        .toBool();
}

bool RYPServer::hangupCall(const QString &callId, QObject *delegate)
{
    return forward("hangupCall", { QVariant(callId), object(delegate) }).toBool();
}

bool RYPServer::getFaxState(const QString &faxId, QObject *delegate)
{
    return forward("getFaxState", { QVariant(faxId), object(delegate) }).toBool();
}

bool RYPServer::sendFax(
    const QString &faxNumber, const QString &faxId, const QString &textFile, const QString &pdfFile, QObject *delegate)
{
    // Four texts in a row: exchanging the text and PDF file would not be noticed by the compiler.
    return forward(
        "sendFax", { QVariant(faxNumber), QVariant(faxId), QVariant(textFile), QVariant(pdfFile), object(delegate) })
        .toBool();
}

bool RYPServer::initializeTransfer(const QString &transferName, const QString &fileName, const QString &mimeType,
    const QVariant &fileSize, const QString &digestName, QObject *delegate)
{
    // Reaches RYPFileTransferAgent::initializeTransfer, which turns the size into text; here it
    // stays as the caller gave it, possibly unset.
    return forward("initializeTransfer",
        { QVariant(transferName), QVariant(fileName), QVariant(mimeType), fileSize, QVariant(digestName),
            object(delegate) })
        .toBool();
}

bool RYPServer::sendBlock(const QString &slotId, qint64 blockNumber, const QByteArray &block,
    const QByteArray &blockDigest, QObject *delegate)
{
    // The block number is wrapped as the 64-bit integer that RYPFileTransferAgent::sendBlock
    // declares.
    return forward("sendBlock",
        { QVariant(slotId), QVariant(blockNumber), QVariant(block), QVariant(blockDigest), object(delegate) })
        .toBool();
}

bool RYPServer::finishTransfer(const QString &slotId, const QByteArray &fileDigest, QObject *delegate)
{
    return forward("finishTransfer", { QVariant(slotId), QVariant(fileDigest), object(delegate) }).toBool();
}

// The upper time bound comes before the lower one, and both have the same type, so swapped dates
// go unnoticed. Offset and limit are QVariants, which lets a caller leave them unset, something a
// plain int could not express.
bool RYPServer::getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
    const QString &directionRestriction, const QString &resultRestriction, const QString &orderProperty,
    const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    return forward("getCallListStartBefore",
        { QVariant(startBefore), QVariant(startAfter), QVariant(directionRestriction), QVariant(resultRestriction),
            QVariant(orderProperty), QVariant(orderDirection), countOffset, countLimit, object(delegate) })
        .toBool();
}

bool RYPServer::deleteCallListEntry(const QString &callListEntryId, QObject *delegate)
{
    return forward("deleteCallListEntry", { QVariant(callListEntryId), object(delegate) }).toBool();
}

bool RYPServer::getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
    const QString &folderRestriction, const QString &orderProperty, const QString &orderDirection,
    const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    // One argument shorter than the call list request: a single folder restriction takes the place
    // of the direction and result restrictions.
    return forward("getFaxListReceivedBefore",
        { QVariant(receivedBefore), QVariant(receivedAfter), QVariant(folderRestriction), QVariant(orderProperty),
            QVariant(orderDirection), countOffset, countLimit, object(delegate) })
        .toBool();
}

bool RYPServer::deleteFaxListEntry(const QString &faxId, QObject *delegate)
{
    return forward("deleteFaxListEntry", { QVariant(faxId), object(delegate) }).toBool();
}

bool RYPServer::moveFaxListEntry(const QString &faxId, const QString &destinationFolder, QObject *delegate)
{
    // The entry id comes first and the destination second; both are texts.
    return forward("moveFaxListEntry", { QVariant(faxId), QVariant(destinationFolder), object(delegate) }).toBool();
}

bool RYPServer::getFaxFileUrl(const QString &faxId, QObject *delegate)
{
    return forward("getFaxFileUrl", { QVariant(faxId), object(delegate) }).toBool();
}

bool RYPServer::getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
    const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
    const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    // The mailbox restriction precedes the folder restriction, giving nine arguments with the
    // delegate.
    return forward("getVoicemailListStartBefore",
        { QVariant(startBefore), QVariant(startAfter), QVariant(mailboxRestriction), QVariant(folderRestriction),
            QVariant(orderProperty), QVariant(orderDirection), countOffset, countLimit, object(delegate) })
        .toBool();
}

bool RYPServer::deleteVoicemailListEntry(const QString &voicemailId, QObject *delegate)
{
    return forward("deleteVoicemailListEntry", { QVariant(voicemailId), object(delegate) }).toBool();
}

bool RYPServer::moveVoicemailListEntry(const QString &voicemailId, const QString &destinationFolder, QObject *delegate)
{
    return forward("moveVoicemailListEntry", { QVariant(voicemailId), QVariant(destinationFolder), object(delegate) })
        .toBool();
}

bool RYPServer::getVoicemailFileUrl(const QString &voicemailId, QObject *delegate)
{
    return forward("getVoicemailFileUrl", { QVariant(voicemailId), object(delegate) }).toBool();
}

bool RYPServer::callVoicemailWithNumber(const QString &voicemailId, const QString &originatingNumber, QObject *delegate)
{
    // The voicemail is named by its id and the second text is an originating number;
    // callVoicemailWithPhone takes a phone id in that place.
    return forward("callVoicemailWithNumber", { QVariant(voicemailId), QVariant(originatingNumber), object(delegate) })
        .toBool();
}

bool RYPServer::callVoicemailWithPhone(const QString &voicemailId, const QString &phoneId, QObject *delegate)
{
    return forward("callVoicemailWithPhone", { QVariant(voicemailId), QVariant(phoneId), object(delegate) }).toBool();
}

bool RYPServer::getMailboxesWithDelegate(QObject *delegate)
{
    return forward("getMailboxesWithDelegate", { object(delegate) }).toBool();
}

bool RYPServer::callMailboxWithNumber(const QString &mailboxId, const QString &originatingNumber, QObject *delegate)
{
    // Follows the same pattern as the voicemail calls, with a mailbox id in first place.
    return forward("callMailboxWithNumber", { QVariant(mailboxId), QVariant(originatingNumber), object(delegate) })
        .toBool();
}

bool RYPServer::callMailboxWithPhone(const QString &mailboxId, const QString &phoneId, QObject *delegate)
{
    return forward("callMailboxWithPhone", { QVariant(mailboxId), QVariant(phoneId), object(delegate) }).toBool();
}

bool RYPServer::getRedirectSettings(
    const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
{
    return forward("getRedirectSettings",
        { QVariant(restriction), QVariant(orderProperty), QVariant(orderDirection), object(delegte) })
        .toBool();
}

// Takes the same arguments as getRedirectSettings, so the method name alone selects this variant.
bool RYPServer::getRedirectSettingsWithPlist(
    const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
{
    return forward("getRedirectSettingsWithPlist",
        { QVariant(restriction), QVariant(orderProperty), QVariant(orderDirection), object(delegte) })
        .toBool();
}

bool RYPServer::setRedirectSettings(const QVariant &redirectSettings, QObject *delegte)
{
    // Passes the settings in whatever type the QVariant holds; nothing is checked or converted on
    // the way.
    return forward("setRedirectSettings", { redirectSettings, object(delegte) }).toBool();
}

bool RYPServer::setRedirectSettingsWithPlist(const QByteArray &redirectSettings, QObject *delegte)
{
    // The byte array is wrapped as it is and not parsed here.
    return forward("setRedirectSettingsWithPlist", { QVariant(redirectSettings), object(delegte) }).toBool();
}

bool RYPServer::setRedirectSetting(const QVariant &redirectSetting, QObject *delegte)
{
    // The singular form is a separate service method, one letter away from setRedirectSettings,
    // and a mix-up would still compile.
    return forward("setRedirectSetting", { redirectSetting, object(delegte) }).toBool();
}

bool RYPServer::setRedirectSettingWithPlist(const QByteArray &redirectSetting, QObject *delegte)
{
    // As with the other requests, false can also mean that no service has this method or that the
    // call threw; only the latter is logged here.
    return forward("setRedirectSettingWithPlist", { QVariant(redirectSetting), object(delegte) }).toBool();
}
