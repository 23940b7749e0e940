/*
 * Runs one end of a two-way call protocol over a Unix socket, where either side can call objects
 * the other has handed out. Outgoing calls are encoded, leave through sendFrame() and m_outbox,
 * and wait as a Pending in m_pending. Incoming bytes go from onReadable() through m_reader into
 * m_inbox and on to handle(), which runs a local method or settles a Pending. Our objects known to
 * the peer sit in m_exports with reference counts, the peer's in m_proxies. fail() ends a
 * connection once; callbacks may delete it, hence the QPointer checks after them.
 */
#include "Connection.h"

#include "Invoke.h"
#include "Proxy.h"
#include "SOASLLogger.h"
#include "UnixSocket.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ipc {

namespace {

    QAtomicInt g_defaultRequestTimeout = Connection::DefaultRequestTimeoutMs;
    QAtomicInt g_defaultReplyTimeout = Connection::DefaultReplyTimeoutMs;
    QBasicAtomicInteger<quint64> g_keyCounter = Q_BASIC_ATOMIC_INITIALIZER(0);

    QMutex &registryMutex()
    {
        static QMutex mutex;
        return mutex;
    }

    QList<Connection *> &registry()
    {
        static QList<Connection *> list;
        return list;
    }

    // Looks for the answer without sleeping for QuickAnswerSpinUs first: on a virtual machine
    // whose idle vCPUs halt, putting this thread to sleep lets its vCPU halt too, and the answer
    // then pays for waking it (tens of microseconds, several times a local round trip). After
    // that, sleeps in poll for up to QuickAnswerWaitMs.
    bool quickAnswerArrived(int fd)
    {
        // poll also returns 1 for a hang-up or a socket error; onReadable() then learns which from
        // read(). An interrupted final wait counts as no answer, and waitFor() goes on to its
        // event loop.
        pollfd ready { fd, POLLIN, 0 };
        QElapsedTimer spin;
        spin.start();
        do {
            if (::poll(&ready, 1, 0) == 1)
                return true;
        } while (spin.nsecsElapsed() < Connection::QuickAnswerSpinUs * 1000);
        return ::poll(&ready, 1, Connection::QuickAnswerWaitMs) == 1;
    }

} // namespace

// One call awaiting its answer. waitFor() keeps it on its stack; callRemoteAsync() puts it on the
// heap, where completeAsync() or the destructor frees it. A set completion tells the two apart.
// done means an answer came, possibly with failed set; dead means none can come any more.
struct Connection::Pending {
    // Null while waitFor() is still in its quick wait; until then only the flags tell it the
    // outcome.
    QEventLoop *loop = nullptr;
    bool done = false;
    bool dead = false;
    bool failed = false;
    RemoteError::Kind kind = RemoteError::Kind::BadArguments;
    QString text;
    QVariant result;
    QTimer *timer = nullptr;
    // The request is still partly in m_outbox. flushOutbox() clears this and restarts the timer
    // with the reply time-out.
    bool sending = false;
    Completion completion; // set for an asynchronous call, which owns no loop and no timer
};

// The constructor copies these values, so a change reaches only connections made afterwards.
void Connection::setDefaultTimeouts(int requestMs, int replyMs)
{
    g_defaultRequestTimeout.storeRelaxed(requestMs);
    g_defaultReplyTimeout.storeRelaxed(replyMs);
}

int Connection::defaultRequestTimeout() { return g_defaultRequestTimeout.loadRelaxed(); }

int Connection::defaultReplyTimeout() { return g_defaultReplyTimeout.loadRelaxed(); }

// Returns null, with the reason logged, when connecting fails or when the process at the other end
// runs under another uid. On success the new connection owns the descriptor, which closeSocket()
// closes.
Connection *Connection::connectToServer(const QString &path, QObject *rootObject, QObject *parent)
{
    QString error;
    const int fd = unixsocket::connectTo(path, &error);
    if (fd < 0) {
        SOASLLogger::shared()->debug("ipc: cannot connect to %@: %@", path, error);
        return nullptr;
    }
    uid_t uid = 0;
    pid_t pid = 0;
    if (!unixsocket::peerCredentials(fd, &uid, &pid) || uid != geteuid()) {
        SOASLLogger::shared()->error("ipc: refusing server at %@ run by uid %d", path, qint64(uid));
        ::close(fd);
        return nullptr;
    }
    return new Connection(fd, pid, rootObject, parent);
}

