#pragma once
// Makes a debug-level logger the shared one for the life of the object and collects its lines
// (mirrored to a file the test reads back).

#include "SOASLLogger.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>
#include <unistd.h>

class LogCapture {
public:
    LogCapture()
    {
        m_file.open();
        m_logger = std::make_unique<SOASLLogger>(QStringLiteral("orvanti-test"), 0);
        m_logger->setFilterLevel(SOASLLogger::Debug);
        m_logger->addMirrorFileDescriptor(m_file.handle());
        // ORVANTI_TEST_LOG=1: the lines go to standard error too, to follow a test as it runs.
        if (!qEnvironmentVariableIsEmpty("ORVANTI_TEST_LOG"))
            m_logger->addMirrorFileDescriptor(STDERR_FILENO);
        SOASLLogger::setShared(m_logger.get());
    }
    ~LogCapture()
    {
        SOASLLogger::setShared(nullptr);
        m_logger->removeMirrorFileDescriptor(m_file.handle());
    }
    QString text() const
    {
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    int count(const QString &needle) const { return text().count(needle); }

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
