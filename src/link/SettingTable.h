// The engine's settings and commands by number (SettingId) and their
// six-letter menu commands.
#ifndef OV_SETTING_TABLE_H
#define OV_SETTING_TABLE_H

#include "../platform/Platform.h"

enum {
    SETTING_ID_MIN = 4,
    SETTING_ID_MAX = 185,
    MENU_COMMAND_LENGTH = 6
};

// The settings the library itself sends.
enum SettingIdName {
    SETTING_SHOTGN = 9,        // multi-scan
    SETTING_SHWNRD = 10,       // no-read message
    SETTING_SUFCA2 = 13,       // clear all suffixes
    SETTING_PRECA2 = 14,       // clear all prefixes
    SETTING_PREBK2 = 15,       // prefix for symbologies
    SETTING_SUFBK2 = 16,       // suffix for symbologies
    SETTING_TRIGGER_ON = 17,   // serial trigger-on frame
    SETTING_TRIGGER_OFF = 18,  // serial trigger-off frame
    SETTING_ALLENA = 19,       // enable all symbologies
    SETTING_REVINF = 20,       // version text
    SETTING_AOSMPT = 21,       // scan time-out
    SETTING_PWRMOD = 29,       // power mode: 1 once the library initialised the engine
    SETTING_PWRLPT = 30,
    SETTING_DEFALT = 185       // factory defaults
};

// The menu command of a SettingId, six letters NUL-terminated, or NULL when
// the number has none (outside 4..185, the gaps, and the trigger frames 17 and 18).
const char* GetMenuCommand(int nSettingId);

// TRUE when a NUL-terminated text starts with the menu command of a SettingId
// (as a reply echoes the command it answers); that command is copied into
// pszCommand (MENU_COMMAND_LENGTH + 1 bytes) unless it is NULL.
BOOL IsMenuCommandEcho(const char* pszText, char* pszCommand);

#endif // OV_SETTING_TABLE_H
