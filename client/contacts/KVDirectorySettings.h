#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class Settings;

// Where and how the company directory (LDAP) is asked. The password is not part of it: it
// lives in the keyring under KeyringAccount (service "Orvanti"), never in the settings file.
// An empty URI means "no company directory".
struct KVDirectorySettings {
    enum class Security { StartTls, None }; // ldaps:// always speaks TLS at once

    static const QString UriKey, BaseKey, BindKey, SecurityKey, CaFileKey, NameAttributeKey, CompanyAttributeKey,
        PhoneAttributesKey;
    static const QString KeyringAccount;

    QString uri; // ldap://host[:port] or ldaps://host[:port]
    QString baseDn;
    QString bindDn; // empty: anonymous
    Security security = Security::StartTls;
    QString caFile; // PEM file of the company's CA; empty: the system's trusted CAs
    QString nameAttribute = QStringLiteral("cn");
    QString companyAttribute = QStringLiteral("o");
    QStringList phoneAttributes = defaultPhoneAttributes();

    static QStringList defaultPhoneAttributes();
    // The registered defaults of the keys above (inetOrgPerson's attribute names).
    static QVariantMap defaults();
    static KVDirectorySettings load(const Settings &settings);
    void save(Settings &settings) const;

    bool isConfigured() const { return !uri.trimmed().isEmpty(); }
    bool usesTls() const;
    bool operator==(const KVDirectorySettings &other) const;
    bool operator!=(const KVDirectorySettings &other) const { return !(*this == other); }
};
