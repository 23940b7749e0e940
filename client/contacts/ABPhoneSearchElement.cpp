/*
 * Compares a searched phone number, normalised once at construction, with each number of a contact
 * normalised the same way; without a numbering the raw strings must be equal.
 */
#include "ABPhoneSearchElement.h"

#include "ZNTTelephoneNumbering.h"

ABPhoneSearchElement::ABPhoneSearchElement(const QString &phoneNumber, const ZNTTelephoneNumbering *numbering)
    : m_numbering(numbering)
    , m_canonical(numbering ? numbering->normalizeTelephoneNumber(phoneNumber) : phoneNumber)
{
}

bool ABPhoneSearchElement::matchesRecord(const KContacts::Addressee &person) const
{
    // An empty canonical form must not match, or unusable numbers would equal each other.
    if (m_canonical.isEmpty() || person.isEmpty()
        || person.kind().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0)
        return false;
    const auto phones = person.phoneNumbers();
    for (const auto &phone : phones) {
        const QString canonical = m_numbering ? m_numbering->normalizeTelephoneNumber(phone.number()) : phone.number();
        if (canonical == m_canonical)
            return true;
    }
    return false;
}
