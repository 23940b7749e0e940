#pragma once

#include "KVScriptCommands.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The scripting commands as the session-bus interface com.orvanti.Client at /com/orvanti/Client.
// Each call is answered later (a delayed reply) with the result of its own request; a failed
// command answers the D-Bus error "com.orvanti.Client.Error.<Kind>" whose message starts with
// the command's error number ("1: 'to number' parameter - ..."). Dates in results are ISO 8601
// text in UTC. Main thread.
class KVScriptingService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanti.Client")
public:
    static constexpr const char *ServiceName = "com.orvanti.Client";
    static constexpr const char *ObjectPath = "/com/orvanti/Client";

    explicit KVScriptingService(KVScriptCommands *commands, QObject *parent = nullptr);

    // Registers the object on the connection, which must be a session bus (the same user's
    // programs only); claimServiceName also takes the service name (the application owns it
    // otherwise). False when either fails.
    bool registerOn(QDBusConnection connection, bool claimServiceName = false);

    // The D-Bus form of a result: dates as ISO text, nested maps and lists kept, nothing null.
    static QVariant toDBusValue(const QVariant &value);
    static QString errorName(int errorNumber);

public Q_SLOTS:
    QString placeCall(const QString &number);
    QDBusVariant hangupCall(const QString &callId);
    QVariantMap getCallState(const QString &callId);
    QVariantMap getFaxState(const QString &faxId);
    QStringList getPhoneIds();
    QStringList getCallIds();
    // faxFile: a file URL or an absolute path of a PDF document the user can read.
    QString sendFax(const QString &faxNumber, const QString &faxFile);

private:
    enum class Reply { Text, Variant, Map, TextList };
    // Delays the reply and answers it when the command completes.
    KVScriptCommands::Completion delayedReply(Reply form);

    KVScriptCommands *m_commands;
};
