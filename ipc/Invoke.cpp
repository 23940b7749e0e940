/*
 * Routes calls by method name to an object in this process or to one behind a Proxy. The public
 * functions test the target with a cast to Proxy: a proxy's work goes to its Connection, anything
 * else is handled here through Qt's meta-object system. On the local path, invokeLocal searches
 * the overloads with forEachCallable, converts the arguments with convertArgument and invokes
 * directly on the calling thread. Lookup, argument and dead-connection failures are raised as
 * RemoteError, which callAsync passes to its completion for local targets. Nothing is remembered
 * here between calls.
 */
#include "Invoke.h"

#include "Connection.h"
#include "Proxy.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>

#include <limits>
#include <vector>

namespace ipc {

RemoteError::RemoteError(Kind kind, const QString &what)
    : std::runtime_error(what.toStdString())
    , m_kind(kind)
{
}

QString RemoteError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Timeout:
        return QStringLiteral("Timeout");
    case Kind::DeadConnection:
        return QStringLiteral("DeadConnection");
    case Kind::UnknownMethod:
        return QStringLiteral("UnknownMethod");
    case Kind::BadArguments:
        return QStringLiteral("BadArguments");
    }
    return QStringLiteral("Unknown");
}

namespace {

    // QMetaMethod::invoke takes at most ten arguments.
    constexpr int MaxArguments = 10;

    // Signals and constructors are excluded by the type test, protected and private slots by the
    // access test.
    bool isCallable(const QMetaMethod &m)
    {
        return m.access() == QMetaMethod::Public
            && (m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot);
    }

    // Methods declared by QObject itself (deleteLater, destroyed, ...) are not part of any
    // delegate's interface and must not be reachable from another process.
    template <typename F> void forEachCallable(const QMetaObject *mo, const char *method, F f)
    {
        const QByteArray name(method);
        // Method indices run from the base class down, so starting at QObject's count skips
        // exactly its own methods. Overloads are therefore visited base class first, in index
        // order, until f answers false.
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (isCallable(m) && m.name() == name && !f(m))
                return;
        }
    }

    bool isIntegerType(int type)
    {
        switch (type) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
        }
    }

    // isObject is also true for a null object pointer, which lets the caller tell "no object" from
    // "not an object".
    QObject *objectIn(const QVariant &v, bool *isObject)
    {
        *isObject = v.userType() == QMetaType::QObjectStar
            || (QMetaType::typeFlags(v.userType()) & QMetaType::PointerToQObject);
        return *isObject ? *static_cast<QObject *const *>(v.constData()) : nullptr;
    }

    // Converts one argument to a parameter type; false when it does not fit.
    bool convertArgument(const QVariant &in, int type, QVariant *out)
    {
        // Must come before the test for an invalid input, so that a QVariant parameter receives an
        // invalid variant unchanged.
        if (type == QMetaType::QVariant) {
            *out = in;
            return true;
        }
        if (type == QMetaType::UnknownType)
            return false;
        if (QMetaType::typeFlags(type) & QMetaType::PointerToQObject) {
            bool isObject = false;
            QObject *object = objectIn(in, &isObject);
            // An invalid variant passes as a null pointer, while a value of some other type is
            // refused.
            if (in.isValid() && !isObject)
                return false;
            // The object's real class decides, not the pointer type it travelled as. A Proxy thus
            // fits a QObject* parameter but not one of an unrelated QObject subclass.
            const QMetaObject *wanted = QMetaType::metaObjectForType(type);
            if (object && wanted && !object->metaObject()->inherits(wanted))
                return false;
            *out = QVariant(type, &object);
            return true;
        }
        // A missing value becomes the parameter type's default, such as 0 for an int or an empty
        // QString.
        if (!in.isValid()) {
            *out = QVariant(type, nullptr);
            return true;
        }
        if (in.userType() == type) {
            *out = in;
            return true;
        }
        QVariant converted = in;
        if (!converted.convert(type))
            return false;
        // Integers must not be truncated on the way into a narrower parameter.
        if (isIntegerType(type) && isIntegerType(in.userType())) {
            // Only the 64-bit-capable unsigned types count as unsigned here; the narrower ones fit
            // a qint64, so the signed comparison below handles them exactly.
            const bool inUnsigned = in.userType() == QMetaType::ULongLong || in.userType() == QMetaType::ULong;
            const bool outUnsigned = type == QMetaType::ULongLong || type == QMetaType::ULong;
            if (inUnsigned || outUnsigned) {
                // Comparing bits is not enough when signedness changes. An int of -1 and its
                // ULongLong conversion both read as 18446744073709551615, so the sign is tested
                // too; likewise 9223372036854775808 into a LongLong compares equal and is caught
                // by the upper limit.
                if (in.toULongLong() != converted.toULongLong() || (!inUnsigned && in.toLongLong() < 0)
                    || (inUnsigned && !outUnsigned && in.toULongLong() > quint64(std::numeric_limits<qint64>::max())))
                    return false;
            } else if (in.toLongLong() != converted.toLongLong()) {
                // For example, the LongLong 5000000000 converts to the Int 705032704; the two
                // differ, so the overload is rejected rather than called with a wrong number.
                return false;
            }
        }
        *out = converted;
        return true;
    }

    // Rewraps a pointer to a QObject subclass as plain QObject*, so callers can read object
    // results as one type.
    QVariant returnValue(int type, const QVariant &holder)
    {
        if (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)
            return QVariant::fromValue(*static_cast<QObject *const *>(holder.constData()));
        return holder;
    }

} // namespace

