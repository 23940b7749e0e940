/*
 * Gives names to the texts and numbers that the programs must agree on, from record fields and
 * their values to service names, method names and connection states. The texts are inline
 * constants, so a program has one object for each, however many sources include the header.
 * Several constants share one text on purpose of their record kind, so a text such as "id" or
 * "OLD" has a meaning only together with the record it stands in. The state lists are built from
 * the constants above them and must stay below these.
 */
#pragma once

// The protocol's vocabulary shared by every program: record keys and enumerated values as
// they travel on the wire, connection states and connection error numbers. Header-only so
// that the agent bridge can export the same names without linking the protocol library.

#include <QString>
#include <QStringList>

// Record keys.
inline const QString KVCallStateIdKey = QStringLiteral("id");
// Holds one of the texts in RYPCallStates, not its number.
inline const QString KVCallStateStateKey = QStringLiteral("state");
inline const QString KVCallStateTimestampKey = QStringLiteral("timestamp");
inline const QString KVCallStateCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVCallStateCallerNameKey = QStringLiteral("callerName");
inline const QString KVCallStateCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVCallStateCalledNameKey = QStringLiteral("calledName");
// The three fax-state keys have the same texts as their call-state counterparts, so the keys alone
// do not tell the two records apart. The method that carries the record does: receiveCallState or
// receiveFaxState.
inline const QString KVFaxStateIdKey = QStringLiteral("id");
// Takes its values from RYPFaxStates. "PROCEEDING" occurs among the call states too, so the text
// alone does not show which list applies.
inline const QString KVFaxStateStateKey = QStringLiteral("state");
inline const QString KVFaxStateTimestampKey = QStringLiteral("timestamp");
inline const QString KVCallListEntryIdKey = QStringLiteral("id");
inline const QString KVCallListEntryCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVCallListEntryCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVCallListEntryCallDescriptionKey = QStringLiteral("callDescription");
inline const QString KVCallListEntryStartTimeKey = QStringLiteral("startTime");
inline const QString KVCallListEntryDurationKey = QStringLiteral("duration");
// "INBOUND" or "OUTBOUND".
inline const QString KVCallListEntryDirectionKey = QStringLiteral("direction");
// "ANSWERED" or "MISSED".
inline const QString KVCallListEntryResultKey = QStringLiteral("result");
inline const QString KVCallListEntryVoicemailIdKey = QStringLiteral("voicemailId");
inline const QString KVFaxListEntryIdKey = QStringLiteral("id");
inline const QString KVFaxListEntryCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVFaxListEntryCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVFaxListEntryCallDescriptionKey = QStringLiteral("callDescription");
// One of the KVFaxListFolder texts; the voicemail list has a different set.
inline const QString KVFaxListEntryFolderKey = QStringLiteral("folder");
// Faxes carry "receptionTime" where calls and voicemails carry "startTime", so code shared by the
// three lists cannot read the time under one key.
inline const QString KVFaxListEntryReceptionTimeKey = QStringLiteral("receptionTime");
// The constant is spelled with a small "is", unlike its neighbours; the key in the record is
// "isPartial".
inline const QString KVFaxListEntryisPartialKey = QStringLiteral("isPartial");
inline const QString KVVoicemailListEntryIdKey = QStringLiteral("id");
// A voicemail names its mailbox with "mailboxId" and "mailboxName", because plain "id" is already
// the voicemail's own.
inline const QString KVVoicemailListEntryMailboxIdKey = QStringLiteral("mailboxId");
inline const QString KVVoicemailListEntryMailboxNameKey = QStringLiteral("mailboxName");
// One of the KVVoicemailListFolder texts.
inline const QString KVVoicemailListEntryFolderKey = QStringLiteral("folder");
inline const QString KVVoicemailListEntryCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVVoicemailListEntryCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVVoicemailListEntryCallDescriptionKey = QStringLiteral("callDescription");
inline const QString KVVoicemailListEntryStartTimeKey = QStringLiteral("startTime");
inline const QString KVVoicemailListEntryDurationKey = QStringLiteral("duration");
// In its own record a mailbox uses plain "id" and "name". Matching a voicemail to its mailbox
// therefore compares "mailboxId" of the one with "id" of the other.
inline const QString KVMailboxListEntryIdKey = QStringLiteral("id");
inline const QString KVMailboxListEntryNameKey = QStringLiteral("name");
// "ALWAYS", "BUSY" or "TIMEOUT".
inline const QString KVRedirectSettingTypeKey = QStringLiteral("type");
inline const QString KVRedirectSettingCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVRedirectSettingIsGroupCallKey = QStringLiteral("isGroupCall");
inline const QString KVRedirectSettingIsEnabledKey = QStringLiteral("isEnabled");
// "PHONENUMBER" or "VOICEMAIL".
inline const QString KVRedirectSettingDestinationTypeKey = QStringLiteral("destinationType");
inline const QString KVRedirectSettingDestinationKey = QStringLiteral("destination");
inline const QString KVRedirectSettingMailboxesKey = QStringLiteral("mailboxes");
// Not to be confused with the type value "TIMEOUT": this is a key in small letters, and QString
// comparison minds the case.
inline const QString KVRedirectSettingTimeoutKey = QStringLiteral("timeout");

