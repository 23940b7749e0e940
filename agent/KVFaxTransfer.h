#pragma once

#include "KVDigestStream.h"

#include <QObject>
#include <QString>

#include <memory>

// The one fax document the agent is uploading: where it is, the slot the phone system gave
// it, and how far the block-by-block transfer has come.
class KVFaxTransfer : public QObject {
    Q_OBJECT
public:
    // Length of every block but the last.
    static constexpr qint64 BlockLength = 4000;

    static std::unique_ptr<KVFaxTransfer> faxTransfer();
    static std::unique_ptr<KVFaxTransfer> faxTransferWithId(const QString &faxId);

    QString faxId; // also the transfer name sent with the announcement
    QString slotID;
    QString faxFile; // full path
    QString faxFileName; // last path component of faxFile
    QString faxFileSize; // bytes, as decimal text
    quint64 blockNumber = 0; // the next block to send
    QString digestName; // "SHA" or "MD5"
    std::unique_ptr<KVDigestStream> digestStream; // open while blocks are being read
    bool finished = false; // the last block has been read
};
