#pragma once

#include <QKeySequence>
#include <QObject>

// What became of the call window's global hot key ("CallHotKey"), for the General pane to tell the
// user: the hot key reports it, the pane shows it. One per program (shared).
//
// Thread: main thread.
class KVHotKeyStatus : public QObject {
    Q_OBJECT
public:
    enum class State {
        None, // no key set
        Active, // the desktop's global-shortcut service or the X server delivers the key
        Taken, // another program holds the key
        Unavailable, // the keyboard has no such key
        DesktopBinding, // programs cannot take global keys here: the desktop's own settings bind the command
    };
    Q_ENUM(State)

    // What a desktop's keyboard settings run to open the call window.
    static constexpr const char *ShowCallCommand = "orvanti-client --show call";

    using QObject::QObject;
    static KVHotKeyStatus *shared();

    State state() const { return m_state; }
    QKeySequence key() const { return m_key; }
    void report(State state, const QKeySequence &key);

Q_SIGNALS:
    void changed();

private:
    State m_state = State::None;
    QKeySequence m_key;
};
