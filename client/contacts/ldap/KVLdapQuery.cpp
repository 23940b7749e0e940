/*
 * Answers one directory question per call through libldap and blocks the calling thread meanwhile.
 * The exported function hands over to runQuery(), which checks the settings, connects, secures the
 * connection if asked, binds, searches and turns the messages into entries; a step that fails ends
 * the question with a failure kind and a text. Two limits work together: a time budget given to
 * libldap step by step, and a watchdog thread that shuts the socket down when a step hangs all the
 * same. Destructors release the handle, the messages and the watchdog, in an order that matters.
 */
#include "KVLdapQuery.h"

#include "KVCompanyDirectory.h"
#include "KVDirectoryFilter.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ldap.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace {

// Clamps to at least 1 ms, because a spent budget can be zero or negative, and libldap reads -1
// seconds as no limit. 1500 ms gives 1 s and 500000 µs; -20 ms gives 0 s and 1000 µs.
timeval toTimeval(qint64 ms)
{
    ms = std::max<qint64>(ms, 1);
    return timeval { static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000) };
}

struct LdapHandle {
    LDAP *ld = nullptr;
    ~LdapHandle()
    {
        if (ld)
            ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
};

struct MessageHolder {
    LDAPMessage *message = nullptr;
    ~MessageHolder()
    {
        if (message)
            ldap_msgfree(message);
    }
};

// Adds the handle's diagnostic message, if there is one, to libldap's text for the code: code 49
// with the message "account locked" gives "Invalid credentials (account locked)". Call it before
// another operation on the handle replaces that message.
QString diagnostic(LDAP *ld, int rc)
{
    QString text = QString::fromUtf8(ldap_err2string(rc));
    char *message = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &message) == LDAP_OPT_SUCCESS && message) {
        if (*message)
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(message));
        ldap_memfree(message);
    }
    return text;
}

bool isLdaps(const KVDirectorySettings &settings)
{
    return settings.uri.trimmed().startsWith(QLatin1String("ldaps:"), Qt::CaseInsensitive);
}

// With ldaps:// a refused handshake and an unreachable host both end the connect; a plain
// TCP connection tells them apart.
bool tcpReachable(const KVDirectorySettings &settings)
{
    // A separate connection, closed again on return. It can add up to NetworkTimeoutMs to a
    // connect that has already failed.
    const QUrl url(settings.uri.trimmed());
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(isLdaps(settings) ? LDAPS_PORT : LDAP_PORT)));
    return socket.waitForConnected(KVCompanyDirectory::NetworkTimeoutMs);
}

// libldap bounds the TLS handshake of ldaps:// only while the TCP connection is made: a
// server that accepts and then stays silent would hold the handshake for ever. The watchdog
// shuts the connection's socket down once the question's time is up, which ends whatever
// step waits on it; the connection callbacks tell it the socket.
class Watchdog {
public:
    explicit Watchdog(int limitMs)
    {
        m_callbacks.lc_add = &Watchdog::added;
        m_callbacks.lc_del = &Watchdog::removed;
        m_callbacks.lc_arg = this;
        m_thread = std::thread([this, limitMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The limit counts from construction, not from the connect. The predicate makes a
            // stop() count even if it comes before the wait begins.
            if (m_done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_stopped; }))
                return;
            m_fired = true;
            // Shut down, not closed: the descriptor stays with libldap, whose blocked read or
            // write then returns. The mutex is held, so removed() cannot clear the number in
            // between.
            if (m_fd >= 0)
                shutdown(m_fd, SHUT_RDWR);
        });
    }
    ~Watchdog() { stop(); }
    // Called before the handle closes its socket, so that a number reused meanwhile is never
    // touched; the callbacks stay valid until the handle is freed.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }
    ldap_conncb *callbacks() { return &m_callbacks; }

private:
    static int added(LDAP *, Sockbuf *sb, LDAPURLDesc *, struct sockaddr *, struct ldap_conncb *ctx)
    {
        auto *self = static_cast<Watchdog *>(ctx->lc_arg);
        int fd = -1;
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_fd = fd;
        // The time ran out before this connection was announced, so the thread had no socket to
        // shut down; that is made up for here.
        if (self->m_fired && fd >= 0)
            shutdown(fd, SHUT_RDWR);
        return 0;
    }
    static void removed(LDAP *, Sockbuf *, struct ldap_conncb *ctx)
    {
        auto *self = static_cast<Watchdog *>(ctx->lc_arg);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_fd = -1;
    }

    ldap_conncb m_callbacks {};
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::thread m_thread;
    int m_fd = -1;
    bool m_stopped = false;
    bool m_fired = false;
};

KVDirectoryAnswer failed(KVDirectoryFailure failure, const QString &detail)
{
    KVDirectoryAnswer answer;
    answer.failure = failure;
    answer.detail = detail;
    return answer;
}

