#pragma once
// Makes a debug-level logger the shared one for the life of the object and collects its lines.

#include "SOASLLogger.h"

#include <QFile>
#include <QTemporaryFile>

#include <memory>

class LogCapture {
public:
    LogCapture()
    {
        m_file.open();
        m_logger = std::make_unique<SOASLLogger>(QStringLiteral("orvanti-test"), 0);
        m_logger->setFilterLevel(SOASLLogger::Debug);
        m_logger->addMirrorFileDescriptor(m_file.handle());
        SOASLLogger::setShared(m_logger.get());
    }
    ~LogCapture() { SOASLLogger::setShared(nullptr); }
    QString text() const
    {
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    QTemporaryFile m_file;
    std::unique_ptr<SOASLLogger> m_logger;
};
