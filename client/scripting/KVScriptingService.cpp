/*
 * Answers D-Bus calls with the outcome of asynchronous scripting commands. A slot passes its
 * arguments to the commands object together with a completion from delayedReply, then returns at
 * once with a placeholder. When the command completes, that completion turns the result into a
 * reply of the slot's declared type, or into a named error, and sends it to the caller. Calls
 * share no state here, since each completion carries its own message and connection.
 */
#include "KVScriptingService.h"

#include "SOASLLogger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>

KVScriptingService::KVScriptingService(KVScriptCommands *commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
}

bool KVScriptingService::registerOn(QDBusConnection connection, bool claimServiceName)
{
    if (!connection.isConnected())
        return false;
    // The object is exported before the name is claimed, so a program that sees the name appear
    // already finds the object behind it.
    if (!connection.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportAllSlots)) {
        SOASLLogger::shared()->error("Could not register %s: %@", ObjectPath, connection.lastError().message());
        return false;
    }
    if (claimServiceName && !connection.registerService(QLatin1String(ServiceName))) {
        SOASLLogger::shared()->error("Could not claim %s: %@", ServiceName, connection.lastError().message());
        // A failed claim takes the export back, so a false return leaves nothing registered.
        connection.unregisterObject(QLatin1String(ObjectPath));
        return false;
    }
    return true;
}

QString KVScriptingService::errorName(int errorNumber)
{
    // A number without a case below keeps this kind, so 7 gives "com.orvanti.Client.Error.Failed".
    const char *kind = "Failed";
    switch (errorNumber) {
    case KVCommandCoercionError:
        kind = "NotText";
        break;
    case KVCommandInvalidFaxNumber:
        kind = "InvalidFaxNumber";
        break;
    case KVCommandInvalidFaxFile:
        kind = "InvalidFaxFile";
        break;
    case KVCommandNotSent:
        kind = "NotConnected";
        break;
    case KVCommandServerError:
        kind = "PhoneSystemError";
        break;
    case KVCommandNoAnswer:
        kind = "NoAnswer";
        break;
    }
    return QStringLiteral("com.orvanti.Client.Error.") + QLatin1String(kind);
}

QVariant KVScriptingService::toDBusValue(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDateTime:
        // 14:30 at UTC+2 goes out as 12:30 with a trailing Z, so the reader needs no knowledge of
        // this machine's time zone.
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        // Values are converted in place and recursively, so a date inside a list inside a map is
        // reached too.
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = toDBusValue(it.value());
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &v : list)
            v = toDBusValue(v);
        return list;
    }
    case QMetaType::QStringList:
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::UnknownType:
        return QString(QLatin1String("")); // a variant cannot be empty on the bus
    default:
        // Other types go out as their text; one that QVariant cannot convert becomes an empty
        // string.
        return value.toString();
    }
}

KVScriptCommands::Completion KVScriptingService::delayedReply(Reply form)
{
    // QDBusContext knows the call only while the slot runs, so the reply is marked as delayed and
    // the message and connection are copied now for the completion. This also happens before the
    // command starts, because the completion is built as its argument; a command that refuses a
    // parameter at once can therefore already answer.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    return [call, bus, form](const KVCommandResult &result) mutable {
        if (!result.ok) {
            bus.send(call.createErrorReply(
                errorName(result.errorNumber), QStringLiteral("%1: %2").arg(result.errorNumber).arg(result.errorText)));
            return;
        }
        QVariant answer;
        // The form has to match the slot's return type, as callers read the reply by that
        // signature.
        switch (form) {
        case Reply::Text:
            answer = result.value.toString();
            break;
        case Reply::Variant:
            answer = QVariant::fromValue(QDBusVariant(toDBusValue(result.value)));
            break;
        case Reply::Map:
            answer = toDBusValue(result.value.toMap());
            break;
        case Reply::TextList:
            answer = result.value.toStringList();
            break;
        }
        bus.send(call.createReply(answer));
    };
}

QString KVScriptingService::placeCall(const QString &number)
{
    // The empty return value below is not sent, because the call is already marked as delayed; the
    // other slots work the same way.
    m_commands->placeCall(number, delayedReply(Reply::Text));
    return {};
}

QDBusVariant KVScriptingService::hangupCall(const QString &callId)
{
    m_commands->hangupCall(callId, delayedReply(Reply::Variant));
    return {};
}

QVariantMap KVScriptingService::getCallState(const QString &callId)
{
    m_commands->getCallState(callId, delayedReply(Reply::Map));
    return {};
}

QVariantMap KVScriptingService::getFaxState(const QString &faxId)
{
    m_commands->getFaxState(faxId, delayedReply(Reply::Map));
    return {};
}

QStringList KVScriptingService::getPhoneIds()
{
    m_commands->getPhoneIds(delayedReply(Reply::TextList));
    return {};
}

QStringList KVScriptingService::getCallIds()
{
    m_commands->getCallIds(delayedReply(Reply::TextList));
    return {};
}

QString KVScriptingService::sendFax(const QString &faxNumber, const QString &faxFile)
{
    m_commands->sendFax(faxNumber, faxFile, delayedReply(Reply::Text));
    return {};
}