Connection::Connection(int fd, pid_t peerPid, QObject *rootObject, QObject *parent)
    : QObject(parent)
    , m_root(rootObject)
    , m_peerPid(peerPid)
    , m_requestTimeout(defaultRequestTimeout())
    , m_replyTimeout(defaultReplyTimeout())
{
    qRegisterMetaType<ipc::Connection *>();
    // The counter is shared by all connections of the process, so two connections to one peer get
    // different keys, such as ipc-4242-1 and ipc-4242-2 for pid 4242.
    m_key = QStringLiteral("ipc-%1-%2").arg(peerPid).arg(++g_keyCounter);
    m_fd = fd;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Connection::onReadable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket with room to write would fire this notifier continuously, so it is on only while
    // flushOutbox() holds bytes the kernel did not take.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &Connection::onWritable);
    QMutexLocker lock(&registryMutex());
    registry().append(this);
}

Connection::~Connection()
{
    {
        QMutexLocker lock(&registryMutex());
        registry().removeAll(this);
    }
    // Nested calls still waiting on this connection must not wait for an answer that cannot come.
    // Asynchronous ones are dropped: their callers may be going away with this connection.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending *p = it.value();
        if (p->completion) {
            delete p;
            it = m_pending.erase(it);
            continue;
        }
        // The Pending of a synchronous call lives on the stack of waitFor(), so it is only flagged
        // here, not deleted. waitFor() then sees that the connection is gone and throws without
        // touching its members.
        p->dead = true;
        if (p->loop)
            p->loop->quit();
        ++it;
    }
    m_valid = false;
    closeSocket();
    // The map is emptied and each back pointer cleared before the delete, so a proxy's destruction
    // can neither change the container being walked nor reach this half-destroyed object.
    const auto proxies = m_proxies;
    m_proxies.clear();
    for (Proxy *proxy : proxies) {
        proxy->m_connection = nullptr;
        delete proxy;
    }
}

// Returns a copy made under the lock, so callers can walk it while connections come and go. The
// copy does not keep the connections alive.
QList<Connection *> Connection::all()
{
    QMutexLocker lock(&registryMutex());
    return registry();
}

void Connection::setRootObject(QObject *root) { m_root = root; }

// Handle 0 stands for the root object on either side. It is not reference counted, so no release
// is ever sent for it.
Proxy *Connection::rootProxy() { return m_valid ? proxyFor(0) : nullptr; }

void Connection::invalidate() { fail(QStringLiteral("invalidated")); }

// Ends the connection once; later calls return at the first check. m_valid goes false before the
// rest, so sends attempted on the way do nothing. died() comes last because a receiver may delete
// this object, so a caller that goes on after fail() must first check that the connection still
// exists.
void Connection::fail(const QString &why)
{
    if (!m_valid)
        return;
    m_valid = false;
    SOASLLogger::shared()->debug("ipc: connection %@ ended: %@", m_key, why);
    closeSocket();
    m_inbox.clear();
    // A dead connection is kept a while for the proxies others hold, not for its buffers:
    // a half-received frame may be megabytes.
    m_reader = wire::FrameReader();
    QList<quint64> asynchronous;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        Pending *p = it.value();
        p->dead = true;
        if (p->completion)
            asynchronous.append(it.key());
        else if (p->loop)
            p->loop->quit();
    }
    // The far end can no longer reference anything of ours.
    for (const Export &e : qAsConst(m_exports))
        disconnect(e.watch);
    m_exports.clear();
    m_handles.clear();
    // From the event loop: a call that fails while it is being sent must not complete inside
    // callAsync.
    if (!asynchronous.isEmpty()) {
        // Serials are captured instead of pointers and looked up again when the event runs, since
        // an entry may be gone by then. If the connection is deleted first, Qt drops the event and
        // the destructor has freed the entries.
        QMetaObject::invokeMethod(
            this,
            [this, asynchronous] {
                for (quint64 serial : asynchronous) {
                    if (Pending *p = m_pending.value(serial))
                        completeAsync(serial, p);
                }
            },
            Qt::QueuedConnection);
    }
    Q_EMIT died(this);
}