// A refusal covers more than a wrong password: with a malformed DN, a demand for encryption or too
// few rights the server was reached as well, but turned the login down.
KVDirectoryFailure bindFailure(int rc)
{
    switch (rc) {
    case LDAP_TIMEOUT:
        return KVDirectoryFailure::Timeout;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
        return KVDirectoryFailure::Unreachable;
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INVALID_DN_SYNTAX:
    case LDAP_UNWILLING_TO_PERFORM:
    case LDAP_CONFIDENTIALITY_REQUIRED:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_INSUFFICIENT_ACCESS:
        return KVDirectoryFailure::BindRefused;
    default:
        return KVDirectoryFailure::Other;
    }
}

// Keeps all attributes as text and picks name, company and phones by the names in the settings. Of
// several names the first is used, while a phone attribute with two numbers gives two phones.
KVDirectoryEntry readEntry(LDAP *ld, LDAPMessage *message, const KVDirectorySettings &settings)
{
    KVDirectoryEntry entry;
    if (char *dn = ldap_get_dn(ld, message)) {
        entry.dn = QString::fromUtf8(dn);
        ldap_memfree(dn);
    }
    BerElement *ber = nullptr;
    for (char *attribute = ldap_first_attribute(ld, message, &ber); attribute;
         attribute = ldap_next_attribute(ld, message, ber)) {
        const QString name = QString::fromUtf8(attribute);
        QStringList values;
        if (berval **raw = ldap_get_values_len(ld, message, attribute)) {
            // A null pointer ends the array. The length comes from bv_len, as a value may contain
            // zero bytes.
            for (berval **v = raw; *v; ++v)
                values.append(QString::fromUtf8((*v)->bv_val, static_cast<int>((*v)->bv_len)));
            ldap_value_free_len(raw);
        }
        ldap_memfree(attribute);
        entry.attributes.insert(name, values);
        if (values.isEmpty())
            continue;
        // Compared without case, because attribute names in LDAP ignore it and a server may answer
        // in its own spelling.
        if (name.compare(settings.nameAttribute, Qt::CaseInsensitive) == 0)
            entry.name = values.first();
        if (name.compare(settings.companyAttribute, Qt::CaseInsensitive) == 0)
            entry.company = values.first();
        for (const QString &phone : settings.phoneAttributes)
            if (name.compare(phone, Qt::CaseInsensitive) == 0)
                for (const QString &value : qAsConst(values))
                    entry.phones.append({ phone, value });
    }
    // The 0 leaves the buffer alone, which belongs to the message and goes with it.
    if (ber)
        ber_free(ber, 0);
    return entry;
}

