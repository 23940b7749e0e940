#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class KVFaxTransfer;
class QFile;
class QTimer;
class RYPClient;
class RYPServer;
class SOASLLogger;
class Settings;

namespace ipc {
class Connection;
class Server;
} // namespace ipc

// The agent: holds the user's one connection to the phone system (the server-service
// container with its eight services and the client-service container with its three) and
// offers itself as the root object of the user's agent socket. Clients fetch the two
// containers by reference and call them as if local. The agent watches its clients, passes
// connection errors and time-outs on to them, asks them to log in, uploads one fax document
// at a time and switches its debug log file.
//
// Tunables for tests (environment, milliseconds): ORVANTI_AGENT_WATCHDOG_MS (client watchdog,
// default 30000), ORVANTI_AGENT_RESPONSE_TIMEOUT_MS (phone-system answers, default 60000),
// ORVANTI_AGENT_IPC_TIMEOUT_MS (calls into clients, default 60000).
//
// Main thread only: client requests, transport events, the watchdog and protocol timers.
class RYVAgentAppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr const char *LogFacility = "com.orvanti.pro.RYV";
    static constexpr const char *DebugLogFileName = "RYVAgentDebugLog.txt";
    static constexpr const char *DebugEnabledKey = "DebugEnabled";
    static constexpr int WatchDogIntervalMs = 30 * 1000;
    static constexpr int ConnectionTimeoutMs = 60 * 1000;
    // Exit code when the socket cannot be set up (its path taken by something else).
    static constexpr int ExitNoSocket = 3;
    // Key of the fax id in the user information of the error told when an upload ends early.
    static inline const QString FaxIdErrorKey = QStringLiteral("faxId");

    explicit RYVAgentAppDelegate(QObject *parent = nullptr);
    ~RYVAgentAppDelegate() override;

    // The start-up sequence: logger, debug switch, containers, socket, broadcasts, watchdog.
    void applicationDidFinishLaunching();

    // The operations clients call on the root object.
    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE QObject *rypServer() const;
    Q_INVOKABLE QObject *rypClient() const;
    Q_INVOKABLE bool connectToRPCServer();
    Q_INVOKABLE void setDebugLogging(bool enabled);
    Q_INVOKABLE bool sendFaxFile(const QString &path, const QString &faxId, const QString &digestName);
    // Whether an upload runs; a client asks before it announces a fax, as a second upload
    // would be refused and the phone system would wait for its document for ever.
    Q_INVOKABLE bool isUploadingFax() const { return m_currentFax != nullptr; }
    Q_INVOKABLE void postFaxStatus(const QVariant &status, const QVariant &jobId);

    // Answers and failures of the requests the agent makes itself (fax upload, keep-alive).
    Q_INVOKABLE void rypFileTransferAgentReceivedInitializeTransfer(QObject *service, const QVariant &slotId);
    Q_INVOKABLE void rypFileTransferAgentReceivedSendBlock(QObject *service, const QVariant &result);
    Q_INVOKABLE void rypFileTransferAgentReceivedFinishTransfer(QObject *service, const QVariant &result);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *service, qint64 type);
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *service, const QVariant &error);
    Q_INVOKABLE void rypServerConnectionErrorReceived(QObject *connection, int error);

    // The preferred MIME type of a file extension from the system's type database; nil
    // (null string) for an unknown extension.
    static QString mimeTypeForExtension(const QString &extension);

    // One watchdog pass: drops the clients that left last tick's ping unanswered, pings every
    // client without waiting (an answer NO or an error drops the client when it comes), and
    // removes the registrations of clients whose connection died.
    void watchDogFired();

    KVFaxTransfer *currentFax() const { return m_currentFax.get(); }
    ipc::Server *connection() const { return m_connection; }
    SOASLLogger *logger() const { return m_logger.get(); }
    bool isDebugLogOpen() const { return m_logFileHandle != nullptr; }

private:
    bool setUpServer();
    void applyDebugLogging(bool enabled);
    QList<QObject *> clientRoots() const;
    // Runs f on the root object of every client until it answers true; exceptions are caught
    // (and logged under the caller's name when asked) and the next client is tried.
    void forEachClient(const char *caller, bool logExceptions, const std::function<bool(QObject *)> &f);
    // Calls `method` one-way on every client.
    void tellClients(const char *caller, const char *method, const QVariantList &args);
    void dropClient(ipc::Connection *connection);
    void removeRegistrations(const QString &connectionKey);
    // Ends the running upload; `error` (an error object) is passed on to the clients when valid.
    void endFaxTransfer(const char *why, const QVariantMap &error = QVariantMap());
    bool sendNextBlock();
    bool isCurrentTransferService(QObject *service) const;
    static bool isFault(const QVariant &answer);

    std::unique_ptr<SOASLLogger> m_logger;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<KVFaxTransfer> m_currentFax;
    RYPServer *m_rypServer = nullptr;
    RYPClient *m_rypClient = nullptr;
    ipc::Server *m_connection = nullptr;
    QTimer *m_watchDog = nullptr;
    QSet<QString> m_unansweredPings; // connection keys of the pings of the last tick
    QFile *m_logFileHandle = nullptr;
    QStringList m_goneClients; // keys of connections that died since the last watchdog pass
};
