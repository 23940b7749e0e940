#pragma once

#include <cstdlib>
#include <xcb/xcb.h>

// Another X client: a connection of its own to the display in DISPLAY, for the hot key tests.
class OtherXClient {
public:
    OtherXClient()
        : m_c(xcb_connect(nullptr, nullptr))
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root)
    {
    }
    ~OtherXClient() { xcb_disconnect(m_c); }

    // The code of the key that gives `keysym` unshifted.
    uint8_t codeOf(uint32_t keysym) const
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(m_c,
            xcb_get_keyboard_mapping(m_c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
        uint8_t code = 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; !code && i < xcb_get_keyboard_mapping_keysyms_length(map); i += map->keysyms_per_keycode) {
            if (syms[i] == keysym)
                code = uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
        }
        std::free(map);
        return code;
    }
    // False when the server refuses: another client holds the combination.
    bool grab(uint8_t code, uint16_t modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(
            m_c, xcb_grab_key_checked(m_c, 1, m_root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root;
};