bool respondsToLocal(const QObject *target, const char *method)
{
    if (!target || !method)
        return false;
    bool found = false;
    // Answering false from the callback stops at the first match; neither overloads nor parameters
    // matter here.
    forEachCallable(target->metaObject(), method, [&](const QMetaMethod &) {
        found = true;
        return false;
    });
    return found;
}

QVariant invokeLocal(QObject *target, const char *method, const QVariantList &args)
{
    if (!target)
        throw RemoteError(RemoteError::Kind::DeadConnection, QStringLiteral("call on a null object"));
    // Built only for an error: this is the path of every delegate call.
    auto what = [&] {
        return QString::fromLatin1(target->metaObject()->className()) + QLatin1String("::")
            + QString::fromLatin1(method ? method : "");
    };
    if (!method)
        throw RemoteError(RemoteError::Kind::UnknownMethod, what());
    // Checked up front because the argument array below has exactly MaxArguments slots.
    if (args.size() > MaxArguments)
        throw RemoteError(RemoteError::Kind::BadArguments, what() + QStringLiteral(": too many arguments"));

    // Separates the two failures after the search: no method of that name is UnknownMethod, a name
    // whose overloads all reject the arguments is BadArguments.
    bool named = false;
    QMetaMethod chosen;
    std::vector<QVariant> holders;
    forEachCallable(target->metaObject(), method, [&](const QMetaMethod &m) {
        named = true;
        // Answering true moves on to the next overload. A method with default arguments is listed
        // by moc once for each accepted count, so leaving those arguments out still matches.
        if (m.parameterCount() != args.size())
            return true;
        // Each candidate converts into a fresh vector, so an overload that fails at its third
        // argument leaves nothing behind for the next one.
        std::vector<QVariant> converted(size_t(args.size()));
        for (int i = 0; i < args.size(); ++i) {
            if (!convertArgument(args.at(i), m.parameterType(i), &converted[size_t(i)]))
                return true;
        }
        chosen = m;
        holders = std::move(converted);
        return false;
    });
    if (!named)
        throw RemoteError(RemoteError::Kind::UnknownMethod, what());
    if (!chosen.isValid())
        throw RemoteError(RemoteError::Kind::BadArguments,
            what() + QStringLiteral(": no overload takes these %1 argument(s)").arg(args.size()));

    // These entries only point into holders, which must stay alive and unresized until invoke
    // returns. Slots past args.size() stay empty and mark the end of the list.
    QGenericArgument a[MaxArguments];
    for (int i = 0; i < args.size(); ++i) {
        QVariant &h = holders[size_t(i)];
        // A QVariant parameter receives the variant itself, anything else the converted value.
        void *data = chosen.parameterType(i) == QMetaType::QVariant ? static_cast<void *>(&h) : h.data();
        a[i] = QGenericArgument(QMetaType::typeName(chosen.parameterType(i)), data);
    }

    const int returnType = chosen.returnType();
    QVariant result;
    QGenericReturnArgument ret;
    if (returnType == QMetaType::QVariant) {
        // The name has to match the declared return type, or invoke refuses the call. The method
        // writes straight into result.
        ret = QGenericReturnArgument(chosen.typeName(), &result);
    } else if (returnType != QMetaType::Void && returnType != QMetaType::UnknownType) {
        // Creates a default value of the return type first, because invoke needs existing storage
        // to write to.
        result = QVariant(returnType, nullptr);
        ret = QGenericReturnArgument(chosen.typeName(), result.data());
    }
    // A direct connection runs the method before invoke returns, which the pointers to local
    // storage depend on.
    if (!chosen.invoke(target, Qt::DirectConnection, ret, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]))
        throw RemoteError(RemoteError::Kind::BadArguments, what() + QStringLiteral(": invocation refused"));
    // For void or an unregistered return type, result is still the invalid variant it started as.
    if (returnType == QMetaType::QVariant || returnType == QMetaType::Void || returnType == QMetaType::UnknownType)
        return result;
    return returnValue(returnType, result);
}

