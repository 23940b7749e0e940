#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>
#include <QVector>

#include <cstdint>

// One global key grabbed on the X root window, for desktops without a global-shortcut service:
// the key's codes with its modifiers, once for each state of NumLock and CapsLock (the X server
// matches modifiers exactly), read from Qt's own X connection, where the presses arrive.
//
// Thread: main thread; only where the program runs on X11 (available()).
class KVX11HotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Result {
        Grabbed,
        Taken, // another client holds the combination (the server answered BadAccess)
        NoSuchKey, // the keyboard has no key for it
    };

    static bool available();

    explicit KVX11HotKey(QObject *parent = nullptr);
    ~KVX11HotKey() override;

    // Releases the key held before, then grabs `key` (one combination); an empty key grabs nothing.
    Result grab(const QKeySequence &key);
    void release();

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

Q_SIGNALS:
    // Once per press: a held key's repeats do not count.
    void activated();

private:
    QKeySequence m_key;
    QVector<uint8_t> m_codes; // the key codes grabbed
    uint16_t m_modifiers = 0; // without the lock modifiers
    uint16_t m_lockMask = 0; // CapsLock and NumLock as this keyboard maps them
    bool m_down = false;
};