// Enumerated values.
inline const QString KVCallListEntryDirectionInbound = QStringLiteral("INBOUND");
inline const QString KVCallListEntryDirectionOutbound = QStringLiteral("OUTBOUND");
inline const QString KVCallListEntryResultAnswered = QStringLiteral("ANSWERED");
inline const QString KVCallListEntryResultMissed = QStringLiteral("MISSED");
// Four folders for faxes. "OLD" and "PRIVATE" also name voicemail folders, while "NEW" and "SENT"
// exist for faxes only.
inline const QString KVFaxListFolderNew = QStringLiteral("NEW");
inline const QString KVFaxListFolderOld = QStringLiteral("OLD");
inline const QString KVFaxListFolderPrivate = QStringLiteral("PRIVATE");
// The same text as the fax state RYPFaxStateSent, but a value of "folder" rather than of "state".
inline const QString KVFaxListFolderSent = QStringLiteral("SENT");
// Voicemails have "INBOX" where faxes have "NEW", and there is no counterpart of "SENT"; a folder
// name cannot simply be carried from one list to the other.
inline const QString KVVoicemailListFolderInbox = QStringLiteral("INBOX");
inline const QString KVVoicemailListFolderOld = QStringLiteral("OLD");
inline const QString KVVoicemailListFolderPrivate = QStringLiteral("PRIVATE");
// The two order texts are the same for calls, faxes, voicemails and redirect settings. Each list
// has its own pair, so that one can change without touching the others.
inline const QString KVCallListEntryOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVCallListEntryOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVFaxListEntryOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVFaxListEntryOrderDescending = QStringLiteral("DESCENDING");
// Spellings for the order direction of a voicemail query. RYPServerVoicemailList sends that
// argument as given and turns only a missing one into an empty string.
inline const QString KVVoicemailListEntryOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVVoicemailListEntryOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVRedirectSettingOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVRedirectSettingOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVRedirectSettingTypeAlways = QStringLiteral("ALWAYS");
inline const QString KVRedirectSettingTypeBusy = QStringLiteral("BUSY");
inline const QString KVRedirectSettingTypeTimeout = QStringLiteral("TIMEOUT");
inline const QString KVRedirectSettingDestinationTypePhonenumber = QStringLiteral("PHONENUMBER");
inline const QString KVRedirectSettingDestinationTypeVoicemail = QStringLiteral("VOICEMAIL");
// Digest names are compared as text, so their case counts: "sha" does not equal "SHA".
inline const QString KVDigestTypeSHA = QStringLiteral("SHA");
inline const QString KVDigestTypeMD5 = QStringLiteral("MD5");

