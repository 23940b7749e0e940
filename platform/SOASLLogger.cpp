/*
 * Sends levelled messages to syslog(3) and copies each one that passes the filter, as a single
 * line, to a set of file descriptors. A logger holds the wanted settings under its mutex, while
 * each thread keeps its own client per logger in thread-local storage. A message is filtered
 * first, then the thread's client is created or brought in line with the logger, and only then
 * does the text go to syslog and the client's descriptors. The syslog connection belongs to the
 * whole process, so a global mutex guards its opening.
 */
#include "SOASLLogger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutexLocker>
#include <QThreadStorage>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace {

// syslog(3) keeps the identity pointer; it must outlive every call.
QMutex g_openMutex;
QByteArray g_ident;

// Not owned; while it is null, shared() answers its built-in fallback.
std::atomic<SOASLLogger *> g_shared { nullptr };

QString programName()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) {
        // The kernel ends this name with a line break, hence the trim.
        QFile comm(QStringLiteral("/proc/self/comm"));
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    return name.isEmpty() ? QStringLiteral("orvanti") : name;
}

// write(2) may take only part of the bytes: if 4 of 10 go out, p moves on by 4 and 6 are left. An
// interrupted call is repeated; after any other error errno is left for the caller to report.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// One client per logger on each thread.
using ClientMap = QHash<const SOASLLogger *, SOASLClient *>;
QThreadStorage<ClientMap *> g_clients;

ClientMap &threadClients()
{
    if (!g_clients.hasLocalData())
        g_clients.setLocalData(new ClientMap);
    return *g_clients.localData();
}

} // namespace

std::unique_ptr<SOASLClient> SOASLClient::client() { return std::make_unique<SOASLClient>(); }

void SOASLClient::openForFacility(const QString &facility, quint32 options)
{
    // An open client keeps its first facility and options until close().
    if (m_open)
        return;
    m_facility = facility.isEmpty() ? QString::fromLatin1(SOASLLogger::DefaultFacility) : facility;
    m_options = options;
    // Options 3, for example, give LOG_PID, LOG_PERROR and LOG_NDELAY together.
    int flags = LOG_PID;
    if (options & 1)
        flags |= LOG_PERROR;
    if (options & 2)
        flags |= LOG_NDELAY;
    {
        QMutexLocker lock(&g_openMutex);
        const QByteArray ident = m_facility.toUtf8();
        if (g_ident != ident) {
            g_ident = ident;
            openlog(g_ident.constData(), flags, LOG_USER);
        }
    }
    m_open = true;
}

// Forgets the descriptors without closing them, and leaves the syslog connection alone because the
// whole process shares it.
void SOASLClient::close()
{
    if (!m_open)
        return;
    m_descriptors.clear();
    m_open = false;
}

bool SOASLClient::addLoggingDescriptor(int fd)
{
    // A descriptor listed twice would receive every mirrored line twice.
    if (!m_open || fd < 0 || m_descriptors.contains(fd))
        return false;
    m_descriptors.append(fd);
    return true;
}

bool SOASLClient::removeLoggingDescriptor(int fd) { return m_descriptors.removeOne(fd); }

SOASLLogger::SOASLLogger(const QString &facility, quint32 options)
    : m_facility(facility)
    , m_options(options)
{
}

SOASLLogger::~SOASLLogger()
{
    // compare_exchange_strong overwrites its first argument when the values differ, so it gets a
    // copy of the pointer. If another logger is installed as the shared one, it stays.
    SOASLLogger *self = this;
    g_shared.compare_exchange_strong(self, nullptr);
    // Only this thread's client can be reached; other threads' entries die with them.
    if (g_clients.hasLocalData())
        delete threadClients().take(this);
}

std::unique_ptr<SOASLLogger> SOASLLogger::loggerForFacility(const QString &facility, quint32 options)
{
    return std::make_unique<SOASLLogger>(facility, options);
}

SOASLLogger *SOASLLogger::shared()
{
    if (SOASLLogger *logger = g_shared.load())
        return logger;
    static SOASLLogger fallback(QString(), 0);
    // A new logger starts at level 0, which passes only Panic. The static makes the raise to
    // Notice run once, so a level set on the fallback later is kept.
    static const bool levelSet = (fallback.setFilterLevel(Notice), true);
    Q_UNUSED(levelSet);
    return &fallback;
}

void SOASLLogger::setShared(SOASLLogger *logger) { g_shared.store(logger); }

quint32 SOASLLogger::clientOptions() const
{
    QMutexLocker lock(&m_mutex);
    return m_options;
}

void SOASLLogger::setClientOptions(quint32 options)
{
    QMutexLocker lock(&m_mutex);
    m_options = options;
}

quint16 SOASLLogger::filterLevel() const
{
    QMutexLocker lock(&m_mutex);
    return m_filterLevel;
}

void SOASLLogger::setFilterLevel(quint16 level)
{
    QMutexLocker lock(&m_mutex);
    if (level == m_filterLevel)
        return;
    m_filterLevel = level < Notice ? quint16(Notice) : level > Debug ? quint16(Debug) : level;
}

