#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <stdexcept>

class QObject;

// One way to call a delegate whether it lives in this process or behind an ipc::Proxy.
//
// Only invokables declared by the target's own classes count (Q_INVOKABLE methods and slots,
// public ones); QObject's own slots such as deleteLater are never reachable this way.
// Call these on the thread that owns the target (the main thread for proxies).
namespace ipc {

// Thrown only at the ipc boundary.
class RemoteError : public std::runtime_error {
public:
    enum class Kind { Timeout, DeadConnection, UnknownMethod, BadArguments };
    RemoteError(Kind kind, const QString &what);
    Kind kind() const { return m_kind; }
    static QString kindName(Kind kind);

private:
    Kind m_kind;
};

// Calls the invokable named `method` (the C++ name) on `target` with positional arguments,
// choosing the overload by argument count (and, among those, the first whose parameters the
// arguments convert to). A local target is called directly, each QVariant converted to the
// parameter's type; a QObject* travels as QVariant::fromValue<QObject*>. A proxy makes a
// synchronous remote call that serves incoming calls while it waits. Answers the return value
// (invalid QVariant for void; object results as QVariant::fromValue<QObject*>).
// Throws RemoteError (a null target is DeadConnection).
QVariant call(QObject *target, const char *method, const QVariantList &args = {});

// The same without waiting for or answering a result (remote: a one-way message; local: a
// direct call whose result is dropped).
void callOneWay(QObject *target, const char *method, const QVariantList &args = {});

// How an asynchronous call ends: with its result (error null) or with the error.
using Completion = std::function<void(const QVariant &result, const RemoteError *error)>;

// Calls without waiting, and hands the answer to `done` later, on the connection's thread,
// from the event loop (never inside callAsync for a proxy). There is no time-out: the caller
// decides when an answer is late; a connection that dies ends the call with DeadConnection.
// A local target is called at once and `done` runs before callAsync returns.
void callAsync(QObject *target, const char *method, const QVariantList &args, Completion done);

// Bytes queued for the far end of a proxy's connection and not yet taken by the socket; 0 for
// a local object or a dead connection.
qint64 pendingOutput(QObject *target);

// Ends a proxy's connection (the far end sees it closed); nothing for a local object.
void dropConnection(QObject *target);

// Whether target has an invokable of that name (for a proxy: the far object's answer, cached).
// False for a null target or a proxy whose connection is gone; never throws.
bool respondsTo(QObject *target, const char *method);

// Local object: true while it exists (non-null). Proxy: its connection is alive.
bool isValid(QObject *target);

// A stable key of the connection a proxy belongs to; empty for a local object.
QString connectionKey(QObject *target);

// The local half of call(): always invokes on `target` itself, even for a proxy object.
// Used by the connection to serve incoming calls.
QVariant invokeLocal(QObject *target, const char *method, const QVariantList &args);
bool respondsToLocal(const QObject *target, const char *method);

} // namespace ipc
