/*
 * Builds rules as variant maps keyed by the vocabulary constants. Box entries from mailbox() form
 * the list TwoMailboxes, redirectRecord() puts a box list into a rule, and twoNumbersRedirects()
 * returns six such rules in a fixed order that tests rely on.
 */
#pragma once
// Forwarding records as the phone system sends them, shared by the forwarding tests.

#include "RYPVocabulary.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

inline QVariantMap mailbox(const QString &id, const QString &name)
{
    return { { KVMailboxListEntryIdKey, id }, { KVMailboxListEntryNameKey, name } };
}

// Tests refer to these boxes by position: index 0 is MB-1, index 1 is MB-2.
inline const QVariantList TwoMailboxes = { mailbox(QStringLiteral("MB-1"), QStringLiteral("Main")),
    mailbox(QStringLiteral("MB-2"), QStringLiteral("Team")) };

// All eight keys are present even when a value is empty, so a test that needs a missing key has to
// remove it afterwards.
inline QVariantMap redirectRecord(const QString &type, const QString &number, bool enabled,
    const QString &destinationType, const QString &destination, const QVariant &timeout, const QVariantList &boxes)
{
    return { { KVRedirectSettingTypeKey, type }, { KVRedirectSettingCalledNumberKey, number },
        { KVRedirectSettingIsGroupCallKey, false }, { KVRedirectSettingIsEnabledKey, enabled },
        { KVRedirectSettingDestinationTypeKey, destinationType }, { KVRedirectSettingDestinationKey, destination },
        { KVRedirectSettingMailboxesKey, boxes }, { KVRedirectSettingTimeoutKey, timeout } };
}

// Two numbers with the three conditions each: +4930555010 has two boxes and its ALWAYS rule
// off, +4930555011 has no boxes and its BUSY rule off.
inline QVariantList twoNumbersRedirects()
{
    const QString a = QStringLiteral("+4930555010"), b = QStringLiteral("+4930555011");
    const QString phone = KVRedirectSettingDestinationTypePhonenumber, vm = KVRedirectSettingDestinationTypeVoicemail;
    // Rows 0 to 2 belong to the first number and 3 to 5 to the second, so changing the order
    // breaks tests that address rules by row. Row 2 carries time-out 45 and row 5 carries 33.
    return { redirectRecord(KVRedirectSettingTypeAlways, a, false, phone, QStringLiteral(""), 0, TwoMailboxes),
        redirectRecord(KVRedirectSettingTypeBusy, a, true, vm, QStringLiteral("MB-1"), 0, TwoMailboxes),
        redirectRecord(KVRedirectSettingTypeTimeout, a, true, vm, QStringLiteral("MB-2"), 45, TwoMailboxes),
        redirectRecord(KVRedirectSettingTypeAlways, b, true, phone, QStringLiteral("+4930777"), 0, {}),
        redirectRecord(KVRedirectSettingTypeBusy, b, false, phone, QStringLiteral("+4930778"), 0, {}),
        redirectRecord(KVRedirectSettingTypeTimeout, b, true, phone, QStringLiteral("+4930779"), 33, {}) };
}