// Settles an asynchronous call. The completion gets the result and a null error, or an empty
// result with the error: the peer's if it answered, DeadConnection if it did not. The entry leaves
// m_pending before the completion runs, so it cannot be settled twice, and it is freed even if the
// completion throws.
void Connection::completeAsync(quint64 serial, Pending *p)
{
    m_pending.remove(serial);
    const std::unique_ptr<Pending> owned(p);
    if (p->done && !p->failed) {
        p->completion(p->result, nullptr);
        return;
    }
    const RemoteError error = p->done
        ? RemoteError(p->kind, p->text)
        : RemoteError(RemoteError::Kind::DeadConnection, QStringLiteral("answer %1: connection died").arg(serial));
    p->completion(QVariant(), &error);
}

// Can run twice, from fail() and again from the destructor: the null notifiers and the -1
// descriptor leave the second pass nothing to do.
void Connection::closeSocket()
{
    // This may run inside a notifier's own signal: switch them off now, delete them later.
    for (QSocketNotifier *n : { m_readNotifier, m_writeNotifier }) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_outbox = QByteArray();
    m_outboxOffset = 0;
}

void Connection::onReadable()
{
    if (!m_valid)
        return;
    // Bounded per wake-up, so a flooding peer cannot make us buffer without parsing.
    char buffer[65536];
    // At most 16 reads of 65536 bytes, 1 MiB in all. A short read is taken to mean that the socket
    // is empty for now; if more arrives, the notifier fires again.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_reader.append(QByteArray(buffer, int(n)));
            if (size_t(n) < sizeof buffer)
                break;
            continue;
        }
        if (n == 0) {
            fail(QStringLiteral("peer closed the connection"));
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        fail(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    QCborValue payload;
    // All complete frames are parsed before the first one is handled. A malformed frame therefore
    // also discards the good messages queued ahead of it, as fail() clears m_inbox.
    for (;;) {
        const auto result = m_reader.next(&payload);
        if (result == wire::FrameReader::Result::NeedMore)
            break;
        wire::Message message;
        QString error;
        if (result == wire::FrameReader::Result::Malformed || !wire::parseMessage(payload, &message, &error)) {
            const QString why = result == wire::FrameReader::Result::Malformed ? m_reader.error() : error;
            SOASLLogger::shared()->error("ipc: closing connection %@ (pid %d): %@", m_key, qint64(m_peerPid), why);
            fail(why);
            return;
        }
        m_inbox.enqueue(std::move(message));
    }
    // Handled in order, right here. A call that waits in a nested loop gets this notifier
    // again there, and the messages behind it (its answer among them) are served inside.
    QPointer<Connection> self(this);
    while (self && m_valid && !m_inbox.isEmpty()) {
        // Taken off the queue before it is handled, because handle() may re-enter onReadable()
        // through a nested wait, which then serves the rest of the queue.
        wire::Message message = m_inbox.dequeue();
        handle(message);
    }
}

void Connection::onWritable()
{
    if (!m_valid)
        return;
    flushOutbox();
}

// If 100 bytes are queued and the kernel takes 60, m_outboxOffset stands at 60 and the write
// notifier brings us back for the other 40. The buffer is cleared only when everything is out.
// MSG_NOSIGNAL makes a vanished peer show up as an error that fail() handles, instead of a SIGPIPE
// that would by default end the process.
void Connection::flushOutbox()
{
    while (m_outboxOffset < m_outbox.size()) {
        const ssize_t n = ::send(
            m_fd, m_outbox.constData() + m_outboxOffset, size_t(m_outbox.size() - m_outboxOffset), MSG_NOSIGNAL);
        if (n > 0) {
            m_outboxOffset += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        fail(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    m_outbox.clear();
    m_outboxOffset = 0;
    m_writeNotifier->setEnabled(false);
    // Requests that were still leaving now wait for their answers.
    for (Pending *p : qAsConst(m_pending)) {
        if (p->sending) {
            p->sending = false;
            if (p->timer)
                p->timer->start(m_replyTimeout);
        }
    }
}

void Connection::handle(wire::Message &message)
{
    switch (message.type) {
    case wire::Type::Call:
        handleCall(message);
        break;
    case wire::Type::RespondsTo:
        handleRespondsTo(message);
        break;
    case wire::Type::Reply:
    case wire::Type::Error:
        handleAnswer(message);
        break;
    case wire::Type::Release:
        handleRelease(message);
        break;
    }
}

// known separates a handle missing from the table from one that is valid but has no object: handle
// 0 is known even when no root is set, and the result is then null.
QObject *Connection::exported(quint64 handle, bool *known) const
{
    if (handle == 0) {
        *known = true;
        return m_root;
    }
    const auto it = m_exports.constFind(handle);
    *known = it != m_exports.cend();
    return *known ? it->object.data() : nullptr;
}

// Decodes the arguments, runs the method on the exported object and sends back the result or an
// error under the same serial, by which the caller finds its Pending. A one-way call gets no
// answer, so its failures only go to the log.
void Connection::handleCall(const wire::Message &message)
{
    const QString what = QString::fromLatin1(message.method);
    auto answerError = [&](RemoteError::Kind kind, const QString &text) {
        if (message.oneWay)
            SOASLLogger::shared()->debug("ipc: one-way %@ failed: %@", what, text);
        else
            send(wire::errorMessage(message.serial, int(kind), text));
    };
    bool known = false;
    QObject *target = exported(message.handle, &known);
    if (!target) {
        answerError(RemoteError::Kind::UnknownMethod,
            QStringLiteral("%1: no object for handle %2").arg(what).arg(message.handle));
        return;
    }
    QVariantList args;
    args.reserve(int(message.args.size()));
    for (const QCborValue &c : message.args) {
        QVariant v;
        QString error;
        if (!wire::fromCbor(
                c, [this](quint64 tag, quint64 h, QObject **o) { return resolveObject(tag, h, o); }, &v, &error)) {
            answerError(RemoteError::Kind::BadArguments, QStringLiteral("%1: %2").arg(what, error));
            return;
        }
        args.append(v);
    }

    // The method may run an event loop, end the connection or delete it, so both self and m_valid
    // are checked before an answer goes out.
    QPointer<Connection> self(this);
    QVariant result;
    // A RemoteError travels back with its own kind; other standard exceptions are reported as
    // BadArguments with their text. Neither may escape into the event loop that called us.
    try {
        if (message.oneWay)
            callOneWay(target, message.method.constData(), args);
        else
            result = call(target, message.method.constData(), args);
    } catch (const RemoteError &e) {
        if (self && m_valid)
            answerError(e.kind(), QString::fromStdString(e.what()));
        return;
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("ipc: %@ raised: %s", what, e.what());
        if (self && m_valid)
            answerError(RemoteError::Kind::BadArguments,
                QStringLiteral("%1 raised: %2").arg(what, QString::fromUtf8(e.what())));
        return;
    }
    if (!self || !m_valid || message.oneWay)
        return;
    QByteArray frame;
    QString error;
    // A result that cannot be encoded is answered with an error, so that the caller does not sit
    // waiting for its time-out.
    if (!encode([&](const wire::ExportHandle &ex) {
            return wire::encodeReply(&frame, message.serial, result, ex, &error);
        })) {
        answerError(RemoteError::Kind::BadArguments, QStringLiteral("%1 result: %2").arg(what, error));
        return;
    }
    sendFrame(frame);
}

// An unknown handle or a missing object is answered with false, not with an error.
void Connection::handleRespondsTo(const wire::Message &message)
{
    bool known = false;
    QObject *target = exported(message.handle, &known);
    QPointer<Connection> self(this);
    const bool answer = target && respondsTo(target, message.method.constData());
    if (self && m_valid)
        send(wire::replyMessage(message.serial, answer));
}

// Finds the waiting call by its serial. None is left once finish() has removed it, as after a
// time-out, and the answer is then dropped undecoded.
void Connection::handleAnswer(const wire::Message &message)
{
    Pending *p = m_pending.value(message.serial);
    if (!p) {
        SOASLLogger::shared()->debug("ipc: late answer %d on %@ dropped", qint64(message.serial), m_key);
        return;
    }
    if (message.type == wire::Type::Error) {
        p->failed = true;
        p->kind = RemoteError::Kind(message.errorKind);
        p->text = message.errorText;
    } else {
        QString error;
        // A result that cannot be decoded fails this one call with BadArguments; the connection
        // carries on.
        if (!wire::fromCbor(
                message.result, [this](quint64 tag, quint64 h, QObject **o) { return resolveObject(tag, h, o); },
                &p->result, &error)) {
            p->failed = true;
            p->kind = RemoteError::Kind::BadArguments;
            p->text = error;
        }
    }
    p->done = true;
    if (p->completion)
        completeAsync(message.serial, p);
    else if (p->loop)
        p->loop->quit();
}

void Connection::handleRelease(const wire::Message &message) { dropReferences(message.handle, message.count); }

void Connection::send(const QCborValue &message) { sendFrame(wire::frame(message)); }

// The backlog is measured before the new frame is added, so one frame may carry it beyond
// MaxPendingOutput. Both the limit and a write error end in fail(), so callers that go on must
// check the connection again.
void Connection::sendFrame(const QByteArray &frame)
{
    if (!m_valid)
        return;
    // A peer that stopped reading must not make us buffer without end.
    if (m_outbox.size() - m_outboxOffset > MaxPendingOutput) {
        SOASLLogger::shared()->error("ipc: closing connection %@: the peer does not read", m_key);
        fail(QStringLiteral("output backlog"));
        return;
    }
    if (m_outbox.isEmpty())
        m_outbox = frame;
    else
        m_outbox.append(frame);
    // Straight to the kernel unless earlier bytes still wait for the socket to drain.
    if (!m_writeNotifier->isEnabled())
        flushOutbox();
}

// A proxy of this very connection goes back as the peer's own handle; any other object, including
// a proxy of another connection, is exported as ours. An object keeps its handle while it stays
// exported, and each mention adds a reference: passed twice, it has one handle and two references.
void Connection::exportObject(QObject *object, quint64 *tag, quint64 *handleOut)
{
    if (auto *proxy = qobject_cast<Proxy *>(object); proxy && proxy->connection() == this) {
        *tag = wire::TagReceiverObject;
        *handleOut = proxy->handle();
        return;
    }
    *tag = wire::TagSenderObject;
    if (object == m_root) {
        *handleOut = 0;
        return;
    }
    quint64 handle = m_handles.value(object, 0);
    if (!handle) {
        handle = m_nextHandle++;
        m_handles.insert(object, handle);
        Export &e = m_exports[handle];
        e.object = object;
        // A destroyed object has to leave both tables at once. Its address can be reused, and a
        // stale entry in m_handles would give the new object the old handle.
        e.watch = connect(object, &QObject::destroyed, this, [this, handle, object] {
            m_exports.remove(handle);
            if (m_handles.value(object) == handle)
                m_handles.remove(object);
        });
    }
    ++m_exports[handle].references;
    *handleOut = handle;
}

bool Connection::encode(const std::function<bool(const wire::ExportHandle &)> &write)
{
    // References handed out by a message that is never sent must be taken back.
    QVector<quint64> exportedNow;
    const bool ok = write([&](QObject *o, quint64 *tag, quint64 *handle) {
        exportObject(o, tag, handle);
        if (*tag == wire::TagSenderObject && *handle != 0)
            exportedNow.append(*handle);
    });
    if (!ok) {
        // A handle is listed once per mention, so a failed message that named an object twice
        // takes back two references.
        for (quint64 handle : qAsConst(exportedNow))
            dropReferences(handle, 1);
    }
    return ok;
}

// Forgets the export when its last reference goes. An unknown handle is ignored, since the object
// may have been destroyed here while the peer's release was on its way.
void Connection::dropReferences(quint64 handle, qint64 count)
{
    auto it = m_exports.find(handle);
    if (it == m_exports.end())
        return;
    it->references -= count;
    if (it->references > 0)
        return;
    disconnect(it->watch);
    if (it->object)
        m_handles.remove(it->object.data());
    m_exports.erase(it);
}

// The tags are seen from the sender: a receiver object is one of ours coming back, and anything
// else belongs to the peer and becomes a proxy. m_received counts the mentions, in step with the
// references the peer holds for us.
bool Connection::resolveObject(quint64 tag, quint64 handle, QObject **object)
{
    if (tag == wire::TagReceiverObject) {
        bool known = false;
        *object = exported(handle, &known);
        return known;
    }
    Proxy *proxy = proxyFor(handle);
    if (handle != 0)
        ++proxy->m_received;
    *object = proxy;
    return true;
}

// Keeps one proxy per handle, so the same remote object gives the same pointer for as long as its
// proxy lives.
Proxy *Connection::proxyFor(quint64 handle)
{
    Proxy *&proxy = m_proxies[handle];
    if (!proxy)
        proxy = new Proxy(this, handle);
    return proxy;
}

void Connection::proxyDestroyed(Proxy *proxy)
{
    if (m_proxies.value(proxy->handle()) != proxy)
        return;
    m_proxies.remove(proxy->handle());
    // Gives back exactly as many references as were received. If two were received and the peer
    // has already sent the object a third time, its count goes 3 - 2 = 1 and the export survives
    // for that message.
    if (m_valid && proxy->handle() != 0 && proxy->m_received > 0)
        send(wire::releaseMessage(proxy->handle(), proxy->m_received));
}

// Runs f on the owner's thread and blocks until it is done, which is what allows the captures by
// reference. Called on that thread itself it would deadlock, so callers compare threads first.
// Exceptions are carried back and rethrown here, as they must not pass through Qt's event
// delivery. The result type needs a default value.
template <typename F> static auto onOwnerThread(QObject *owner, F f) -> decltype(f())
{
    decltype(f()) result {};
    std::exception_ptr error;
    const bool delivered = QMetaObject::invokeMethod(
        owner,
        [&] {
            try {
                result = f();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!delivered)
        throw RemoteError(RemoteError::Kind::DeadConnection, QStringLiteral("connection thread unreachable"));
    if (error)
        std::rethrow_exception(error);
    return result;
}

QVariant Connection::callRemote(Proxy *proxy, const char *method, const QVariantList &args, bool oneWay)
{
    if (QThread::currentThread() != thread()) {
        QPointer<Proxy> guard(proxy);
        // The proxy can be deleted while this call waits in the owner's queue, so the guard is
        // tested there, not before queueing.
        return onOwnerThread(this, [&] {
            if (!guard)
                throw RemoteError(RemoteError::Kind::DeadConnection, QStringLiteral("proxy gone"));
            return callRemote(guard, method, args, oneWay);
        });
    }
    const QString what = QString::fromLatin1(method);
    if (!m_valid)
        throw RemoteError(RemoteError::Kind::DeadConnection, what + QStringLiteral(": connection is gone"));
    const QByteArray name(method);
    if (!wire::isMethodName(name))
        throw RemoteError(RemoteError::Kind::UnknownMethod, what + QStringLiteral(": not a method name"));
    const quint64 serial = ++m_nextSerial;
    QByteArray frame;
    QString error;
    if (!encode([&](const wire::ExportHandle &ex) {
            return wire::encodeCall(&frame, serial, proxy->handle(), name, args, oneWay, ex, &error);
        }))
        throw RemoteError(RemoteError::Kind::BadArguments, what + QStringLiteral(": ") + error);
    QPointer<Connection> self(this);
    sendFrame(frame);
    if (!self || !m_valid)
        throw RemoteError(RemoteError::Kind::DeadConnection, what + QStringLiteral(": connection is gone"));
    if (oneWay)
        return QVariant();
    // The call is registered only now, after sending. Answers are read on this same thread by
    // onReadable(), so none can have been missed.
    return waitFor(serial, what);
}

// Bad input throws at once; after the call is registered, its outcome arrives through done. There
// is no time-out: the call stays pending until an answer comes or the connection ends.
void Connection::callRemoteAsync(Proxy *proxy, const char *method, const QVariantList &args, Completion done)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString what = QString::fromLatin1(method);
    if (!m_valid)
        throw RemoteError(RemoteError::Kind::DeadConnection, what + QStringLiteral(": connection is gone"));
    const QByteArray name(method);
    if (!wire::isMethodName(name))
        throw RemoteError(RemoteError::Kind::UnknownMethod, what + QStringLiteral(": not a method name"));
    const quint64 serial = ++m_nextSerial;
    QByteArray frame;
    QString error;
    if (!encode([&](const wire::ExportHandle &ex) {
            return wire::encodeCall(&frame, serial, proxy->handle(), name, args, false, ex, &error);
        }))
        throw RemoteError(RemoteError::Kind::BadArguments, what + QStringLiteral(": ") + error);
    auto *p = new Pending;
    p->completion = std::move(done);
    // Inserted before sending, unlike a synchronous call, so that fail() finds it if the write
    // breaks.
    m_pending.insert(serial, p);
    // A write failure ends the connection, which completes the call from the event loop.
    sendFrame(frame);
}

// Asks the peer once per method name and keeps the answer in the proxy. A time-out, an error or a
// dead connection gives false without being kept, so the next query asks again.
bool Connection::respondsToRemote(Proxy *proxy, const char *method)
{
    if (QThread::currentThread() != thread()) {
        QPointer<Proxy> guard(proxy);
        return onOwnerThread(this, [&] { return guard && respondsToRemote(guard, method); });
    }
    if (!m_valid)
        return false;
    const QByteArray name(method);
    if (!wire::isMethodName(name))
        return false;
    const auto cached = proxy->m_respondsTo.constFind(name);
    if (cached != proxy->m_respondsTo.cend())
        return *cached;
    const quint64 serial = ++m_nextSerial;
    QPointer<Connection> self(this);
    QPointer<Proxy> guard(proxy);
    send(wire::respondsToMessage(serial, proxy->handle(), name));
    if (!self || !m_valid)
        return false;
    bool answer = false;
    try {
        answer = waitFor(serial, QString::fromLatin1(name)).toBool();
    } catch (const RemoteError &) {
        return false;
    }
    // An object's interface does not change while it lives, so the answer can be kept.
    if (guard)
        guard->m_respondsTo.insert(name, answer);
    return answer;
}

// Blocks the caller but keeps serving the connection, so the peer can call back into us before it
// answers. The Pending is on this stack, so while the connection lives, finish() must take it out
// of m_pending before this returns.
QVariant Connection::waitFor(quint64 serial, const QString &what)
{
    Pending p;
    m_pending.insert(serial, &p);
    QPointer<Connection> self(this);

    // Most answers come within microseconds: wait for them on this socket alone before paying
    // for a nested event loop. Anything else waits at most QuickAnswerWaitMs for it.
    if (m_outboxOffset >= m_outbox.size()) {
        if (quickAnswerArrived(m_fd))
            onReadable();
        if (!self)
            throw RemoteError(RemoteError::Kind::DeadConnection, what + QStringLiteral(": connection deleted"));
        if (p.done || p.dead)
            return finish(serial, p, what);
    }

    QEventLoop loop;
    p.loop = &loop;

    // The request time-out covers handing the message to a peer that does not read; the reply
    // time-out starts once it is written.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    p.timer = &timer;
    p.sending = m_outboxOffset < m_outbox.size();
    timer.start(p.sending ? m_requestTimeout : m_replyTimeout);
    // Waits can nest. If the answer to an outer call arrives inside an inner loop, quit() marks
    // the outer loop, which returns only after the inner wait is over. The flags, not the return
    // of exec(), decide whether this wait is finished.
    while (!p.done && !p.dead && !timedOut) {
        // Once the application is quitting, a nested loop returns at once without serving
        // anything; the answer and the timer are then served here.
        if (loop.exec() < 0)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!self)
        throw RemoteError(RemoteError::Kind::DeadConnection, what + QStringLiteral(": connection deleted"));
    return finish(serial, p, what);
}

// done is tested first, so an answer that came in just before the connection ended or the timer
// fired still counts. With neither flag set it was a time-out, and sending tells which of the two
// ran out.
QVariant Connection::finish(quint64 serial, const Pending &p, const QString &what)
{
    m_pending.remove(serial);
    if (p.done) {
        if (p.failed)
            throw RemoteError(p.kind, p.text);
        return p.result;
    }
    if (p.dead)
        throw RemoteError(RemoteError::Kind::DeadConnection, what + QStringLiteral(": connection died"));
    throw RemoteError(RemoteError::Kind::Timeout,
        what + QStringLiteral(": no %1 in time").arg(p.sending ? QStringLiteral("request") : QStringLiteral("reply")));
}

} // namespace ipc
