#pragma once

#include <QString>
#include <QVariantList>

#include <KContacts/Addressee>

class ZNTTelephoneNumbering;

// Name formatting and phone operations on address-book persons.
namespace ZNTPerson {

// Whether the name reads first name first; vCards carry no ordering, so the user's locale decides.
bool firstNameFirst(const KContacts::Addressee &person);
// A company card: KIND:org, or the "X-ABShowAs:COMPANY" property of exported cards.
bool showAsCompany(const KContacts::Addressee &person);
// First, middle, last name, suffix, title; the "untitled" text when all are absent.
QString fullNameStartingFirst(const KContacts::Addressee &person);
// The name shown for a caller.
QString displayName(const KContacts::Addressee &person);
// One map per phone number, in the card's order: "value", "label", "localizedLabel",
// "displayString" and, on the preferred number only, "primaryValue".
QVariantList phoneNumbers(const KContacts::Addressee &person);
// Stable label key of a phone number ("work", "home", "mobile", "main", "fax", "pager", "other").
QString phoneLabel(const KContacts::PhoneNumber &phone);
// The label of the person's first number with the same canonical form; empty when none.
QString phoneLabelForNumber(const KContacts::Addressee &person, const QString &number,
    const ZNTTelephoneNumbering &numbering, QString *localizedLabel = nullptr);

} // namespace ZNTPerson