QList<int> SOASLLogger::mirrorFileDescriptors() const
{
    QMutexLocker lock(&m_mutex);
    return m_mirrorFileDescriptors;
}

void SOASLLogger::addMirrorFileDescriptor(int fd)
{
    QMutexLocker lock(&m_mutex);
    if (fd >= 0 && !m_mirrorFileDescriptors.contains(fd))
        m_mirrorFileDescriptors.append(fd);
}

void SOASLLogger::removeMirrorFileDescriptor(int fd)
{
    QMutexLocker lock(&m_mutex);
    m_mirrorFileDescriptors.removeAll(fd);
}

SOASLClient *SOASLLogger::ASLClient()
{
    ClientMap &clients = threadClients();
    // These getters lock m_mutex themselves and it is not recursive, so this method must not hold
    // it while calling them.
    const QList<int> descriptors = mirrorFileDescriptors();
    const quint16 level = filterLevel();
    SOASLClient *client = clients.value(this);
    if (!client) {
        client = SOASLClient::client().release();
        client->openForFacility(m_facility, clientOptions());
        for (int fd : descriptors)
            client->addLoggingDescriptor(fd);
        client->setFilterLevel(level);
        clients.insert(this, client);
        return client;
    }
    if (client->loggingDescriptors() != descriptors) {
        for (int fd : descriptors)
            if (!client->loggingDescriptors().contains(fd))
                client->addLoggingDescriptor(fd);
        // loggingDescriptors() returns a copy, so removing from the client does not disturb this
        // loop.
        for (int fd : client->loggingDescriptors())
            if (!descriptors.contains(fd))
                client->removeLoggingDescriptor(fd);
    }
    if (client->filterLevel() != level)
        client->setFilterLevel(level);
    return client;
}

QString SOASLLogger::levelName(int level)
{
    static const char *const names[]
        = { "Emergency", "Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug" };
    return QString::fromLatin1(level >= 0 && level <= 7 ? names[level] : "Debug");
}

QByteArray SOASLLogger::mirrorLine(int level, const QString &text)
{
    static const QByteArray host = [] {
        // The zeroed buffer and the spare last byte keep the name terminated even if it is cut.
        char buf[256] = {};
        gethostname(buf, sizeof buf - 1);
        return QByteArray(buf);
    }();
    // One message is one line: embedded line breaks would forge further entries.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The C locale keeps the month names English whatever the user's language.
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd HH:mm:ss"));
    return stamp.toUtf8() + ' ' + host + ' ' + programName().toUtf8() + '[' + QByteArray::number(qint64(getpid()))
        + "] <" + levelName(level).toLatin1() + ">: " + flat.toUtf8() + '\n';
}

void SOASLLogger::messageWithLevel(int level, const QString &prefix, const QString &suffix, const QString &text)
{
    if (!passes(level))
        return;
    SOASLClient *client = ASLClient();
    Q_ASSERT(client->isOpen());
    const QString line = prefix + text + suffix;
    // The text is passed as an argument, so percent signs in it are not taken for conversions.
    // Levels share syslog's numbering: Error is 3, as is LOG_ERR.
    syslog(LOG_USER | (level & 7), "%s", line.toUtf8().constData());
    const QList<int> descriptors = client->loggingDescriptors();
    if (descriptors.isEmpty())
        return;
    const QByteArray mirrored = mirrorLine(level, line);
    for (int fd : descriptors) {
        if (!writeAll(fd, mirrored)) {
            // Saved first, since building the report may change errno. The report goes straight to
            // standard error rather than back through the logger, and the loop carries on with the
            // next descriptor.
            const int err = errno;
            const QByteArray report = "errno: " + QByteArray(strerror(err)) + '(' + QByteArray::number(err) + ")\n";
            writeAll(STDERR_FILENO, report);
        }
    }
}

// Copies literal stretches and puts the next argument in place of each conversion, whatever its
// type letter, as the arguments are text already. "%s: %d%%" with "disk" and "90" gives "disk:
// 90%". Too few arguments leave "(missing)"; surplus ones are dropped.
QString SOASLLogger::formatMessage(const char *format, const QStringList &args)
{
    if (!format)
        return QString();
    QString out;
    int next = 0;
    const char *p = format;
    const char *literal = p;
    auto flush = [&](const char *end) { out += QString::fromUtf8(literal, int(end - literal)); };
    while (*p) {
        if (*p != '%') {
            ++p;
            continue;
        }
        flush(p);
        // The modifier loop below must test *spec itself, because strchr also finds the
        // terminating zero and the scan would run past the end.
        const char *spec = p + 1;
        if (*spec == '%') {
            out += QLatin1Char('%');
            p = literal = spec + 1;
            continue;
        }
        // Flags, width, precision and length modifiers are accepted and ignored.
        while (*spec && std::strchr("-+ #0123456789.*hlqLzjt", *spec))
            ++spec;
        if (!*spec) {
            out += QString::fromUtf8(p); // a dangling conversion stays as written
            p = literal = spec;
            break;
        }
        out += next < args.size() ? args.at(next) : QStringLiteral("(missing)");
        ++next;
        p = literal = spec + 1;
    }
    flush(p);
    return out;
}
