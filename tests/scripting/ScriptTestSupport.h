#pragma once

// Shared by the scripting tests: the program's log as lines, the session's typed stand-in
// whose requests the test answers by hand, and script files.

#include "KVAgentRequest.h"
#include "RequestsDouble.h"
#include "SOASLLogger.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QVariant>

#include <memory>

// Installs a debug-level logger whose mirror is a file the test reads back.
class LogCapture {
public:
    LogCapture()
    {
        m_file.open();
        m_logger = std::make_unique<SOASLLogger>(QStringLiteral("com.orvanti.test"), 0);
        m_logger->setFilterLevel(SOASLLogger::Debug);
        m_logger->addMirrorFileDescriptor(m_file.handle());
        SOASLLogger::setShared(m_logger.get());
    }
    ~LogCapture()
    {
        SOASLLogger::setShared(nullptr);
        m_logger->removeMirrorFileDescriptor(m_file.handle());
    }

    // "<Level>: <message>" for every line written since the last call.
    QStringList take()
    {
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        reader.seek(m_read);
        const QByteArray data = reader.readAll();
        m_read += data.size();
        static const QRegularExpression line(QStringLiteral("^.*?\\] <(\\w+)>: (.*)$"));
        QStringList lines;
        for (const QByteArray &raw : data.split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
            if (m.hasMatch())
                lines << m.captured(1) + QStringLiteral(": ") + m.captured(2);
        }
        return lines;
    }

    // take(), keeping only lines that start with one of the prefixes ("Debug: Compiling", ...).
    QStringList take(const QStringList &prefixes)
    {
        QStringList kept;
        for (const QString &l : take()) {
            for (const QString &p : prefixes) {
                if (l.startsWith(p)) {
                    kept << l;
                    break;
                }
            }
        }
        return kept;
    }

private:
    QTemporaryFile m_file;
    std::unique_ptr<SOASLLogger> m_logger;
    qint64 m_read = 0;
};

// Logged out with no login coming: every request is answered at once as the session answers
// one it could not send.
inline void refuseRequests(RequestsDouble &requests)
{
    requests.setConnectionState(KVRequests::ConnectionNone);
    requests.autoAnswer
        = [](const RequestsDouble::Request &) { return KVAnswer::failure(KVAgentRequest::notSentText()); };
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
