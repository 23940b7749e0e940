/*
 * Maps the company directory's configuration to and from the program's settings store. The
 * defaults come from the struct's own initialisers, both when they are registered and when a key
 * is missing on loading. Loading and saving trim the text values, and the phone attributes travel
 * as one comma-separated string.
 */
#include "KVDirectorySettings.h"

#include "Settings.h"

// These strings are the names under which values are stored, so renaming one makes values saved
// under the old name unreachable.
const QString KVDirectorySettings::UriKey = QStringLiteral("CompanyDirectoryURI");
const QString KVDirectorySettings::BaseKey = QStringLiteral("CompanyDirectoryBaseDN");
const QString KVDirectorySettings::BindKey = QStringLiteral("CompanyDirectoryBindDN");
const QString KVDirectorySettings::SecurityKey = QStringLiteral("CompanyDirectoryStartTLS");
const QString KVDirectorySettings::CaFileKey = QStringLiteral("CompanyDirectoryCAFile");
const QString KVDirectorySettings::NameAttributeKey = QStringLiteral("CompanyDirectoryNameAttribute");
const QString KVDirectorySettings::CompanyAttributeKey = QStringLiteral("CompanyDirectoryCompanyAttribute");
const QString KVDirectorySettings::PhoneAttributesKey = QStringLiteral("CompanyDirectoryPhoneAttributes");
const QString KVDirectorySettings::KeyringAccount = QStringLiteral("CompanyDirectory");

QStringList KVDirectorySettings::defaultPhoneAttributes()
{
    return { QStringLiteral("telephoneNumber"), QStringLiteral("mobile"), QStringLiteral("homePhone"),
        QStringLiteral("facsimileTelephoneNumber") };
}

QVariantMap KVDirectorySettings::defaults()
{
    // A default-constructed object supplies the attribute names, so a changed initialiser in the
    // struct reaches the registered defaults too.
    const KVDirectorySettings d;
    return { { UriKey, QString() }, { BaseKey, QString() }, { BindKey, QString() }, { SecurityKey, true },
        { CaFileKey, QString() }, { NameAttributeKey, d.nameAttribute }, { CompanyAttributeKey, d.companyAttribute },
        { PhoneAttributesKey, d.phoneAttributes.join(QLatin1Char(',')) } };
}

KVDirectorySettings KVDirectorySettings::load(const Settings &settings)
{
    KVDirectorySettings s;
    // The fallback applies only when the key has no value at all. A stored empty string is a valid
    // QVariant and is taken as it is, so an emptied name attribute stays empty.
    auto text = [&settings](const QString &key, const QString &fallback) {
        const QVariant value = settings.value(key);
        return value.isValid() ? value.toString().trimmed() : fallback;
    };
    s.uri = text(UriKey, QString());
    s.baseDn = text(BaseKey, QString());
    s.bindDn = text(BindKey, QString());
    const QVariant startTls = settings.value(SecurityKey);
    // A missing value means StartTLS; only a stored value that converts to false turns it off.
    s.security = !startTls.isValid() || startTls.toBool() ? Security::StartTls : Security::None;
    s.caFile = text(CaFileKey, QString());
    s.nameAttribute = text(NameAttributeKey, s.nameAttribute);
    s.companyAttribute = text(CompanyAttributeKey, s.companyAttribute);
    // Blank parts are dropped, so " mobile, ,homePhone" gives mobile and homePhone. If nothing is
    // left, as with "" or " , ", the default list stays in place, unlike the single attribute
    // names above.
    QStringList phones;
    for (const QString &name : text(PhoneAttributesKey, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            phones.append(name.trimmed());
    if (!phones.isEmpty())
        s.phoneAttributes = phones;
    return s;
}

void KVDirectorySettings::save(Settings &settings) const
{
    settings.setValue(UriKey, uri.trimmed());
    settings.setValue(BaseKey, baseDn.trimmed());
    settings.setValue(BindKey, bindDn.trimmed());
    settings.setValue(SecurityKey, security == Security::StartTls);
    settings.setValue(CaFileKey, caFile.trimmed());
    settings.setValue(NameAttributeKey, nameAttribute.trimmed());
    settings.setValue(CompanyAttributeKey, companyAttribute.trimmed());
    // An attribute name must not contain a comma, because load() splits the string there.
    settings.setValue(PhoneAttributesKey, phoneAttributes.join(QLatin1Char(',')));
}

bool KVDirectorySettings::usesTls() const
{
    return security == Security::StartTls || uri.trimmed().startsWith(QLatin1String("ldaps:"), Qt::CaseInsensitive);
}

bool KVDirectorySettings::operator==(const KVDirectorySettings &o) const
{
    // Compares the texts exactly as held, so surrounding blanks, letter case and the order of the
    // phone attributes all make a difference.
    return uri == o.uri && baseDn == o.baseDn && bindDn == o.bindDn && security == o.security && caFile == o.caFile
        && nameAttribute == o.nameAttribute && companyAttribute == o.companyAttribute
        && phoneAttributes == o.phoneAttributes;
}