namespace {

    // Gives callers a connection that is non-null and valid at this moment, or throws
    // DeadConnection before anything is sent.
    Connection *connectionOf(Proxy *proxy, const char *method)
    {
        Connection *connection = proxy->connection();
        if (!connection || !connection->isValid())
            throw RemoteError(RemoteError::Kind::DeadConnection,
                QString::fromLatin1(method ? method : "") + QStringLiteral(": connection is gone"));
        return connection;
    }

} // namespace

QVariant call(QObject *target, const char *method, const QVariantList &args)
{
    if (auto *proxy = qobject_cast<Proxy *>(target)) {
        if (!method)
            throw RemoteError(RemoteError::Kind::UnknownMethod, QStringLiteral("no method name"));
        return connectionOf(proxy, method)->callRemote(proxy, method, args, false);
    }
    return invokeLocal(target, method, args);
}

void callOneWay(QObject *target, const char *method, const QVariantList &args)
{
    if (auto *proxy = qobject_cast<Proxy *>(target)) {
        if (!method)
            throw RemoteError(RemoteError::Kind::UnknownMethod, QStringLiteral("no method name"));
        connectionOf(proxy, method)->callRemote(proxy, method, args, true);
        return;
    }
    invokeLocal(target, method, args);
}

void callAsync(QObject *target, const char *method, const QVariantList &args, Completion done)
{
    if (auto *proxy = qobject_cast<Proxy *>(target)) {
        if (!method)
            throw RemoteError(RemoteError::Kind::UnknownMethod, QStringLiteral("no method name"));
        // A proxy whose connection is already gone makes this throw to the caller, and done is not
        // run. Local failures below go to done instead.
        connectionOf(proxy, method)->callRemoteAsync(proxy, method, args, std::move(done));
        return;
    }
    QVariant result;
    try {
        result = invokeLocal(target, method, args);
    } catch (const RemoteError &e) {
        // The error lives only until done returns; a completion that needs it later must copy it.
        done(QVariant(), &e);
        return;
    }
    // Kept outside the try block, so a RemoteError thrown by done itself is not caught here and
    // cannot cause a second completion.
    done(result, nullptr);
}

qint64 pendingOutput(QObject *target)
{
    auto *proxy = qobject_cast<Proxy *>(target);
    Connection *connection = proxy ? proxy->connection() : nullptr;
    return connection && connection->isValid() ? connection->pendingOutput() : 0;
}

void dropConnection(QObject *target)
{
    auto *proxy = qobject_cast<Proxy *>(target);
    if (Connection *connection = proxy ? proxy->connection() : nullptr)
        connection->invalidate();
}

bool respondsTo(QObject *target, const char *method)
{
    if (auto *proxy = qobject_cast<Proxy *>(target)) {
        Connection *connection = proxy->connection();
        // The tests short-circuit, so a null method name or a vanished connection answers false
        // without asking the far end.
        return method && connection && connection->respondsToRemote(proxy, method);
    }
    return respondsToLocal(target, method);
}

bool isValid(QObject *target)
{
    if (auto *proxy = qobject_cast<Proxy *>(target))
        return proxy->isValid();
    return target != nullptr;
}

QString connectionKey(QObject *target)
{
    // The key remains available after the connection dies, for as long as the Connection object
    // itself exists.
    if (auto *proxy = qobject_cast<Proxy *>(target))
        return proxy->connection() ? proxy->connection()->key() : QString();
    return QString();
}

} // namespace ipc
