#pragma once

#include "RYPServerService.h"

class QDateTime;

// "ryp.v21.server.communication.callList": pages of the call list and deletion of entries.
// Answers: rypServerCallListReceived<What>(service, answer, fault), one of them nil.
class RYPServerCallList : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerCallList(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override;

    // Missing bounds become today 23:59 / 00:00, a missing offset 0 and limit 100.
    Q_INVOKABLE bool getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &directionRestriction, const QString &resultRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate);
    Q_INVOKABLE bool deleteCallListEntry(const QString &callListEntryId, QObject *delegate);

protected:
    const char *answerSelector(unsigned type) const override;
    bool isExpectedAnswer(unsigned type, const QVariant &value) const override;
    bool answersWithFault() const override { return true; }
};
