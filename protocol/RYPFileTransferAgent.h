#pragma once

#include "RYPServerService.h"

// The file-transfer requests (service name: the empty string): announce a transfer, send
// numbered blocks with a digest each, finish with the digest of the whole file. The caller
// drives the sequence one request at a time; nothing is checked here, missing values travel
// as empty strings or empty data.
class RYPFileTransferAgent : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPFileTransferAgent(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override { return QString(QLatin1String("")); }

    // `fileSize` (bytes) travels as decimal text.
    Q_INVOKABLE bool initializeTransfer(const QString &transferName, const QString &fileName, const QString &mimeType,
        const QVariant &fileSize, const QString &digestName, QObject *delegate);
    Q_INVOKABLE bool sendBlock(const QString &slotId, qint64 blockNumber, const QByteArray &block,
        const QByteArray &blockDigest, QObject *delegate);
    Q_INVOKABLE bool finishTransfer(const QString &slotId, const QByteArray &fileDigest, QObject *delegate);

protected:
    const char *answerSelector(unsigned type) const override;
};
