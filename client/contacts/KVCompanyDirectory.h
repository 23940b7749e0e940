#pragma once

#include "KVDirectorySettings.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <KContacts/Addressee>

// One entry of the company directory: its name, company and phone numbers under the
// configured attribute names, and every attribute the search returned (for showing it).
struct KVDirectoryEntry {
    QString dn;
    QString name;
    QString company;
    QList<QPair<QString, QString>> phones; // (attribute, number as written in the directory)
    QMap<QString, QStringList> attributes;

    // A person for the suggestion records and the panels; the numbers get address-book labels
    // (mobile, home, fax, else work).
    KContacts::Addressee toAddressee() const;
};

// What went wrong when the directory was asked, in the order the steps run.
enum class KVDirectoryFailure {
    None,
    NotConfigured, // no URI
    BadUri,
    Unreachable, // no TCP connection to the host
    Tls, // the TLS handshake or StartTLS failed (certificate not trusted, name mismatch, ...)
    BindRefused,
    EmptyBase,
    NoSuchBase,
    Timeout, // connected, but the server did not answer in time
    Other,
};

struct KVDirectoryAnswer {
    KVDirectoryFailure failure = KVDirectoryFailure::None;
    QString detail; // the library's words, for the log
    QList<KVDirectoryEntry> entries;
    bool truncated = false; // more entries matched than the size limit lets through
    bool ok() const { return failure == KVDirectoryFailure::None; }
};

// The company directory (LDAP through OpenLDAP's libldap), asked live: by phone number for
// the caller lookup and by typed prefix for the call window. Every question opens its own
// connection, binds and searches, then closes it (libldap handles are not shared across
// threads). Its time is bound: a network time-out for connecting, one time budget for
// StartTLS, bind and search, a server-side time limit, and a watchdog that shuts the socket
// down when the whole question overruns (a silent server in the ldaps:// handshake); the
// entries are bound by a size limit.
// TLS always checks the server's certificate (demand), against the configured CA file if
// there is one. The password is never logged.
//
// Thread: find* and testConnection block and run on worker threads, several at once;
// setConfiguration may be called from any thread. problemChanged is emitted from the asking
// thread, once when a failure episode starts (the text names the server) and with an empty
// text when the directory answers again.
class KVCompanyDirectory : public QObject {
    Q_OBJECT
public:
    static constexpr int NetworkTimeoutMs = 2000;
    static constexpr int OperationTimeoutMs = 3000;
    static constexpr int SizeLimit = 50; // entries per question

    explicit KVCompanyDirectory(QObject *parent = nullptr);
    ~KVCompanyDirectory() override;

    void setConfiguration(const KVDirectorySettings &settings, const QString &password);
    KVDirectorySettings settings() const;
    bool isConfigured() const;

    // Entries with one of the numbers in a phone attribute (the numbers as written: the
    // directory's telephoneNumberMatch ignores spaces and hyphens, not prefixes).
    KVDirectoryAnswer findNumbers(const QStringList &numberForms);
    // Entries whose name or company begins with the text and that have a phone number.
    KVDirectoryAnswer findPrefix(const QString &typed);

    // Connects, binds and reads the base entry with the given values; for "Test connection".
    static KVDirectoryAnswer testConnection(const KVDirectorySettings &settings, const QString &password);
    // The failure in words, naming the server (localised).
    static QString describe(KVDirectoryFailure failure, const QString &uri);

Q_SIGNALS:
    void problemChanged(const QString &text);

private:
    KVDirectoryAnswer ask(const QByteArray &filter);
    void noteOutcome(const KVDirectoryAnswer &answer, const QString &uri);

    mutable QMutex m_mutex;
    KVDirectorySettings m_settings;
    QString m_password;
    bool m_failing = false; // guarded by m_mutex
};

Q_DECLARE_METATYPE(KVDirectoryFailure)
