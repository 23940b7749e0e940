/*
 * Grabs one key combination on the X root window and reports its presses. grab() translates the Qt
 * key into key codes and modifier bits using the keyboard map read from the server at that moment,
 * then requests one grab per code and lock state. The codes, modifiers and lock mask it stores are
 * what release() needs to undo the grabs and what nativeEventFilter() compares incoming events
 * with. When the keyboard map changes, the filter schedules a new grab of the same key.
 */
#include "KVX11HotKey.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/XF86keysym.h>
#include <X11/keysymdef.h>
#include <cstdlib>
#include <memory>

namespace {

// xcb allocates replies and errors with malloc, so they must be freed with free(), not delete.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Qt's key codes to X key symbols: printable Latin-1 keys are their own (lower-case) symbols.
uint32_t keysymOf(int key)
{
    // Both ranges run without gaps: Key_F5 lies 4 above Key_F1 and so becomes XK_F1 + 4, which is
    // XK_F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + uint32_t(key - Qt::Key_F1);
    // Qt names letters by their capital, whereas the unshifted symbol of a key is the small one:
    // Key_A, 0x41, becomes 0x61.
    if (key >= Qt::Key_Space && key <= 0xff)
        return QChar(key).toLower().unicode();
    static const QHash<int, uint32_t> table {
        { Qt::Key_Escape, XK_Escape },
        { Qt::Key_Tab, XK_Tab },
        { Qt::Key_Backspace, XK_BackSpace },
        { Qt::Key_Return, XK_Return },
        { Qt::Key_Enter, XK_KP_Enter },
        { Qt::Key_Insert, XK_Insert },
        { Qt::Key_Delete, XK_Delete },
        { Qt::Key_Pause, XK_Pause },
        { Qt::Key_Print, XK_Print },
        { Qt::Key_SysReq, XK_Sys_Req },
        { Qt::Key_Home, XK_Home },
        { Qt::Key_End, XK_End },
        { Qt::Key_Left, XK_Left },
        { Qt::Key_Up, XK_Up },
        { Qt::Key_Right, XK_Right },
        { Qt::Key_Down, XK_Down },
        { Qt::Key_PageUp, XK_Prior },
        { Qt::Key_PageDown, XK_Next },
        { Qt::Key_Menu, XK_Menu },
        { Qt::Key_Help, XK_Help },
        { Qt::Key_VolumeDown, XF86XK_AudioLowerVolume },
        { Qt::Key_VolumeMute, XF86XK_AudioMute },
        { Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume },
        { Qt::Key_MediaPlay, XF86XK_AudioPlay },
        { Qt::Key_MediaStop, XF86XK_AudioStop },
        { Qt::Key_MediaPrevious, XF86XK_AudioPrev },
        { Qt::Key_MediaNext, XF86XK_AudioNext },
        { Qt::Key_LaunchMail, XF86XK_Mail },
        { Qt::Key_Calculator, XF86XK_Calculator },
        { Qt::Key_Phone, XF86XK_Phone },
        { Qt::Key_Search, XF86XK_Search },
        { Qt::Key_HomePage, XF86XK_HomePage },
    };
    // 0 means no symbol; codesOf() finds no codes for it, and grab() then returns NoSuchKey.
    return table.value(key, 0);
}

// The keyboard's map of key codes to symbols, as the server has it now.
class Keymap {
public:
    // Waits for the server's answers. A failed request leaves its pointer null, which codesOf()
    // and maskOf() check for.
    explicit Keymap(xcb_connection_t *c)
    {
        const xcb_setup_t *setup = xcb_get_setup(c);
        m_min = setup->min_keycode;
        // Both ends count: codes 8 to 255 are 248 keys.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        m_map.reset(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr));
        m_modifiers.reset(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    }

    // The codes of the keys that give `sym` unshifted or shifted.
    QVector<uint8_t> codesOf(uint32_t sym) const
    {
        QVector<uint8_t> codes;
        if (!m_map || sym == 0)
            return codes;
        const int perCode = m_map->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(m_map.get());
        const int total = xcb_get_keyboard_mapping_keysyms_length(m_map.get());
        // The symbols lie in one flat array, perCode entries for each key. With 7 per key and a
        // lowest code of 8, index 14 belongs to key 2 and thus to code 10. The perCode test keeps
        // a step of zero from looping forever.
        for (int i = 0; perCode > 0 && i < total; i += perCode) {
            // Only the unshifted and the shifted level count; the break keeps a key that has the
            // symbol on both from being listed twice.
            for (int level = 0; level < qMin(perCode, 2); ++level) {
                if (syms[i + level] == sym) {
                    codes.append(uint8_t(m_min + i / perCode));
                    break;
                }
            }
        }
        return codes;
    }

    // The modifier bit a key of `sym` (Num_Lock, Alt_L, Super_L) sets; `fallback` where none does.
    uint16_t maskOf(uint32_t sym, uint16_t fallback) const
    {
        if (!m_modifiers)
            return fallback;
        const QVector<uint8_t> codes = codesOf(sym);
        const int perModifier = m_modifiers->keycodes_per_modifier;
        const xcb_keycode_t *mods = xcb_get_modifier_mapping_keycodes(m_modifiers.get());
        // The map has eight rows, Shift, Lock, Control and Mod1 to Mod5, and the row number is the
        // bit number. Num_Lock found in row 4 gives 1 << 4 = 16, which is Mod2. A code of 0 marks
        // an unused place in a row.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const uint8_t code = mods[modifier * perModifier + i];
                if (code && codes.contains(code))
                    return uint16_t(1 << modifier);
            }
        }
        return fallback;
    }

private:
    uint8_t m_min = 0;
    Reply<xcb_get_keyboard_mapping_reply_t> m_map;
    Reply<xcb_get_modifier_mapping_reply_t> m_modifiers;
};

