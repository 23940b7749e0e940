#pragma once

// Shared pieces of the list tests: a logger whose lines are kept (and echoed to standard error
// so a failing test shows why), and a clock the tests move by hand.

#include "SOASLLogger.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <unistd.h>

class ListLogCapture {
public:
    ListLogCapture()
    {
        m_file.open();
        m_logger = std::make_unique<SOASLLogger>(QStringLiteral("orvanti-list-test"), 0);
        m_logger->setFilterLevel(SOASLLogger::Debug);
        m_logger->addMirrorFileDescriptor(m_file.handle());
        if (!qEnvironmentVariableIsEmpty("ORVANTI_TEST_LOG"))
            m_logger->addMirrorFileDescriptor(STDERR_FILENO);
        SOASLLogger::setShared(m_logger.get());
    }
    ~ListLogCapture() { SOASLLogger::setShared(nullptr); }
    QString text() const
    {
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    int count(const QString &needle) const { return text().count(needle); }

private:
    QTemporaryFile m_file;
    std::unique_ptr<SOASLLogger> m_logger;
};