// One question: connect, secure, bind, search, close. Every step is bound in time.
KVDirectoryAnswer runQuery(const KVDirectorySettings &settings, const QString &password, const QByteArray &base,
    int scope, const QByteArray &filter, int sizeLimit)
{
    if (!settings.isConfigured())
        return failed(KVDirectoryFailure::NotConfigured, QString());
    if (settings.baseDn.trimmed().isEmpty())
        return failed(KVDirectoryFailure::EmptyBase, QString());
    const QUrl url(settings.uri.trimmed());
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme().compare(QLatin1String("ldap"), Qt::CaseInsensitive) != 0
            && url.scheme().compare(QLatin1String("ldaps"), Qt::CaseInsensitive) != 0))
        return failed(KVDirectoryFailure::BadUri, settings.uri);

    // The watchdog outlives the handle (libldap calls its callbacks until the handle is
    // freed); its thread stops before the handle closes the socket.
    Watchdog watchdog(KVCompanyDirectory::NetworkTimeoutMs + KVCompanyDirectory::OperationTimeoutMs);
    LdapHandle handle;
    // Declared last and so destroyed first, on early returns too: the thread stops, then the
    // handle unbinds, then the watchdog goes.
    struct StopFirst {
        Watchdog &watchdog;
        ~StopFirst() { watchdog.stop(); }
    } stopFirst { watchdog };
    int rc = ldap_initialize(&handle.ld, settings.uri.trimmed().toUtf8().constData());
    if (rc != LDAP_SUCCESS || !handle.ld)
        return failed(KVDirectoryFailure::BadUri, QString::fromUtf8(ldap_err2string(rc)));
    LDAP *ld = handle.ld;
    ldap_set_option(ld, LDAP_OPT_CONNECT_CB, watchdog.callbacks());
    // A step cut off by the watchdog ends in some connection error; fired() turns that back into a
    // timeout.
    auto failedStep = [&watchdog, ld](KVDirectoryFailure failure, int rc) {
        return failed(watchdog.fired() ? KVDirectoryFailure::Timeout : failure, diagnostic(ld, rc));
    };

    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals are not followed, so the question stays with the configured server.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const timeval network = toTimeval(KVCompanyDirectory::NetworkTimeoutMs);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
    // The option counts whole seconds, so the value is rounded up: 1500 ms would become 2. Plain
    // division would turn anything below a second into 0, which means no limit.
    const int serverLimit = (KVCompanyDirectory::OperationTimeoutMs + 999) / 1000;
    ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &serverLimit);
    ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &sizeLimit);
    if (settings.usesTls()) {
        const int demand = LDAP_OPT_X_TLS_DEMAND;
        ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        if (!settings.caFile.isEmpty()) {
            const QByteArray file = settings.caFile.toLocal8Bit();
            ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, file.constData());
        }
        // The options above take effect only in a new TLS context of this handle.
        const int client = 0;
        rc = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client);
        if (rc != LDAP_OPT_SUCCESS)
            return failed(KVDirectoryFailure::Tls, diagnostic(ld, rc));
    }

    // StartTLS, bind and search share one time budget, so a server that answers each step
    // slowly is bound as well as one that never answers.
    QElapsedTimer clock;
    clock.start();
    // What is left of the shared budget: were it 10000 ms with 4000 ms spent, the next step would
    // get 6 s.
    auto remaining = [&clock] { return toTimeval(KVCompanyDirectory::OperationTimeoutMs - clock.elapsed()); };
    auto setApiTimeout = [&] {
        const timeval left = remaining();
        ldap_set_option(ld, LDAP_OPT_TIMEOUT, &left);
    };

    setApiTimeout();
    rc = ldap_connect(ld);
    if (rc != LDAP_SUCCESS) {
        if (rc == LDAP_TIMEOUT || watchdog.fired())
            return failedStep(KVDirectoryFailure::Timeout, rc);
        const bool tlsFailed = isLdaps(settings) && tcpReachable(settings);
        return failedStep(tlsFailed ? KVDirectoryFailure::Tls : KVDirectoryFailure::Unreachable, rc);
    }
    if (settings.security == KVDirectorySettings::Security::StartTls && !isLdaps(settings)) {
        setApiTimeout();
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS)
            return failedStep(rc == LDAP_TIMEOUT ? KVDirectoryFailure::Timeout : KVDirectoryFailure::Tls, rc);
    }
    // Without a bind DN no bind is sent and the search runs anonymously.
    if (!settings.bindDn.isEmpty()) {
        // A DN without a password is an "unauthenticated bind", which some servers accept as
        // anonymous: a missing password must not quietly become a successful login.
        if (password.isEmpty())
            return failed(KVDirectoryFailure::BindRefused, QStringLiteral("no password for the bind DN"));
        setApiTimeout();
        // A copy whose bytes are overwritten after the bind, whatever its result. The credentials
        // point into it, so it must stay unchanged until the bind has returned.
        QByteArray secret = password.toUtf8();
        berval credentials { static_cast<ber_len_t>(secret.size()), secret.data() };
        rc = ldap_sasl_bind_s(
            ld, settings.bindDn.toUtf8().constData(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
        secret.fill('\0');
        if (rc != LDAP_SUCCESS)
            return failedStep(bindFailure(rc), rc);
    }

    QList<QByteArray> attributeNames;
    for (const QString &name :
        QStringList { settings.nameAttribute, settings.companyAttribute } + settings.phoneAttributes)
        if (KVDirectoryFilter::isAttributeName(name))
            attributeNames.append(name.toLatin1());
    // These point into attributeNames, which must neither change nor go before the search has
    // returned.
    std::vector<char *> attributes;
    for (QByteArray &name : attributeNames)
        attributes.push_back(name.data());
    // Asking for "*" too keeps the other attributes for showing the entry.
    char everything[] = "*";
    attributes.push_back(everything);
    attributes.push_back(nullptr);

    MessageHolder result;
    timeval left = remaining();
    rc = ldap_search_ext_s(ld, base.constData(), scope, filter.constData(), attributes.data(), 0, nullptr, nullptr,
        &left, sizeLimit, &result.message);
    KVDirectoryAnswer answer;
    switch (rc) {
    case LDAP_SUCCESS:
        break;
    // The entries sent before the limit was reached are in the result, so this counts as an
    // answer, marked as incomplete.
    case LDAP_SIZELIMIT_EXCEEDED:
        answer.truncated = true;
        break;
    case LDAP_NO_SUCH_OBJECT:
        return failedStep(KVDirectoryFailure::NoSuchBase, rc);
    case LDAP_TIMEOUT:
    case LDAP_TIMELIMIT_EXCEEDED:
        return failedStep(KVDirectoryFailure::Timeout, rc);
    case LDAP_SERVER_DOWN:
        return failedStep(KVDirectoryFailure::Unreachable, rc);
    default:
        return failedStep(KVDirectoryFailure::Other, rc);
    }
    // Counted here as well, in case a server sends more than it was asked for. Callers need a
    // positive sizeLimit, as 0 reads no entry.
    for (LDAPMessage *entry = ldap_first_entry(ld, result.message); entry && answer.entries.size() < sizeLimit;
         entry = ldap_next_entry(ld, entry))
        answer.entries.append(readEntry(ld, entry, settings));
    return answer;
}

} // namespace

// Not for a thread that must keep its event loop running. With wholeTree the search covers base
// and all below it, otherwise the base entry alone. The answer must not be null and is replaced as
// a whole.
extern "C" Q_DECL_EXPORT void orvantiRunLdapQuery(const KVDirectorySettings &settings, const QString &password,
    const QByteArray &base, bool wholeTree, const QByteArray &filter, int sizeLimit, KVDirectoryAnswer *answer)
{
    *answer = runQuery(settings, password, base, wholeTree ? LDAP_SCOPE_SUBTREE : LDAP_SCOPE_BASE, filter, sizeLimit);
}
