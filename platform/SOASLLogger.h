#pragma once

#include <QDebug>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <type_traits>

class SOASLLogger;

// This thread's connection to the system log for one logger: the descriptors added to it
// and the filter level applied to it. Created lazily by SOASLLogger::ASLClient() and kept
// in thread-local storage for as long as the thread lives.
class SOASLClient {
public:
    static std::unique_ptr<SOASLClient> client();

    // Opens the system-log connection unless one is open; an empty facility logs under
    // "com.apple.console". Option bit 1 echoes to standard error, bit 2 connects at once.
    void openForFacility(const QString &facility, quint32 options);
    void close();
    bool isOpen() const { return m_open; }
    bool addLoggingDescriptor(int fd);
    bool removeLoggingDescriptor(int fd);
    QList<int> loggingDescriptors() const { return m_descriptors; }
    quint16 filterLevel() const { return m_filterLevel; }
    void setFilterLevel(quint16 level) { m_filterLevel = level; }
    QString facility() const { return m_facility; }
    quint32 options() const { return m_options; }

private:
    bool m_open = false;
    QString m_facility;
    quint32 m_options = 0;
    QList<int> m_descriptors;
    quint16 m_filterLevel = 0;
};

// The programs' logger: syslog(3) with a level per message, a filter level, and mirror
// descriptors that receive every message passing the filter as one line
// ("<local time> <host> <program>[<pid>] <Level>: <message>").
//
// Usable from any thread; descriptors and filter level are changed on the main thread and
// picked up by other threads with their next message. Formats take "%@" (any value),
// "%s", "%d", "%u", "%ld", "%lu", "%x", "%f" and "%%"; every argument is rendered as text.
class SOASLLogger {
public:
    enum Level : int { Panic = 0, Alert, Critical, Error, Warning, Notice, Info, Debug };
    static constexpr const char *DefaultFacility = "com.apple.console";

    SOASLLogger(const QString &facility, quint32 options);
    ~SOASLLogger();
    static std::unique_ptr<SOASLLogger> loggerForFacility(const QString &facility, quint32 options);

    // The hosting program's logger, through which library code logs. Never null: until a
    // program installs its own, a notice-level logger named after the program serves.
    static SOASLLogger *shared();
    static void setShared(SOASLLogger *logger);

    QString facility() const { return m_facility; }
    quint32 clientOptions() const;
    void setClientOptions(quint32 options);
    quint16 filterLevel() const;
    // Never hides notice and more severe messages: 0..4 become 5, above 7 becomes 7.
    void setFilterLevel(quint16 level);
    QList<int> mirrorFileDescriptors() const;
    void addMirrorFileDescriptor(int fd);
    void removeMirrorFileDescriptor(int fd);

    bool passes(int level) const { return level >= 0 && level <= filterLevel(); }

    void messageWithLevel(int level, const QString &prefix, const QString &suffix, const QString &text);

    template <typename... Args> void message(int level, const char *format, Args &&...args)
    {
        if (passes(level))
            messageWithLevel(level, QString(), QString(), formatMessage(format, { toText(args)... }));
    }
    template <typename... Args> void panic(const char *f, Args &&...a) { message(Panic, f, std::forward<Args>(a)...); }
    template <typename... Args> void alert(const char *f, Args &&...a) { message(Alert, f, std::forward<Args>(a)...); }
    template <typename... Args> void critical(const char *f, Args &&...a)
    {
        message(Critical, f, std::forward<Args>(a)...);
    }
    template <typename... Args> void error(const char *f, Args &&...a) { message(Error, f, std::forward<Args>(a)...); }
    template <typename... Args> void warning(const char *f, Args &&...a)
    {
        message(Warning, f, std::forward<Args>(a)...);
    }
    template <typename... Args> void notice(const char *f, Args &&...a)
    {
        message(Notice, f, std::forward<Args>(a)...);
    }
    template <typename... Args> void info(const char *f, Args &&...a) { message(Info, f, std::forward<Args>(a)...); }
    template <typename... Args> void debug(const char *f, Args &&...a) { message(Debug, f, std::forward<Args>(a)...); }

    // This thread's client, created or brought in line with the logger's descriptors and level.
    SOASLClient *ASLClient();

    static QString levelName(int level);
    static QString formatMessage(const char *format, const QStringList &args);
    // The mirrored form of one message.
    static QByteArray mirrorLine(int level, const QString &text);

    static QString toText(const QString &v) { return v; }
    static QString toText(const char *v) { return v ? QString::fromUtf8(v) : QStringLiteral("(null)"); }
    static QString toText(char *v) { return toText(static_cast<const char *>(v)); }
    static QString toText(const QByteArray &v) { return QString::fromUtf8(v); }
    static QString toText(bool v) { return v ? QStringLiteral("YES") : QStringLiteral("NO"); }
    static QString toText(std::nullptr_t) { return QStringLiteral("(null)"); }
    template <typename T> static QString toText(const T &v)
    {
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
            return QString::number(static_cast<qint64>(v));
        else if constexpr (std::is_floating_point_v<T>)
            return QString::number(v);
        else if constexpr (std::is_pointer_v<T>) {
            if (!v)
                return QStringLiteral("(null)");
            QString s;
            QDebug(&s).nospace().noquote() << v;
            return s;
        } else {
            QString s;
            QDebug(&s).nospace().noquote() << v;
            return s;
        }
    }

private:
    QString m_facility;
    mutable QMutex m_mutex;
    quint32 m_options;
    QList<int> m_mirrorFileDescriptors;
    quint16 m_filterLevel = 0;
};
