#pragma once

// The protocol's vocabulary shared by every program: record keys and enumerated values as
// they travel on the wire, connection states and connection error numbers. Header-only so
// that the agent bridge can export the same names without linking the protocol library.

#include <QString>

// Record keys.
inline const QString KVCallStateIdKey = QStringLiteral("id");
inline const QString KVCallStateStateKey = QStringLiteral("state");
inline const QString KVCallStateTimestampKey = QStringLiteral("timestamp");
inline const QString KVCallStateCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVCallStateCallerNameKey = QStringLiteral("callerName");
inline const QString KVCallStateCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVCallStateCalledNameKey = QStringLiteral("calledName");
inline const QString KVFaxStateIdKey = QStringLiteral("id");
inline const QString KVFaxStateStateKey = QStringLiteral("state");
inline const QString KVFaxStateTimestampKey = QStringLiteral("timestamp");
inline const QString KVCallListEntryIdKey = QStringLiteral("id");
inline const QString KVCallListEntryCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVCallListEntryCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVCallListEntryCallDescriptionKey = QStringLiteral("callDescription");
inline const QString KVCallListEntryStartTimeKey = QStringLiteral("startTime");
inline const QString KVCallListEntryDurationKey = QStringLiteral("duration");
inline const QString KVCallListEntryDirectionKey = QStringLiteral("direction");
inline const QString KVCallListEntryResultKey = QStringLiteral("result");
inline const QString KVCallListEntryVoicemailIdKey = QStringLiteral("voicemailId");
inline const QString KVFaxListEntryIdKey = QStringLiteral("id");
inline const QString KVFaxListEntryCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVFaxListEntryCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVFaxListEntryCallDescriptionKey = QStringLiteral("callDescription");
inline const QString KVFaxListEntryFolderKey = QStringLiteral("folder");
inline const QString KVFaxListEntryReceptionTimeKey = QStringLiteral("receptionTime");
inline const QString KVFaxListEntryisPartialKey = QStringLiteral("isPartial");
inline const QString KVVoicemailListEntryIdKey = QStringLiteral("id");
inline const QString KVVoicemailListEntryMailboxIdKey = QStringLiteral("mailboxId");
inline const QString KVVoicemailListEntryMailboxNameKey = QStringLiteral("mailboxName");
inline const QString KVVoicemailListEntryFolderKey = QStringLiteral("folder");
inline const QString KVVoicemailListEntryCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVVoicemailListEntryCallerNumberKey = QStringLiteral("callerNumber");
inline const QString KVVoicemailListEntryCallDescriptionKey = QStringLiteral("callDescription");
inline const QString KVVoicemailListEntryStartTimeKey = QStringLiteral("startTime");
inline const QString KVVoicemailListEntryDurationKey = QStringLiteral("duration");
inline const QString KVMailboxListEntryIdKey = QStringLiteral("id");
inline const QString KVMailboxListEntryNameKey = QStringLiteral("name");
inline const QString KVRedirectSettingTypeKey = QStringLiteral("type");
inline const QString KVRedirectSettingCalledNumberKey = QStringLiteral("calledNumber");
inline const QString KVRedirectSettingIsGroupCallKey = QStringLiteral("isGroupCall");
inline const QString KVRedirectSettingIsEnabledKey = QStringLiteral("isEnabled");
inline const QString KVRedirectSettingDestinationTypeKey = QStringLiteral("destinationType");
inline const QString KVRedirectSettingDestinationKey = QStringLiteral("destination");
inline const QString KVRedirectSettingMailboxesKey = QStringLiteral("mailboxes");
inline const QString KVRedirectSettingTimeoutKey = QStringLiteral("timeout");

// Enumerated values.
inline const QString KVCallListEntryDirectionInbound = QStringLiteral("INBOUND");
inline const QString KVCallListEntryDirectionOutbound = QStringLiteral("OUTBOUND");
inline const QString KVCallListEntryResultAnswered = QStringLiteral("ANSWERED");
inline const QString KVCallListEntryResultMissed = QStringLiteral("MISSED");
inline const QString KVFaxListFolderNew = QStringLiteral("NEW");
inline const QString KVFaxListFolderOld = QStringLiteral("OLD");
inline const QString KVFaxListFolderPrivate = QStringLiteral("PRIVATE");
inline const QString KVFaxListFolderSent = QStringLiteral("SENT");
inline const QString KVVoicemailListFolderInbox = QStringLiteral("INBOX");
inline const QString KVVoicemailListFolderOld = QStringLiteral("OLD");
inline const QString KVVoicemailListFolderPrivate = QStringLiteral("PRIVATE");
inline const QString KVCallListEntryOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVCallListEntryOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVFaxListEntryOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVFaxListEntryOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVVoicemailListEntryOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVVoicemailListEntryOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVRedirectSettingOrderAscending = QStringLiteral("ASCENDING");
inline const QString KVRedirectSettingOrderDescending = QStringLiteral("DESCENDING");
inline const QString KVRedirectSettingTypeAlways = QStringLiteral("ALWAYS");
inline const QString KVRedirectSettingTypeBusy = QStringLiteral("BUSY");
inline const QString KVRedirectSettingTypeTimeout = QStringLiteral("TIMEOUT");
inline const QString KVRedirectSettingDestinationTypePhonenumber = QStringLiteral("PHONENUMBER");
inline const QString KVRedirectSettingDestinationTypeVoicemail = QStringLiteral("VOICEMAIL");
inline const QString KVDigestTypeSHA = QStringLiteral("SHA");
inline const QString KVDigestTypeMD5 = QStringLiteral("MD5");

// Call states ("REQUESTED" ... "HANGUP") and fax states ("WAITING" ... "FAILED") have no
// constants: receivers compare the strings.

// Login state of the server connection.
enum RYPConnectionState : unsigned {
    RYPConnectionStateDisconnected = 0,
    RYPConnectionStateAuthenticated = 1,
    RYPConnectionStateLoggedOut = 2,
    RYPConnectionStateLoggingIn = 3,
    RYPConnectionStateEstablished = 4,
    RYPConnectionStateLoggingOut = 5,
    RYPConnectionStateAuthenticationFailed = 6,
};

// Connection-level errors reported to the connection service's delegate.
enum RYPConnectionError : int {
    RYPConnectionErrorGeneric = 1,
    RYPConnectionErrorNetwork = 2,
};

// Domain of error objects built from error answers.
inline const QString RYPServerErrorDomain = QStringLiteral("ryp.v21.server");