// Call states (field "state" of a call-state record), in the order the client numbers them 0 to 6.
inline const QString RYPCallStateRequested = QStringLiteral("REQUESTED");
inline const QString RYPCallStateProceeding = QStringLiteral("PROCEEDING");
inline const QString RYPCallStateIncoming = QStringLiteral("INCOMING");
inline const QString RYPCallStateRingback = QStringLiteral("RINGBACK");
inline const QString RYPCallStateRinging = QStringLiteral("RINGING");
inline const QString RYPCallStateConnected = QStringLiteral("CONNECTED");
inline const QString RYPCallStateHangup = QStringLiteral("HANGUP");
// The position in this list is the state's number: indexOf("RINGING") gives 4, and a text that is
// not listed gives -1. Inserting or moving an entry renumbers those after it, so a new state
// belongs at the end.
inline const QStringList RYPCallStates = { RYPCallStateRequested, RYPCallStateProceeding, RYPCallStateIncoming,
    RYPCallStateRingback, RYPCallStateRinging, RYPCallStateConnected, RYPCallStateHangup };

// Fax states (field "state" of a fax-state record), in the order the fax backend numbers them
// 0 to 8; any other text counts as "FAILED".
inline const QString RYPFaxStateWaiting = QStringLiteral("WAITING");
// A final state, although it comes second in the numbering; the number of a fax state says nothing
// about how far the fax has got.
inline const QString RYPFaxStateNoFile = QStringLiteral("NOFILE");
inline const QString RYPFaxStateProceeding = QStringLiteral("PROCEEDING");
inline const QString RYPFaxStateNoAnswer = QStringLiteral("NOANSWER");
inline const QString RYPFaxStateBusy = QStringLiteral("BUSY");
// With "WAITING" and "PROCEEDING", one of the three states that are not final.
inline const QString RYPFaxStateSending = QStringLiteral("SENDING");
inline const QString RYPFaxStateNoFax = QStringLiteral("NOFAX");
inline const QString RYPFaxStateSent = QStringLiteral("SENT");
// Also the state that stands in for unknown texts, so a reader has to map these itself: a plain
// indexOf() would give -1 and not 8.
inline const QString RYPFaxStateFailed = QStringLiteral("FAILED");
// Position is number here too: "WAITING" is 0, "SENT" 7 and "FAILED" 8. Positions 0, 2 and 5 are
// missing from RYPFinalFaxStates below; a new state must be added there as well if it ends a fax.
inline const QStringList RYPFaxStates = { RYPFaxStateWaiting, RYPFaxStateNoFile, RYPFaxStateProceeding,
    RYPFaxStateNoAnswer, RYPFaxStateBusy, RYPFaxStateSending, RYPFaxStateNoFax, RYPFaxStateSent, RYPFaxStateFailed };
// The states after which nothing more happens to a fax.
inline const QStringList RYPFinalFaxStates
    = { RYPFaxStateNoFile, RYPFaxStateNoAnswer, RYPFaxStateBusy, RYPFaxStateNoFax, RYPFaxStateSent, RYPFaxStateFailed };

// Services and their methods: every name that crosses the wire, written out once. The phone
// system offers the "ryp.v21.server" services; the client offers the "ryp.v21.client" ones.
inline const QString RYPServerConnectionService = QStringLiteral("ryp.v21.server.connection");
// A full method name is the service name, a dot and the operation. Both are written out, so a
// changed service name has to be changed in each of its methods.
inline const QString RYPLoginMethod = QStringLiteral("ryp.v21.server.connection.login");
inline const QString RYPProbeMethod = QStringLiteral("ryp.v21.server.connection.probe");
inline const QString RYPLogoutMethod = QStringLiteral("ryp.v21.server.connection.logout");
inline const QString RYPSetProvidedServicesMethod = QStringLiteral("ryp.v21.server.connection.setProvidedServices");

