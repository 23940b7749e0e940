#pragma once

#include <QString>

#include <KContacts/Addressee>

class ZNTTelephoneNumbering;

// Search criterion: persons with a phone number of the same canonical form as the searched one.
// Holds the numbering (not owned) that defines the canonical form; it must outlive the element.
class ABPhoneSearchElement {
public:
    ABPhoneSearchElement(const QString &phoneNumber, const ZNTTelephoneNumbering *numbering);

    const ZNTTelephoneNumbering *numbering() const { return m_numbering; }
    QString canonicalNumber() const { return m_canonical; }
    // Cards of groups and empty cards never match.
    bool matchesRecord(const KContacts::Addressee &person) const;

private:
    const ZNTTelephoneNumbering *m_numbering;
    QString m_canonical;
};
