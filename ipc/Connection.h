#pragma once

#include "Invoke.h"
#include "Wire.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QVariantList>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;

namespace ipc {

class Proxy;
class Server;

// One end of an object-messaging connection over a Unix-domain stream socket.
//
// Each end offers a root object (not owned, may be null) and reaches the far end's root
// through rootProxy(). QObject* arguments and results travel by reference (see Proxy).
// A synchronous call first waits on its own socket (QuickAnswerSpinUs without sleeping, then up
// to QuickAnswerWaitMs), then in a nested event loop; calls coming in on this connection are
// served throughout, those on other connections and other events once the nested loop runs.
//
// Thread: a connection lives on the thread that created it (the main thread in every
// program); ipc::call from another thread is carried over to it and blocks meanwhile.
// Time-outs are in milliseconds.
class Connection : public QObject {
    Q_OBJECT
public:
    // Time-out for handing a request to the socket, and for the answer to arrive.
    static constexpr int DefaultRequestTimeoutMs = 60000;
    static constexpr int DefaultReplyTimeoutMs = 60000;
    // How long a synchronous call waits for a quick answer before it starts a nested loop.
    static constexpr int QuickAnswerWaitMs = 1;
    // The first part of that wait, in microseconds, looks for the answer without sleeping.
    static constexpr int QuickAnswerSpinUs = 50;
    // Unsent bytes beyond which a connection whose peer does not read is closed.
    static constexpr int MaxPendingOutput = 4 * int(wire::MaxFrameSize);
    // The values new connections start with (tests shorten them).
    static void setDefaultTimeouts(int requestMs, int replyMs);
    static int defaultRequestTimeout();
    static int defaultReplyTimeout();

    // Connects to the server socket at `path`; refuses a server run by another user.
    // Answers null on failure (logged). The caller owns the result.
    static Connection *connectToServer(const QString &path, QObject *rootObject, QObject *parent = nullptr);

    ~Connection() override;

    // Every connection of this process, live or dead, that still exists.
    static QList<Connection *> all();

    QObject *rootObject() const { return m_root; }
    void setRootObject(QObject *root);
    // The far end's root object; null once the connection is dead.
    Proxy *rootProxy();

    bool isValid() const { return m_valid; }
    // Stable for the life of this object, unique in this process.
    QString key() const { return m_key; }
    pid_t peerPid() const { return m_peerPid; }

    int requestTimeout() const { return m_requestTimeout; }
    int replyTimeout() const { return m_replyTimeout; }
    void setRequestTimeout(int ms) { m_requestTimeout = ms; }
    void setReplyTimeout(int ms) { m_replyTimeout = ms; }

    // Closes the socket; pending calls fail with DeadConnection and died() is emitted.
    void invalidate();

    // Objects this end has handed out and the far end still references (root excluded).
    int exportedCount() const { return m_exports.size(); }

    // Bytes handed to this connection that the socket has not taken yet (a peer that does not
    // read lets them grow).
    qint64 pendingOutput() const { return m_outbox.size() - m_outboxOffset; }
    // Memory held for reading and writing; none once the connection is dead.
    qint64 bufferedBytes() const { return m_reader.capacityHeld() + m_outbox.capacity(); }

    // Used by ipc::call and friends for proxies of this connection.
    QVariant callRemote(Proxy *proxy, const char *method, const QVariantList &args, bool oneWay);
    // Sends the call and returns at once; see ipc::callAsync.
    void callRemoteAsync(Proxy *proxy, const char *method, const QVariantList &args, Completion done);
    bool respondsToRemote(Proxy *proxy, const char *method);

Q_SIGNALS:
    // Emitted once when the connection ends, whichever side ended it.
    void died(ipc::Connection *connection);

private:
    friend class Server;
    friend class Proxy;
    Connection(int fd, pid_t peerPid, QObject *rootObject, QObject *parent);

    struct Pending;
    struct Export {
        QPointer<QObject> object;
        qint64 references = 0;
        QMetaObject::Connection watch;
    };

    void onReadable();
    void onWritable();
    void flushOutbox();
    void closeSocket();
    void handle(wire::Message &message);
    void handleCall(const wire::Message &message);
    void handleRespondsTo(const wire::Message &message);
    void handleAnswer(const wire::Message &message);
    void handleRelease(const wire::Message &message);
    void send(const QCborValue &message);
    void sendFrame(const QByteArray &frame);
    bool encode(const std::function<bool(const wire::ExportHandle &)> &write);
    void dropReferences(quint64 handle, qint64 count);
    void fail(const QString &why);
    void completeAsync(quint64 serial, Pending *p);
    QVariant waitFor(quint64 serial, const QString &what);
    QVariant finish(quint64 serial, const Pending &p, const QString &what);
    QObject *exported(quint64 handle, bool *known) const;
    void proxyDestroyed(Proxy *proxy);

    void exportObject(QObject *object, quint64 *tag, quint64 *handle);
    bool resolveObject(quint64 tag, quint64 handle, QObject **object);
    Proxy *proxyFor(quint64 handle);

    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_outbox;
    int m_outboxOffset = 0;
    QPointer<QObject> m_root;
    QString m_key;
    pid_t m_peerPid = 0;
    bool m_valid = true;
    int m_requestTimeout;
    int m_replyTimeout;
    quint64 m_nextSerial = 0;
    quint64 m_nextHandle = 1;
    wire::FrameReader m_reader;
    QQueue<wire::Message> m_inbox;
    QHash<quint64, Pending *> m_pending;
    QHash<quint64, Export> m_exports;
    QHash<QObject *, quint64> m_handles;
    QHash<quint64, Proxy *> m_proxies;
};

} // namespace ipc
