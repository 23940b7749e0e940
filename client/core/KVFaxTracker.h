#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class KVFaxCall;
class KVPanelController;

// The faxes this client sent: from the request (a readable PDF) to the phone system's fax id,
// the upload of the document through the agent, and the final state with its message.
//
// Thread: main thread only.
class KVFaxTracker : public QObject {
    Q_OBJECT
public:
    // panels: not owned.
    explicit KVFaxTracker(KVPanelController *panels, QObject *parent = nullptr);

    QList<KVFaxCall *> faxes() const { return m_faxes; }

    // A record for a fax of the file to the number; null when the file cannot be read. The
    // requester (a KVAgentRequest, not owned) hears the accepted fax id.
    KVFaxCall *startFax(const QString &number, const QString &pdfPath, QObject *requester);
    // A fax whose request never went out: nothing will finish it.
    void forget(KVFaxCall *fax);

    // The phone system accepted the fax under this id: the requester hears it, the upload starts.
    void faxAccepted(QObject *service, const QVariant &faxId);
    // The agent's upload ended (status 0: done, 1: failed).
    void transferFinished(const QVariant &status, const QVariant &jobId);
    // A fax state ("id", "state"); a final one ends the record with its message.
    void faxStateReceived(const QVariantMap &state);

Q_SIGNALS:
    void faxesChanged();

private:
    KVFaxCall *faxWithId(const QString &id) const;

    KVPanelController *const m_panels;
    QList<KVFaxCall *> m_faxes;
};
