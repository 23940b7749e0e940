/*
 * Declares the voicemail list service: request methods that return at once with whether the
 * request was sent, and the overrides through which the base class routes the answers. Each
 * request names its own delegate, which is separate from the one given to the constructor.
 */
#pragma once

#include "RYPServerService.h"

// The name is enough here, since the dates are passed by reference; the source file includes the
// full type.
class QDateTime;

// "ryp.v21.server.communication.voicemailList": pages of the voicemail list, deletion,
// moving, recording addresses, mailboxes and call-backs that play a voicemail or a mailbox.
// Answers carry (answer, fault).
class RYPServerVoicemailList : public RYPServerService {
    Q_OBJECT
public:
    Q_INVOKABLE RYPServerVoicemailList(QObject *delegate, XMPPConnection *xmppConnection);
    QString providedService() const override;

    // Missing bounds become today 23:59 / 00:00, a missing offset 0 and limit 100.
    Q_INVOKABLE bool getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
        const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
        const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate);
    Q_INVOKABLE bool deleteVoicemailListEntry(const QString &voicemailId, QObject *delegate);
    Q_INVOKABLE bool moveVoicemailListEntry(
        const QString &voicemailId, const QString &destinationFolder, QObject *delegate);
    Q_INVOKABLE bool getVoicemailFileUrl(const QString &voicemailId, QObject *delegate);
    Q_INVOKABLE bool callVoicemailWithNumber(
        const QString &voicemailId, const QString &originatingNumber, QObject *delegate);
    // phoneId may be empty, voicemailId and delegate may not.
    Q_INVOKABLE bool callVoicemailWithPhone(const QString &voicemailId, const QString &phoneId, QObject *delegate);
    // Needs no mailbox or filter; the answer must be a list.
    Q_INVOKABLE bool getMailboxesWithDelegate(QObject *delegate);
    Q_INVOKABLE bool callMailboxWithNumber(
        const QString &mailboxId, const QString &originatingNumber, QObject *delegate);
    Q_INVOKABLE bool callMailboxWithPhone(const QString &mailboxId, const QString &phoneId, QObject *delegate);

protected:
    const char *answerSelector(unsigned type) const override;
    bool isExpectedAnswer(unsigned type, const QVariant &value) const override;
    // Makes the base class use the two-argument form, so each delegate operation named by
    // answerSelector() must accept a fault beside the answer.
    bool answersWithFault() const override { return true; }
};
