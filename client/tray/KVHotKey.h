#pragma once

#include "KVHotKeyStatus.h"

#include <QKeySequence>
#include <QObject>

#include <optional>

class QAction;
class QDBusServiceWatcher;
class KVX11HotKey;

// The global hot key that opens the call window. Where the desktop's global-shortcut service
// (KGlobalAccel) runs, it is registered there under "com.orvanti.Orvanti_Client.Call"; on X11
// without the service it is grabbed on the root window; elsewhere (Wayland without the service)
// no program can take a global key, and the desktop's own keyboard settings bind the command that
// shows the call window. The service is followed: a key is moved to it when it appears (a desktop
// session coming up late) and back to the X server when it goes. What became of the key goes to
// `status` (the General pane tells the user) and to the log.
class KVHotKey : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Identifier = "com.orvanti.Orvanti_Client.Call";

    // status: not owned; told after every change.
    explicit KVHotKey(KVHotKeyStatus *status, QObject *parent = nullptr);
    ~KVHotKey() override;

    // The "CallHotKey" setting's stored form (QKeySequence portable text); empty or null
    // unregisters.
    void apply(const QVariant &stored);
    // The key set last, registered or waiting for the service.
    QKeySequence current() const { return m_current; }
    static bool serviceAvailable();

Q_SIGNALS:
    void activated();

private:
    void registerKey();
    void report(KVHotKeyStatus::State state);

    KVHotKeyStatus *const m_status;
    QAction *m_action;
    QDBusServiceWatcher *m_watcher;
    KVX11HotKey *m_grab = nullptr; // only on X11
    QKeySequence m_current;
    // What the service holds from us; nothing until it took a key.
    std::optional<QKeySequence> m_registered;
};
