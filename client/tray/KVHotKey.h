#pragma once

#include <QKeySequence>
#include <QObject>

#include <optional>

class QAction;
class QDBusServiceWatcher;

// The global hot key that opens the call window, registered with the desktop's global
// shortcut service (KGlobalAccel) under "com.orvanti.Orvanti_Client.Call". Where no such
// service runs, setting the key logs a line; the key is registered when the service appears
// (and again when it restarts).
class KVHotKey : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Identifier = "com.orvanti.Orvanti_Client.Call";

    explicit KVHotKey(QObject *parent = nullptr);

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

    QAction *m_action;
    QDBusServiceWatcher *m_watcher;
    QKeySequence m_current;
    // What the service holds from us; nothing until it took a key.
    std::optional<QKeySequence> m_registered;
};
