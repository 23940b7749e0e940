#pragma once

#include "RYPServerService.h"

#include <functional>

class QTimer;

// "ryp.v21.server.connection": opens and authenticates the XMPP stream, logs in to the phone
// system, probes the login every 45 s, logs out, and reconnects once after an established
// login is lost (when the login asked for it). Its state (RYPConnectionState) is the single
// source of the connection state.
//
// loginDelegate receives rypServerConnectionConnectionStateChanged(connection, state); the
// service's own delegate receives rypServerConnectionErrorReceived(connection, error) with
// RYPConnectionErrorGeneric or RYPConnectionErrorNetwork. These notices, and the error and
// time-out notices of the service's requests, are one-way calls: most of them are sent from
// inside QXmpp's socket and signal handlers, which a client answering slowly must not hold
// up. A login made while one is under way sends no second request; its caller hears that
// login to its end, as the login's own caller does. The password is kept in memory for re-authentication only
// and never logged. Main thread only.
class RYPServerConnection : public RYPServerService {
    Q_OBJECT
public:
    static constexpr int ProbeIntervalMs = 45 * 1000;
    static constexpr int ReconnectDelayMs = 500;
    static constexpr int EstablishedNoticeDelayMs = 10;

    Q_INVOKABLE RYPServerConnection(QObject *delegate, XMPPConnection *xmppConnection);
    ~RYPServerConnection() override;
    QString providedService() const override;

    Q_INVOKABLE bool loginOnHost(const QString &host, int port, bool secure, bool autoReconnect,
        const QString &username, const QString &password, QObject *delegate);
    Q_INVOKABLE bool logoutWithDelegate(QObject *delegate, bool force);
    Q_INVOKABLE bool probeWithDelegate(QObject *delegate);
    // `providedServices`: the list of client service names this client offers.
    Q_INVOKABLE bool setProvidedServices(const QVariant &providedServices, QObject *delegate);
    Q_INVOKABLE uint connectionState() const { return m_connectionState; }
    void setConnectionState(uint state);

    void xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params) override;

    QString xmppHost() const { return m_xmppHost; }
    quint16 xmppPort() const { return m_xmppPort; }
    QString userName() const { return m_userName; }
    bool secure() const { return m_secure; }
    bool autoReconnect() const { return m_autoReconnect; }
    bool shouldReconnect() const { return m_shouldReconnect; }
    QObject *loginDelegate() const { return m_loginDelegate; }
    bool isProbing() const { return m_probeTimer != nullptr; }
    bool isReconnectScheduled() const;
    // A stream is being opened for a login, or the login request is out (or about to go).
    bool isLoginUnderWay() const;

    // Intervals in ms; tests shorten them.
    void setProbeInterval(int ms) { m_probeIntervalMs = ms; }
    void setReconnectDelay(int ms) { m_reconnectDelayMs = ms; }

    // "TALIMORE_MacClient-" + the primary interface's hardware address, or "TALIMORE_MacClient".
    static QString clientResource();
    // Lower-case "xx:xx:xx:xx:xx:xx" of the first non-loopback interface that has one; empty
    // when none can be read. Tests replace the source.
    static QString primaryHardwareAddress();
    static void setHardwareAddressProvider(std::function<QString()> provider);

private:
    void sendLogin();
    void sendEstablished(QObject *delegate);
    void startProbeTimer();
    void stopProbeTimer();
    void probeTimerFired();
    void reconnectTimerFired();
    void handleXmppStreamDidNotResponse(const QVariantMap &params);
    void handleConnectionAnswer(const QVariantMap &params);
    void handleStreamError(const QVariantMap &params);
    void notifyState(QObject *delegate);
    void fallBack(QObject *delegate);
    void closeDown(QObject *delegate);
    void reportError(int error);
    void tellError(const QVariantMap &params, QObject *delegate);
    QObject *receiverOf(const PendingRequest &request) const;
    void authenticate();

    QString m_xmppHost;
    quint16 m_xmppPort = 0;
    QString m_userName;
    QString m_password;
    bool m_secure = false;
    bool m_autoReconnect = false;
    bool m_shouldReconnect = false;
    uint m_connectionState = 0;
    QTimer *m_probeTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QPointer<QObject> m_loginDelegate;
    QList<QPointer<QObject>> m_loginWatchers; // callers of a login made while it was under way
    QVariantList m_providedServices; // as last announced
    bool m_reconnecting = false; // the login under way was started by the reconnect timer
    int m_probeIntervalMs = ProbeIntervalMs;
    int m_reconnectDelayMs = ReconnectDelayMs;
};
