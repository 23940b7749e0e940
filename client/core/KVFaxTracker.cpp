/*
 * Keeps records of the faxes being sent and moves them along as reports come in. startFax creates
 * a record, faxAccepted finds it by the phone system's id and starts the upload, and
 * faxStateReceived ends it on a final state. transferFinished only shows a message and touches no
 * record. Reports whose id does not match exactly one record are dropped.
 */
#include "KVFaxTracker.h"

#include "KVAgentRequest.h"
#include "KVFaxCall.h"
#include "KVPanelController.h"
#include "RYVAgentBridge.h"
#include "SOASLLogger.h"

#include <QFileInfo>
#include <QUuid>

namespace {
// Together with SENT these are the final states; any other state leaves the record open.
const QStringList FailedFaxStates { QStringLiteral("NOFILE"), QStringLiteral("NOANSWER"), QStringLiteral("BUSY"),
    QStringLiteral("NOFAX"), QStringLiteral("FAILED") };
}

KVFaxTracker::KVFaxTracker(KVPanelController *panels, QObject *parent)
    : QObject(parent)
    , m_panels(panels)
{
}

KVFaxCall *KVFaxTracker::startFax(const QString &number, const QString &pdfPath, QObject *requester)
{
    // Checked before a record exists, so a folder or an unreadable path leaves the list unchanged
    // and emits no signal.
    const QFileInfo info(pdfPath);
    if (!info.isFile() || !info.isReadable()) {
        SOASLLogger::shared()->error("Error getting file attributes %@", pdfPath);
        return nullptr;
    }
    auto *fax = KVFaxCall::faxCallWithId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), this);
    fax->faxFileSize = QString::number(info.size());
    fax->faxFile = info.absoluteFilePath();
    fax->faxFileName = info.fileName();
    fax->faxNumber = number;
    fax->digestName = QStringLiteral("SHA");
    fax->requester = requester;
    m_faxes.append(fax);
    Q_EMIT faxesChanged();
    return fax;
}

void KVFaxTracker::forget(KVFaxCall *fax)
{
    // A record that is no longer listed is left alone, so a second call cannot schedule its
    // deletion twice. deleteLater keeps the pointer valid for callers further up the stack.
    if (!m_faxes.removeAll(fax))
        return;
    fax->deleteLater();
    Q_EMIT faxesChanged();
}

KVFaxCall *KVFaxTracker::faxWithId(const QString &id) const
{
    // Only an unambiguous id is ours to act on.
    KVFaxCall *match = nullptr;
    int matches = 0;
    for (KVFaxCall *fax : m_faxes) {
        if (fax->faxId == id) {
            match = fax;
            ++matches;
        }
    }
    return matches == 1 ? match : nullptr;
}

void KVFaxTracker::faxAccepted(QObject *service, const QVariant &faxId)
{
    const QString id = faxId.toString();
    KVFaxCall *fax = id.isEmpty() ? nullptr : faxWithId(id);
    if (!fax)
        return;
    if (auto *request = qobject_cast<KVAgentRequest *>(fax->requester.data()))
        request->rypServerFaxReceivedSendFax(service, id);
    // A refused upload is only logged; the record stays listed until a final state arrives or
    // forget is called.
    if (!RYVAgentBridge::sendFaxFile(fax->faxFile, id, fax->digestName))
        SOASLLogger::shared()->error("%s the agent refused the upload of %@", Q_FUNC_INFO, fax->faxFile);
}

void KVFaxTracker::transferFinished(const QVariant &status, const QVariant &jobId)
{
    SOASLLogger::shared()->debug(
        "%s status %@(%d) id %@(%d)", Q_FUNC_INFO, status, status.toInt(), jobId, jobId.toInt());
    switch (status.toInt()) {
    case 0:
        m_panels->showEventMessage(QStringLiteral("FaxSuccessfulEvent"), QStringLiteral("icon-meldung-fax-ok"));
        break;
    case 1:
        m_panels->showEventMessage(QStringLiteral("FaxUnsuccessfulEvent"), QStringLiteral("icon-meldung-fehler"));
        break;
    default:
        break;
    }
}

void KVFaxTracker::faxStateReceived(const QVariantMap &state)
{
    KVFaxCall *fax = faxWithId(state.value(QStringLiteral("id")).toString());
    if (!fax)
        return;
    const QString faxState = state.value(QStringLiteral("state")).toString();
    fax->faxState = faxState;
    if (faxState == QLatin1String("SENT")) {
        // The final false shows the message even when the user has switched this event off;
        // whether it closes by itself still follows the setting.
        m_panels->showEventMessage(
            QStringLiteral("FaxSuccessfulEvent"), QStringLiteral("icon-meldung-fax-ok"), QString(), {}, false);
    } else if (FailedFaxStates.contains(faxState)) {
        m_panels->showEventMessage(
            QStringLiteral("FaxUnsuccessfulEvent"), QStringLiteral("icon-meldung-fehler"), QString(), {}, false);
    } else {
        // An intermediate state is stored on the record, which stays in the list.
        return;
    }
    fax->finished = true;
    forget(fax);
}