// This text is also the beginning of the call-list service's name. Code that sorts names by prefix
// has to include the dot after "call", or "callList" methods would match as well.
inline const QString RYPServerCallService = QStringLiteral("ryp.v21.server.communication.call");
inline const QString RYPGetPhoneIdsMethod = QStringLiteral("ryp.v21.server.communication.call.getPhoneIds");
inline const QString RYPGetCallIdsMethod = QStringLiteral("ryp.v21.server.communication.call.getCallIds");
inline const QString RYPGetCallStateMethod = QStringLiteral("ryp.v21.server.communication.call.getCallState");
// The calls "WithPhone" and "WithNumber" are separate methods, not one method with an optional
// argument; the voicemail service follows the same pattern.
inline const QString RYPPlaceCallWithPhoneMethod
    = QStringLiteral("ryp.v21.server.communication.call.placeCallWithPhone");
inline const QString RYPPlaceCallWithNumberMethod
    = QStringLiteral("ryp.v21.server.communication.call.placeCallWithNumber");
inline const QString RYPHangupCallMethod = QStringLiteral("ryp.v21.server.communication.call.hangupCall");

inline const QString RYPServerFaxService = QStringLiteral("ryp.v21.server.communication.fax");
inline const QString RYPGetFaxStateMethod = QStringLiteral("ryp.v21.server.communication.fax.getFaxState");
inline const QString RYPSendFaxMethod = QStringLiteral("ryp.v21.server.communication.fax.sendFax");

// These three methods have no constant for their service. Their prefix is
// "ryp.v21.server.filetransfer", without the "communication" part that the call, fax and list
// services have.
inline const QString RYPInitializeTransferMethod = QStringLiteral("ryp.v21.server.filetransfer.initializeTransfer");
inline const QString RYPSendBlockMethod = QStringLiteral("ryp.v21.server.filetransfer.sendBlock");
inline const QString RYPFinishTransferMethod = QStringLiteral("ryp.v21.server.filetransfer.finishTransfer");

inline const QString RYPServerCallListService = QStringLiteral("ryp.v21.server.communication.callList");
inline const QString RYPGetCallListMethod = QStringLiteral("ryp.v21.server.communication.callList.getCallList");
inline const QString RYPDeleteCallListEntryMethod
    = QStringLiteral("ryp.v21.server.communication.callList.deleteCallListEntry");

// Begins with the whole name of the fax service, as the call list does with the call service, so
// the two must be compared in full or up to the dot.
inline const QString RYPServerFaxListService = QStringLiteral("ryp.v21.server.communication.faxList");
inline const QString RYPGetFaxListMethod = QStringLiteral("ryp.v21.server.communication.faxList.getFaxList");
inline const QString RYPDeleteFaxListEntryMethod
    = QStringLiteral("ryp.v21.server.communication.faxList.deleteFaxListEntry");
inline const QString RYPMoveFaxListEntryMethod
    = QStringLiteral("ryp.v21.server.communication.faxList.moveFaxListEntry");
inline const QString RYPGetFaxFileUrlMethod = QStringLiteral("ryp.v21.server.communication.faxList.getFaxFileUrl");

// The value that RYPServerVoicemailList returns from providedService(); the nine methods below
// begin with it.
inline const QString RYPServerVoicemailListService = QStringLiteral("ryp.v21.server.communication.voicemailList");
// Takes eight positional parameters, in the order in which getVoicemailListStartBefore() packs
// them: upper and lower bound, mailbox, folder, order property, order direction, offset and limit.
inline const QString RYPGetVoicemailListMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.getVoicemailList");
inline const QString RYPDeleteVoicemailListEntryMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.deleteVoicemailListEntry");
inline const QString RYPMoveVoicemailListEntryMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.moveVoicemailListEntry");
inline const QString RYPGetVoicemailFileUrlMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.getVoicemailFileUrl");
inline const QString RYPCallVoicemailWithNumberMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.callVoicemailWithNumber");
inline const QString RYPCallVoicemailWithPhoneMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.callVoicemailWithPhone");
// Sent without parameters, unlike the other voicemail methods.
inline const QString RYPGetMailboxesMethod = QStringLiteral("ryp.v21.server.communication.voicemailList.getMailboxes");
inline const QString RYPCallMailboxWithNumberMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.callMailboxWithNumber");
// Its second parameter may be an empty text, while the "WithNumber" method above is sent only with
// a number.
inline const QString RYPCallMailboxWithPhoneMethod
    = QStringLiteral("ryp.v21.server.communication.voicemailList.callMailboxWithPhone");

