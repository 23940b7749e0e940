/*
 * Outgoing calls pass through the private forward(), which runs a named operation on the bridge's
 * server object and reduces the outcome to a bool. State comes back the other way: logIn hands
 * over this object, and a call to rypServerConnectionConnectionStateChanged maps the agent's state
 * to the manager's, stores it in m_state and announces it by signal and by notification. Error
 * texts collect in errorMessages in the order they arrive.
 */
#pragma once

// The connection manager as the redirect window sees it, for integration tests until the
// client's ConnectionManager is there: it logs in through the agent and forwards the redirect
// operations to the agent's server container, and posts "CMConnectionStateChanged" with the
// manager's four states. Swap in the real ConnectionManager here and nowhere else.

#include <QObject>

#include <Invoke.h>
#include <NotificationCenter.h>
#include <RYPVocabulary.h>
#include <RYVAgentBridge.h>

class ForwardingManagerStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint connectionState READ connectionState NOTIFY connectionStateChanged)
public:
    // The manager's own states.
    enum : uint {
        KVConnectionNone = 0,
        KVConnectionConnecting = 1,
        KVConnectionConnected = 2,
        KVConnectionDisconnecting = 3
    };

    uint connectionState() const { return m_state; }
    QStringList errorMessages;

    bool logIn(const QString &host, int port, const QString &user, const QString &password)
    {
        // The result tells how the call went and leaves m_state alone; the state moves when the
        // delegate method below is called.
        return forward(
            "loginOnHost", { host, port, false, false, user, password, QVariant::fromValue<QObject *>(this) });
    }

    // Login delegate of the agent's connection service.
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *, uint state)
    {
        // A state without a case below leaves this value in place and so counts as no connection.
        uint mine = KVConnectionNone;
        switch (state) {
        // Two agent states share one manager state, so a step from one of them to the other ends
        // at the comparison below and is not announced again.
        case RYPConnectionStateAuthenticated:
        case RYPConnectionStateLoggingIn:
            mine = KVConnectionConnecting;
            break;
        case RYPConnectionStateEstablished:
            mine = KVConnectionConnected;
            break;
        case RYPConnectionStateLoggingOut:
            mine = KVConnectionDisconnecting;
            break;
        default:
            break;
        }
        if (mine == m_state)
            return;
        // The member is set before the signal and the notification, so a receiver that reads
        // connectionState() already gets the new value.
        m_state = mine;
        Q_EMIT connectionStateChanged();
        NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"), this);
    }
    Q_INVOKABLE void showErrorMessage(const QString &text) { errorMessages.append(text); }

    // The redirect operations, forwarded in every state.
    Q_INVOKABLE bool getRedirectSettings(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
    {
        return forward("getRedirectSettings", { restriction, orderProperty, orderDirection, object(delegte) });
    }
    Q_INVOKABLE bool getRedirectSettingsWithPlist(
        const QString &restriction, const QString &orderProperty, const QString &orderDirection, QObject *delegte)
    {
        return forward("getRedirectSettingsWithPlist", { restriction, orderProperty, orderDirection, object(delegte) });
    }
    Q_INVOKABLE bool setRedirectSettings(const QVariant &redirectSettings, QObject *delegte)
    {
        return forward("setRedirectSettings", { redirectSettings, object(delegte) });
    }
    // The plist operations take bytes and the others a QVariant; the argument is passed on as it
    // came, without conversion.
    Q_INVOKABLE bool setRedirectSettingsWithPlist(const QByteArray &redirectSettings, QObject *delegte)
    {
        return forward("setRedirectSettingsWithPlist", { redirectSettings, object(delegte) });
    }
    Q_INVOKABLE bool setRedirectSetting(const QVariant &redirectSetting, QObject *delegte)
    {
        return forward("setRedirectSetting", { redirectSetting, object(delegte) });
    }
    Q_INVOKABLE bool setRedirectSettingWithPlist(const QByteArray &redirectSetting, QObject *delegte)
    {
        return forward("setRedirectSettingWithPlist", { redirectSetting, object(delegte) });
    }

Q_SIGNALS:
    void connectionStateChanged();

private:
    static QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }
    // False covers three outcomes the caller cannot tell apart: no server object, a RemoteError,
    // and an answer that toBool() reads as false, such as an invalid variant. Other exception
    // types pass through to the caller.
    static bool forward(const char *operation, const QVariantList &args)
    {
        QObject *server = RYVAgentBridge::rypServer();
        if (!server)
            return false;
        try {
            return ipc::call(server, operation, args).toBool();
        } catch (const ipc::RemoteError &) {
            return false;
        }
    }

    uint m_state = KVConnectionNone;
};
