#pragma once

#include "KVListKind.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One stored entry of a server list. The shared attributes come first; the others belong to
// one list each (the comment names it) and stay empty for the others.
struct KVListEntry {
    KVListKind kind = KVListKind::Call;
    QString id;
    QDateTime time; // UTC: call start, recording start or fax reception
    QString callerNumber;
    QString calledNumber;
    QString callDescription;
    QDateTime fetchDate; // UTC: when the entry entered the store
    bool unread = true;
    bool isResolved = false;
    QString addressBookURI;
    qint64 duration = 0; // call, voicemail: seconds
    QString direction; // call: "INBOUND" or "OUTBOUND"
    QString result; // call: "ANSWERED" or "MISSED"
    QString voicemailId; // call
    QString mailboxId; // voicemail
    QString mailboxName; // voicemail
    QString folder; // voicemail: "INBOX", "OLD", "PRIVATE"; fax: "NEW", "OLD", "PRIVATE", "SENT"
    bool isPartial = false; // fax
    QString fileName; // voicemail, fax: the downloaded file inside the list's folder; empty until fetched
    QString url; // voicemail, fax: a download location stored with the entry

    // Call list: the other party (caller when inbound, else called); voicemail: the caller;
    // fax: displayNumber().
    QString phoneNumber() const;
    // Call list: the user's own line (called when inbound, else caller).
    QString incomingLine() const;
    // Fax: the called number of a sent fax, else the caller.
    QString displayNumber() const;
    // Resource name of the state image ("missedIncomingCall.png", "icon_faxliste", ...).
    QString stateImage() const;
    // Fax: the localized "NO" for a partial document, the localized "YES" for a complete one.
    QString isPartialText() const;
    // The localized title of a voicemail or fax folder ("NewVoice", "SentFax", ...); an unknown
    // folder is shown by its server name.
    static QString folderTitle(KVListKind kind, const QString &folder);
    // The text shown as the description; an unread entry shows it bold (displayCallDescriptionBold).
    QString displayCallDescription() const { return callDescription; }
    bool displayCallDescriptionBold() const { return unread; }

    // Builds an entry from one record of a list answer, reading values leniently where their
    // meaning is clear (a number in text, a number where text belongs, a date in ISO 8601 text).
    // A record that is not a dictionary, has no id or no readable time is refused: false, with
    // the reason in *why. A value that cannot be read is left empty and the entry is kept: true,
    // with what was left out in *why (empty when everything was read). fetchDate is left for
    // the store to set.
    static bool fromAnswer(KVListKind kind, const QVariant &record, KVListEntry *entry, QString *why);
    // The id of a record of a list answer (text or integer), empty when it has none; a refused
    // record can still name the stored entry it stands for.
    static QString idOf(const QVariant &record);
};

// A fetch-window record: CallListRequest, VoicemailListRequest or FaxListRequest.
struct KVListRequest {
    enum Role { Initial = 0, Base = 1, FollowUp = 2 };
    qint64 rowId = 0; // 0 until stored
    int requestId = Initial;
    qint64 requestLimit = 0;
    qint64 requestResult = -1;
    QString orderDirection;
    QDateTime before; // startBefore / receivedBefore
    QDateTime after; // startAfter / receivedAfter
    bool fetchMore = false; // in memory only, never stored
};
