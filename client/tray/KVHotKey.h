#pragma once

#include <QKeySequence>
#include <QObject>

class QAction;

// The global hot key that opens the call window, registered with the desktop's global
// shortcut service (KGlobalAccel) under "com.orvanti.Orvanti_Client.Call". Where no such
// service runs, registering logs a line and does nothing else.
class KVHotKey : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Identifier = "com.orvanti.Orvanti_Client.Call";

    explicit KVHotKey(QObject *parent = nullptr);

    // The "CallHotKey" setting's stored form (QKeySequence portable text); empty or null
    // unregisters.
    void apply(const QVariant &stored);
    QKeySequence current() const { return m_current; }
    static bool serviceAvailable();

Q_SIGNALS:
    void activated();

private:
    QAction *m_action;
    QKeySequence m_current;
};
