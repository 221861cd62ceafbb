// Builds the bytes of one outbound engine frame.
#ifndef OV_COMMAND_FRAME_H
#define OV_COMMAND_FRAME_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

// What follows the six letters of a setting frame; any other number acts as CMD_ONLY.
enum CommandKind {
    CMD_ONLY = 0,
    CMD_QUERY = 1,
    CMD_VALUE = 2
};

enum {
    FRAME_VALUE_MAX = 256,      // value bytes a setting frame may carry
    COMMAND_TEXT_MAX = 255      // characters of an application's command text
};

enum {
    BYTE_ETX = 0x03,
    BYTE_ENQ = 0x05,
    BYTE_ACK = 0x06,
    BYTE_LF = 0x0A,
    BYTE_CR = 0x0D,
    BYTE_NAK = 0x15,
    BYTE_SYN = 0x16
};

// Fills pOut from its start with the frame of a SettingId and sets *pcbOut:
// SYN 'M' CR, the six letters (when the number has a command), then the value
// (CMD_VALUE), '?' (CMD_QUERY) or nothing, then '.' CR LF. 17 and 18 give the
// trigger frames SYN 'T' CR and SYN 'U' CR; 20 always gives the bare "REVINF"
// frame. pOut must hold ENGINE_FRAME_BYTES; a value longer than
// FRAME_VALUE_MAX is cut to it.
void BuildCommandFrame(int nSettingId, BYTE* pOut, int* pcbOut, int nKind, const BYTE* pValue, int cbValue);

// Fills pOut with SYN 'M' CR, the 8-bit form of an application's command text
// and '.' CR LF, and returns the length; 0 (nothing built) when the text has
// more than COMMAND_TEXT_MAX characters. pOut must hold ENGINE_FRAME_BYTES.
int BuildCommandTextFrame(const WCHAR* pszText, BYTE* pOut);

#endif // OV_COMMAND_FRAME_H
