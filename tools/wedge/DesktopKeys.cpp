#include "DesktopKeys.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

namespace ovwedge {

namespace {

// Windows virtual keys the library's keyboard emulation sends. Letters and
// digits are their ASCII capitals and digits; the OEM keys are those of the
// United States layout.
const DesktopKey kKeys[] = {
    {0x08, XK_BackSpace, KEY_BACKSPACE},
    {0x09, XK_Tab, KEY_TAB},
    {0x0C, XK_Clear, KEY_CLEAR},
    {0x0D, XK_Return, KEY_ENTER},
    {0x10, XK_Shift_L, KEY_LEFTSHIFT},
    {0x11, XK_Control_L, KEY_LEFTCTRL},
    {0x12, XK_Alt_L, KEY_LEFTALT},
    {0x13, XK_Pause, KEY_PAUSE},
    {0x14, XK_Caps_Lock, KEY_CAPSLOCK},
    {0x1B, XK_Escape, KEY_ESC},
    {0x20, XK_space, KEY_SPACE},
    {'0', XK_0, KEY_0}, {'1', XK_1, KEY_1}, {'2', XK_2, KEY_2}, {'3', XK_3, KEY_3}, {'4', XK_4, KEY_4},
    {'5', XK_5, KEY_5}, {'6', XK_6, KEY_6}, {'7', XK_7, KEY_7}, {'8', XK_8, KEY_8}, {'9', XK_9, KEY_9},
    {'A', XK_a, KEY_A}, {'B', XK_b, KEY_B}, {'C', XK_c, KEY_C}, {'D', XK_d, KEY_D}, {'E', XK_e, KEY_E},
    {'F', XK_f, KEY_F}, {'G', XK_g, KEY_G}, {'H', XK_h, KEY_H}, {'I', XK_i, KEY_I}, {'J', XK_j, KEY_J},
    {'K', XK_k, KEY_K}, {'L', XK_l, KEY_L}, {'M', XK_m, KEY_M}, {'N', XK_n, KEY_N}, {'O', XK_o, KEY_O},
    {'P', XK_p, KEY_P}, {'Q', XK_q, KEY_Q}, {'R', XK_r, KEY_R}, {'S', XK_s, KEY_S}, {'T', XK_t, KEY_T},
    {'U', XK_u, KEY_U}, {'V', XK_v, KEY_V}, {'W', XK_w, KEY_W}, {'X', XK_x, KEY_X}, {'Y', XK_y, KEY_Y},
    {'Z', XK_z, KEY_Z},
    {0x7F, XK_F16, KEY_F16},  // DEL goes out as the virtual key of its value, which is F16
    {0xBA, XK_semicolon, KEY_SEMICOLON},
    {0xBB, XK_equal, KEY_EQUAL},
    {0xBC, XK_comma, KEY_COMMA},
    {0xBD, XK_minus, KEY_MINUS},
    {0xBE, XK_period, KEY_DOT},
    {0xBF, XK_slash, KEY_SLASH},
    {0xC0, XK_grave, KEY_GRAVE},
    {0xDB, XK_bracketleft, KEY_LEFTBRACE},
    {0xDC, XK_backslash, KEY_BACKSLASH},
    {0xDD, XK_bracketright, KEY_RIGHTBRACE},
    {0xDE, XK_apostrophe, KEY_APOSTROPHE},
};

}  // namespace

const DesktopKey* FindDesktopKey(uint8_t virtualKey)
{
    for (const DesktopKey& key : kKeys) {
        if (key.virtualKey == virtualKey)
            return &key;
    }
    return nullptr;
}

const DesktopKey* DesktopKeysBegin()
{
    return kKeys;
}

const DesktopKey* DesktopKeysEnd()
{
    return kKeys + sizeof kKeys / sizeof kKeys[0];
}

}  // namespace ovwedge
