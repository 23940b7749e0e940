#pragma once

#include "KVPhoneCall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

// What a panel asks of whoever decides about panels (the connection manager). Main thread.
class KVHUDDelegate {
public:
    virtual ~KVHUDDelegate() = default;
    // "Call Back" on a call's panel.
    virtual void placeCall(const QString &number) = 0;
    virtual void hangupCall(const QString &callId) = 0;
    // After the user added the caller to an address book.
    virtual void lookupCaller(KVPhoneCall *call) = 0;
    // Reported exactly once per panel.
    virtual void windowClosed(const QString &windowId) = 0;
};

// What the connection manager knows of a call or message panel. The window classes (X11
// panels, desktop notifications on Wayland) derive from it; the manager keeps them by
// window id and never sees a widget.
//
// The delegate (a QObject implementing KVHUDDelegate, not owned) hears the panel's requests;
// windowClosed is reported exactly once per panel.
// Main thread only.
class KVHUDController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *MonitorLayout = "KVMonitorWindow";
    static constexpr const char *MessageLayout = "KVMessageWindow";

    explicit KVHUDController(QObject *parent = nullptr);
    ~KVHUDController() override;

    QString windowId() const { return m_windowId; }
    virtual void setWindowId(const QString &windowId) { m_windowId = windowId; }
    QObject *delegate() const { return m_delegate; }
    virtual void setDelegate(QObject *delegate) { m_delegate = delegate; }
    KVPhoneCall *phoneCall() const { return m_phoneCall; }
    // The call shown (shared, not owned); a reused panel gets the next call of the number.
    virtual void setPhoneCall(KVPhoneCall *call);
    QVariantMap message() const { return m_message; }
    // "message", "titel" and "image" (an image name of the client's resources).
    virtual void setMessage(const QVariantMap &message) { m_message = message; }
    bool shouldFadeWindow() const { return m_shouldFadeWindow; }
    virtual void setShouldFadeWindow(bool fade) { m_shouldFadeWindow = fade; }

    virtual void showWindow() = 0;
    // Closes the panel; the delegate hears windowClosed once.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;

protected:
    // Tells the delegate once that this panel closed.
    void reportClosed();
    // The delegate, while it exists; null otherwise.
    KVHUDDelegate *hudDelegate() const;

private:
    QString m_windowId;
    QPointer<QObject> m_delegate;
    QPointer<KVPhoneCall> m_phoneCall;
    QVariantMap m_message;
    bool m_shouldFadeWindow = false;
    bool m_closedReported = false;
};

// Makes a panel controller for a layout name ("KVMonitorWindow" or "KVMessageWindow");
// the caller owns it.
using KVHUDFactory = std::function<KVHUDController *(const QString &layoutName)>;
