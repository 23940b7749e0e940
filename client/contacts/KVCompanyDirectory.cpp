#include "KVCompanyDirectory.h"

#include "KVDirectoryFilter.h"
#include "KVLdapQuery.h"
#include "KVModules.h"
#include "SOASLLogger.h"

#include <KContacts/PhoneNumber>

namespace {

KVDirectoryAnswer failed(KVDirectoryFailure failure, const QString &detail)
{
    KVDirectoryAnswer answer;
    answer.failure = failure;
    answer.detail = detail;
    return answer;
}

// One question, asked through the module "orvanti-ldap" (libldap and its TLS and SASL
// libraries are loaded with the first question, not at the client's start).
KVDirectoryAnswer runQuery(const KVDirectorySettings &settings, const QString &password, const QByteArray &base,
    bool wholeTree, const QByteArray &filter, int sizeLimit)
{
    QString problem;
    auto run = reinterpret_cast<KVRunLdapQuery>(KVModules::resolve("orvanti-ldap", KVRunLdapQuerySymbol, &problem));
    if (!run)
        return failed(KVDirectoryFailure::Other, problem);
    KVDirectoryAnswer answer;
    run(settings, password, base, wholeTree, filter, sizeLimit, &answer);
    return answer;
}

} // namespace

KContacts::Addressee KVDirectoryEntry::toAddressee() const
{
    KContacts::Addressee person;
    person.setUid(QStringLiteral("ldap:") + dn);
    // The suggestions and panels show name parts; the directory has one name attribute.
    person.setNameFromString(name);
    person.setFormattedName(name);
    person.setOrganization(company);
    for (const auto &phone : phones) {
        KContacts::PhoneNumber::Type type = KContacts::PhoneNumber::Work;
        if (phone.first.compare(QLatin1String("mobile"), Qt::CaseInsensitive) == 0)
            type = KContacts::PhoneNumber::Cell;
        else if (phone.first.compare(QLatin1String("homePhone"), Qt::CaseInsensitive) == 0)
            type = KContacts::PhoneNumber::Home;
        else if (phone.first.compare(QLatin1String("facsimileTelephoneNumber"), Qt::CaseInsensitive) == 0)
            type = KContacts::PhoneNumber::Fax | KContacts::PhoneNumber::Work;
        person.insertPhoneNumber(KContacts::PhoneNumber(phone.second, type));
    }
    return person;
}

KVCompanyDirectory::KVCompanyDirectory(QObject *parent)
    : QObject(parent)
{
}

KVCompanyDirectory::~KVCompanyDirectory() = default;

void KVCompanyDirectory::setConfiguration(const KVDirectorySettings &settings, const QString &password)
{
    QMutexLocker lock(&m_mutex);
    m_settings = settings;
    m_password = password;
    m_failing = false;
}

KVDirectorySettings KVCompanyDirectory::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

bool KVCompanyDirectory::isConfigured() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.isConfigured();
}

KVDirectoryAnswer KVCompanyDirectory::findNumbers(const QStringList &numberForms)
{
    KVDirectorySettings settings;
    {
        QMutexLocker lock(&m_mutex);
        settings = m_settings;
    }
    const QByteArray filter = KVDirectoryFilter::numberFilter(settings.phoneAttributes, numberForms);
    return filter.isEmpty() ? KVDirectoryAnswer() : ask(filter);
}

KVDirectoryAnswer KVCompanyDirectory::findPrefix(const QString &typed)
{
    KVDirectorySettings settings;
    {
        QMutexLocker lock(&m_mutex);
        settings = m_settings;
    }
    const QByteArray filter = KVDirectoryFilter::prefixFilter(
        settings.nameAttribute, settings.companyAttribute, settings.phoneAttributes, typed);
    return filter.isEmpty() ? KVDirectoryAnswer() : ask(filter);
}

KVDirectoryAnswer KVCompanyDirectory::ask(const QByteArray &filter)
{
    KVDirectorySettings settings;
    QString password;
    {
        QMutexLocker lock(&m_mutex);
        settings = m_settings;
        password = m_password;
    }
    if (!settings.isConfigured())
        return failed(KVDirectoryFailure::NotConfigured, QString());
    const KVDirectoryAnswer answer = runQuery(settings, password, settings.baseDn.toUtf8(), true, filter, SizeLimit);
    noteOutcome(answer, settings.uri);
    return answer;
}

void KVCompanyDirectory::noteOutcome(const KVDirectoryAnswer &answer, const QString &uri)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        if (uri != m_settings.uri)
            return; // asked with values that were replaced meanwhile
        const bool failing = !answer.ok();
        changed = failing != m_failing;
        m_failing = failing;
    }
    if (!changed)
        return;
    if (answer.ok()) {
        SOASLLogger::shared()->notice("Company directory %@ answers again", uri);
        Q_EMIT problemChanged(QString());
    } else {
        SOASLLogger::shared()->error("Company directory %@: %@", uri, answer.detail);
        Q_EMIT problemChanged(describe(answer.failure, uri));
    }
}

KVDirectoryAnswer KVCompanyDirectory::testConnection(const KVDirectorySettings &settings, const QString &password)
{
    return runQuery(settings, password, settings.baseDn.trimmed().toUtf8(), false, "(objectClass=*)", 1);
}

QString KVCompanyDirectory::describe(KVDirectoryFailure failure, const QString &uri)
{
    switch (failure) {
    case KVDirectoryFailure::None:
        //% "The company directory %1 answers; the base DN was found."
        return qtTrId("DirectoryOk").arg(uri);
    case KVDirectoryFailure::NotConfigured:
        //% "No company directory is set."
        return qtTrId("DirectoryNotConfigured");
    case KVDirectoryFailure::BadUri:
        //% "\"%1\" is not a directory address (ldap://host or ldaps://host)."
        return qtTrId("DirectoryBadUri").arg(uri);
    case KVDirectoryFailure::Unreachable:
        //% "The company directory %1 cannot be reached."
        return qtTrId("DirectoryUnreachable").arg(uri);
    case KVDirectoryFailure::Tls:
        //% "The secure connection to the company directory %1 failed: its certificate is not trusted or it offers no
        // TLS."
        return qtTrId("DirectoryTls").arg(uri);
    case KVDirectoryFailure::BindRefused:
        //% "The company directory %1 refused the login: check the bind DN and the password."
        return qtTrId("DirectoryBindRefused").arg(uri);
    case KVDirectoryFailure::EmptyBase:
        //% "No base DN is set for the company directory %1."
        return qtTrId("DirectoryEmptyBase").arg(uri);
    case KVDirectoryFailure::NoSuchBase:
        //% "The base DN does not exist in the company directory %1."
        return qtTrId("DirectoryNoSuchBase").arg(uri);
    case KVDirectoryFailure::Timeout:
        //% "The company directory %1 did not answer in time."
        return qtTrId("DirectoryTimeout").arg(uri);
    case KVDirectoryFailure::Other:
        break;
    }
    //% "The company directory %1 answered with an error."
    return qtTrId("DirectoryOther").arg(uri);
}