inline const QString RYPServerRedirectService = QStringLiteral("ryp.v21.server.communication.redirect");
inline const QString RYPGetRedirectSettingsMethod
    = QStringLiteral("ryp.v21.server.communication.redirect.getRedirectSettings");
inline const QString RYPSetRedirectSettingsMethod
    = QStringLiteral("ryp.v21.server.communication.redirect.setRedirectSettings");
// Differs from the method before it by the final "s" alone, and is its prefix. Compare whole names
// here; a startsWith() test for the singular would match the plural too.
inline const QString RYPSetRedirectSettingMethod
    = QStringLiteral("ryp.v21.server.communication.redirect.setRedirectSetting");

// From here on the direction is reversed: the phone system calls and the client answers.
// XMPPConnection cuts an incoming method name at its last dot and looks up the client registered
// under the rest, so "ryp.v21.client.connection.reset" goes to the one registered as
// "ryp.v21.client.connection". These service names must therefore match the registration keys
// exactly. If no client is found, the caller gets a "feature not implemented" error.
inline const QString RYPClientConnectionService = QStringLiteral("ryp.v21.client.connection");
inline const QString RYPResetMethod = QStringLiteral("ryp.v21.client.connection.reset");
inline const QString RYPClientCallService = QStringLiteral("ryp.v21.client.communication.call");
// The cut at the last dot leaves "ryp.v21.client.communication.call", the service name above,
// however many dots come before it.
inline const QString RYPReceiveCallStateMethod = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
inline const QString RYPClientFaxService = QStringLiteral("ryp.v21.client.communication.fax");
inline const QString RYPReceiveFaxStateMethod = QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");

// The phone system's protocol endpoint ("talimore.xmpp.ryv@HOST/TALIMORE") and the XMPP
// client port that connections use unless told otherwise.
inline const QString RYPServerEndpointUser = QStringLiteral("talimore.xmpp.ryv");
// Requests are addressed to the peer's full address, resource included, whereas the sender check
// of incoming calls compares the bare address. With this endpoint as the peer, another resource of
// the same user would pass that check too.
inline const QString RYPServerEndpointResource = QStringLiteral("TALIMORE");
// The same 16-bit type that XMPPConnection::connectOnPort() takes, so no conversion is needed.
constexpr quint16 RYPDefaultXmppPort = 5222;

// Login state of the server connection.
enum RYPConnectionState : unsigned {
    // The numbers are written out so that reordering the entries cannot change them. Zero being
    // the disconnected state, a zero-initialised value reads as not connected.
    RYPConnectionStateDisconnected = 0,
    RYPConnectionStateAuthenticated = 1,
    RYPConnectionStateLoggedOut = 2,
    RYPConnectionStateLoggingIn = 3,
    // The numbers do not follow the course of a login, so test for single states and not for
    // ranges: "at least 4" would take in LoggingOut (5) and AuthenticationFailed (6) along with
    // Established.
    RYPConnectionStateEstablished = 4,
    RYPConnectionStateLoggingOut = 5,
    RYPConnectionStateAuthenticationFailed = 6,
};

// Connection-level errors reported to the connection service's delegate.
enum RYPConnectionError : int {
    // Counting starts at 1, so 0 is not the number of an error.
    RYPConnectionErrorGeneric = 1,
    RYPConnectionErrorNetwork = 2,
};

// Domain of error objects built from error answers.
inline const QString RYPServerErrorDomain = QStringLiteral("ryp.v21.server");
