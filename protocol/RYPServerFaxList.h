#pragma once

#include "RYPServerService.h"

class QDateTime;

// "ryp.v21.server.communication.faxList": pages of the fax list, deletion, moving between
// folders and the download address of a fax document. Answers carry (answer, fault).
class RYPServerFaxList : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerFaxList(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override;

    // Missing bounds become today 23:59 / 00:00, a missing offset 0 and limit 100.
    Q_INVOKABLE bool getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
        const QString &folderRestriction, const QString &orderProperty, const QString &orderDirection,
        const QVariant &countOffset, const QVariant &countLimit, QObject *delegate);
    Q_INVOKABLE bool deleteFaxListEntry(const QString &faxId, QObject *delegate);
    Q_INVOKABLE bool moveFaxListEntry(const QString &faxId, const QString &destinationFolder, QObject *delegate);
    Q_INVOKABLE bool getFaxFileUrl(const QString &faxId, QObject *delegate);

protected:
    const char *answerSelector(unsigned type) const override;
    bool isExpectedAnswer(unsigned type, const QVariant &value) const override;
    bool answersWithFault() const override { return true; }
};
