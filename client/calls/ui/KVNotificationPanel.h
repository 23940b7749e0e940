#pragma once

#include "KVHUDController.h"
#include "KVPhoneCall.h" // KVHUDController::phoneCall() needs the complete type

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QMetaType>
#include <QStringList>

class QDBusPendingCallWatcher;
class QTimer;

// The "image-data" hint of a desktop notification: (iiibiiay) width, height, row stride,
// alpha, bits per sample, channels, RGBA bytes.
struct KVNotificationImage {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;

    static KVNotificationImage fromImage(const QImage &image);
};
Q_DECLARE_METATYPE(KVNotificationImage)
QDBusArgument &operator<<(QDBusArgument &argument, const KVNotificationImage &image);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVNotificationImage &image);

// A call or message panel as a desktop notification (org.freedesktop.Notifications), for
// window systems where a program cannot place its own windows (Wayland). The notification
// carries the panel's content: the kind of call and its time as the summary, the other
// party as the body, the picture as "image-data", and the panel's buttons as actions
// (call back or redial, hang up or reject, by the call's state). Changes of the call replace
// the notification in place; fading becomes the expiry time.
//
// Every D-Bus call is asynchronous: the notification server may live in this process's
// event loop (tests) or be slow. Main thread only.
class KVNotificationPanel : public KVHUDController {
    Q_OBJECT
public:
    static const QString Service; // "org.freedesktop.Notifications"
    static const QString Path; // "/org/freedesktop/Notifications"
    static const QString Interface; // "org.freedesktop.Notifications"
    static const QString ApplicationName; // "Orvanti Client"
    // Action keys.
    static const QString RecallAction; // "recall": call the caller back
    static const QString RepeatAction; // "repeat": dial the number again
    static const QString HangupAction; // "hangup"
    static const QString RejectAction; // "reject"
    static constexpr int ImageSize = 96; // px, the longer side of the picture sent
    static constexpr int CallTimeout = 5000; // ms for the server's answers

    explicit KVNotificationPanel(const QString &layoutName, const QDBusConnection &bus = QDBusConnection::sessionBus(),
        QObject *parent = nullptr);
    ~KVNotificationPanel() override;

    QString layoutName() const { return m_layoutName; }

    void setPhoneCall(KVPhoneCall *call) override;
    void setMessage(const QVariantMap &message) override;
    void setShouldFadeWindow(bool fade) override;
    void showWindow() override;
    void close() override;
    bool isVisible() const override { return m_shown && !m_closed; }

    // The server's id of the notification; 0 before the first answer.
    uint notificationId() const { return m_id; }

    // The notification's parts as they are sent now.
    QString summary() const;
    QString body() const;
    QStringList actions() const; // key, label, key, label, ...
    QVariantMap hints() const;
    int expireTimeout() const; // ms; 0: until closed

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);
    void actionInvoked(uint id, const QString &actionKey);

private:
    void scheduleUpdate();
    void send();
    void notifyAnswered(QDBusPendingCallWatcher *watcher);
    void closeOnServer();
    void updateActions();

    const QString m_layoutName;
    QDBusConnection m_bus;
    QTimer *m_updateTimer;
    QStringList m_actions;
    uint m_id = 0;
    bool m_shown = false;
    bool m_closed = false;
    bool m_pending = false; // a Notify (or the capability question) awaits its answer
    bool m_dirty = false; // changes arrived while it was pending
    bool m_capabilitiesKnown = false;
    bool m_bodyMarkup = false;
};