// An event's state also carries mouse button bits; masking with this keeps them out of the
// comparison.
constexpr uint16_t AllModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1
    | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

} // namespace

bool KVX11HotKey::available() { return QX11Info::isPlatformX11() && QX11Info::connection(); }

KVX11HotKey::KVX11HotKey(QObject *parent)
    : QObject(parent)
{
    // The application object must exist by now, as the filter is installed on it and sees its
    // native events from here on.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KVX11HotKey::~KVX11HotKey()
{
    release();
    // The application may already be gone when this object is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

KVX11HotKey::Result KVX11HotKey::grab(const QKeySequence &key)
{
    // Goes first, since the stored codes and modifiers are overwritten below and the old grabs
    // could no longer be undone.
    release();
    if (key.isEmpty() || !available())
        return Result::Grabbed;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    const Keymap keymap(c);
    // A key sequence can hold several combinations, of which the first is used. Key and modifiers
    // share one integer, so the modifier bits are masked off for the symbol lookup.
    const int combination = key[0];
    const QVector<uint8_t> codes = keymap.codesOf(keysymOf(combination & ~Qt::KeyboardModifierMask));
    if (codes.isEmpty())
        return Result::NoSuchKey;
    // Shift and Control have fixed bits in X; Alt, Super and NumLock sit on whichever Mod bit this
    // keyboard assigns, so those are looked up.
    uint16_t modifiers = 0;
    if (combination & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (combination & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (combination & Qt::AltModifier)
        modifiers |= keymap.maskOf(XK_Alt_L, XCB_MOD_MASK_1);
    if (combination & Qt::MetaModifier)
        modifiers |= keymap.maskOf(XK_Super_L, XCB_MOD_MASK_4);
    const uint16_t numLock = keymap.maskOf(XK_Num_Lock, XCB_MOD_MASK_2);
    // With NumLock on Mod2 these are 0, 2, 16 and 18. Ctrl, which is 4, is therefore grabbed as 4,
    // 6, 20 and 22 for each key code.
    const uint16_t locks[] = { 0, XCB_MOD_MASK_LOCK, numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock) };

    // All requests are sent before the first answer is awaited, which avoids one round trip to the
    // server for each grab.
    QVector<xcb_void_cookie_t> requests;
    for (uint8_t code : codes) {
        for (uint16_t lock : locks)
            requests.append(xcb_grab_key_checked(
                c, 1, root, uint16_t(modifiers | lock), code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (const xcb_void_cookie_t &request : requests) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, request));
        if (error)
            taken = true; // BadAccess: another client grabbed the combination first
    }
    // Stored even when a grab failed, because the release() below works from these fields. The
    // server ignores ungrabs of combinations this client does not hold.
    m_codes = codes;
    m_modifiers = modifiers;
    m_lockMask = uint16_t(XCB_MOD_MASK_LOCK | numLock);
    m_key = key;
    if (taken) {
        // Half a key is no key: the lock states we did get are given back.
        release();
        return Result::Taken;
    }
    return Result::Grabbed;
}

// Repeats the four lock states of grab(): removing the CapsLock bit from the mask leaves NumLock,
// for example 18 without 2 is 16. With no codes stored the X part is skipped, so it can be called
// repeatedly.
void KVX11HotKey::release()
{
    if (!m_codes.isEmpty() && available()) {
        xcb_connection_t *c = QX11Info::connection();
        for (uint8_t code : qAsConst(m_codes)) {
            for (uint16_t lock :
                { uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(m_lockMask & ~XCB_MOD_MASK_LOCK), m_lockMask })
                xcb_ungrab_key(c, code, QX11Info::appRootWindow(), uint16_t(m_modifiers | lock));
        }
        // xcb buffers requests; without the flush the key could stay grabbed until something else
        // is sent.
        xcb_flush(c);
    }
    m_codes.clear();
    m_key = QKeySequence();
    m_down = false;
}

// Returning true consumes the event, so Qt does not process it further; false passes it on.
bool KVX11HotKey::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client and is not part of the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY && !m_key.isEmpty()) {
        // Another layout or modifier map: the same key may sit on other codes now.
        const QKeySequence key = m_key;
        // Deferred because grab() waits for server replies, which should not happen within event
        // delivery. The key is compared again when the timer fires, since grab() or release() may
        // have run in between.
        QTimer::singleShot(0, this, [this, key] {
            if (m_key == key)
                grab(key);
        });
        return false;
    }
    if ((type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) || m_codes.isEmpty())
        return false;
    // Press and release events have the same layout, so one cast serves both.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != QX11Info::appRootWindow() || !m_codes.contains(key->detail))
        return false;
    if (type == XCB_KEY_RELEASE) {
        // The modifiers may have been let go first: the key itself ends the press.
        const bool ours = m_down;
        m_down = false;
        return ours;
    }
    // Lock bits are ignored: state 22 with lock mask 18 leaves 4, which matches a key grabbed with
    // Ctrl.
    if ((key->state & AllModifiers & ~m_lockMask) != m_modifiers)
        return false;
    // Further presses without a release in between are consumed but emit no second signal.
    if (!m_down) {
        m_down = true;
        Q_EMIT activated();
    }
    return true;
}
