#pragma once

// Shared by the scripting tests: the program's log as lines, a stand-in connection manager
// whose requests the test answers by hand, and script files.

#include "Invoke.h"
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

// The connection manager's forwarding operations, recorded; the test answers each request
// at its delegate whenever and in whatever order it likes.
class FakeManager : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString operation;
        QVariantList args;
        QPointer<QObject> delegate;
    };
    bool connected = true;
    QList<Request> requests;
    int callIds = 0;

    Q_INVOKABLE QString uuid() { return QStringLiteral("CALL-%1").arg(++callIds); }
    Q_INVOKABLE bool getPhoneIdsWithDelegate(QObject *d) { return record("getPhoneIdsWithDelegate", {}, d); }
    Q_INVOKABLE bool getCallIdsWithDelegate(QObject *d) { return record("getCallIdsWithDelegate", {}, d); }
    Q_INVOKABLE bool getCallState(const QString &id, QObject *d) { return record("getCallState", { id }, d); }
    Q_INVOKABLE bool getFaxState(const QString &id, QObject *d) { return record("getFaxState", { id }, d); }
    Q_INVOKABLE bool hangupCall(const QString &id, QObject *d) { return record("hangupCall", { id }, d); }
    Q_INVOKABLE bool placeCallWithPhone(const QString &number, const QString &phone, const QString &callId, QObject *d)
    {
        return record("placeCallWithPhone", { number, phone, callId }, d);
    }
    Q_INVOKABLE QString sendFaxTo(const QString &number, const QString &pdfPath, QObject *requester)
    {
        if (!record("sendFaxTo", { number, pdfPath }, requester))
            return {};
        return QStringLiteral("FAX-%1").arg(requests.size());
    }

    // Calls the answer operation on request i's delegate, as the agent would.
    void answer(int i, const char *selector, const QVariant &payload)
    {
        ipc::call(requests.at(i).delegate, selector, { QVariant::fromValue<QObject *>(this), payload });
    }

private:
    bool record(const char *operation, const QVariantList &args, QObject *delegate)
    {
        if (!connected)
            return false;
        requests.append({ QLatin1String(operation), args, delegate });
        return true;
    }
};

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
