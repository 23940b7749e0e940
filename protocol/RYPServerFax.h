#pragma once

#include "RYPServerService.h"

// "ryp.v21.server.communication.fax": announces a fax and queries fax states. The file
// names given with sendFax are kept for the caller, not sent.
class RYPServerFax : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerFax(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override;

    Q_INVOKABLE bool getFaxState(const QString &faxId, QObject *delegate);
    Q_INVOKABLE bool sendFax(const QString &faxNumber, const QString &faxId, const QString &textFile,
        const QString &pdfFile, QObject *delegate);

    QString textFile() const { return m_textFile; }
    QString pdfFile() const { return m_pdfFile; }

protected:
    const char *answerSelector(unsigned type) const override;
    bool isExpectedAnswer(unsigned type, const QVariant &value) const override;

private:
    QString m_textFile;
    QString m_pdfFile;
};
