/*
 * Turns the three steps of a file transfer into server method calls with positional parameters.
 * Each request passes a type number along with its delegate, and answerSelector maps the same
 * number to the name of a delegate method, so the two sides must be changed together.
 */
#include "RYPFileTransferAgent.h"

#include "RYPVocabulary.h"

RYPFileTransferAgent::RYPFileTransferAgent(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

bool RYPFileTransferAgent::initializeTransfer(const QString &transferName, const QString &fileName,
    const QString &mimeType, const QVariant &fileSize, const QString &digestName, QObject *delegate)
{
    // A size of 2048 becomes the text "2048"; an unset size becomes an empty string, so the
    // parameter keeps its place in the list.
    const QString size = fileSize.isValid() ? fileSize.toString() : QString();
    return callServerMethod(RYPInitializeTransferMethod,
        QVariantList {
            orEmpty(transferName), orEmpty(fileName), orEmpty(mimeType), orEmpty(size), orEmpty(digestName) },
        delegate, 1);
}

bool RYPFileTransferAgent::sendBlock(const QString &slotId, qint64 blockNumber, const QByteArray &block,
    const QByteArray &blockDigest, QObject *delegate)
{
    // The block number stays a number and the block and digest stay byte arrays; only the slot id
    // goes through orEmpty.
    return callServerMethod(
        RYPSendBlockMethod, QVariantList { orEmpty(slotId), blockNumber, block, blockDigest }, delegate, 2);
}

bool RYPFileTransferAgent::finishTransfer(const QString &slotId, const QByteArray &fileDigest, QObject *delegate)
{
    return callServerMethod(RYPFinishTransferMethod, QVariantList { orEmpty(slotId), fileDigest }, delegate, 3);
}

const char *RYPFileTransferAgent::answerSelector(unsigned type) const
{
    switch (type) {
    case 1:
        return "rypFileTransferAgentReceivedInitializeTransfer";
    case 2:
        return "rypFileTransferAgentReceivedSendBlock";
    case 3:
        return "rypFileTransferAgentReceivedFinishTransfer";
    // A type without a case has no answer method, so a new request needs its own number here.
    default:
        return nullptr;
    }
}
