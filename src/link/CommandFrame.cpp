/*
 * Assembles outbound frames in the caller's buffer from a three-byte header, an optional body and,
 * except for the trigger frames, a three-byte trailer. Each piece goes through Append, which
 * advances one running length and keeps it within the buffer. BuildCommandFrame takes its body
 * from the setting table and the argument; BuildCommandTextFrame takes it from the application's
 * text.
 */
#include "CommandFrame.h"

#include "SettingTable.h"

enum {
    SETTING_TRIGGER_ON_FRAME = 17,
    SETTING_TRIGGER_OFF_FRAME = 18,
    SETTING_VERSION_FRAME = 20,
    COMMAND_WORK_BYTES = 256      // the narrowed command text with its NUL
};

static const BYTE BYTE_MENU = 'M';
static const BYTE BYTE_TRIGGER_ON = 'T';
static const BYTE BYTE_TRIGGER_OFF = 'U';
static const BYTE BYTE_END = '.';
static const BYTE BYTE_QUERY = '?';

// Appends cbData bytes at *pnLength, as far as ENGINE_FRAME_BYTES allows.
static void Append(BYTE* pOut, int* pnLength, const BYTE* pData, int cbData)
{
    int cbRoom = ENGINE_FRAME_BYTES - *pnLength;
    if (cbData > cbRoom)
        cbData = cbRoom;
    // Also stops a negative length, which the cast to size_t would turn into a huge copy.
    if (cbData <= 0)
        return;
    memcpy(pOut + *pnLength, pData, (size_t)cbData);
    *pnLength += cbData;
}

static void AppendByte(BYTE* pOut, int* pnLength, BYTE byValue)
{
    Append(pOut, pnLength, &byValue, 1);
}

static void AppendHeader(BYTE* pOut, int* pnLength, BYTE byKind)
{
    AppendByte(pOut, pnLength, BYTE_SYN);
    AppendByte(pOut, pnLength, byKind);
    AppendByte(pOut, pnLength, BYTE_CR);
}

static void AppendTrailer(BYTE* pOut, int* pnLength)
{
    AppendByte(pOut, pnLength, BYTE_END);
    AppendByte(pOut, pnLength, BYTE_CR);
    AppendByte(pOut, pnLength, BYTE_LF);
}

static void AppendMenuCommand(BYTE* pOut, int* pnLength, const char* pszCommand)
{
    // Copies a fixed count without looking for a NUL, so a table entry must hold at least
    // MENU_COMMAND_LENGTH characters.
    if (pszCommand != NULL)
        Append(pOut, pnLength, (const BYTE*)pszCommand, MENU_COMMAND_LENGTH);
}

// What follows the six letters: the value, '?' or nothing.
static void AppendArgument(BYTE* pOut, int* pnLength, int nKind, const BYTE* pValue, int cbValue)
{
    // CMD_VALUE with a NULL value adds nothing, which gives the same frame as CMD_ONLY.
    if (nKind == CMD_QUERY) {
        AppendByte(pOut, pnLength, BYTE_QUERY);
    } else if (nKind == CMD_VALUE && pValue != NULL) {
        if (cbValue > FRAME_VALUE_MAX)
            cbValue = FRAME_VALUE_MAX;
        Append(pOut, pnLength, pValue, cbValue);
    }
}

void BuildCommandFrame(int nSettingId, BYTE* pOut, int* pcbOut, int nKind, const BYTE* pValue, int cbValue)
{
    int nLength = 0;
    // A trigger frame is the header alone, 3 bytes, and ignores nKind and the value. A setting
    // with the one-byte value "1" takes 3 + 6 + 1 + 3 = 13 bytes.
    if (nSettingId == SETTING_TRIGGER_ON_FRAME) {
        AppendHeader(pOut, &nLength, BYTE_TRIGGER_ON);
    } else if (nSettingId == SETTING_TRIGGER_OFF_FRAME) {
        AppendHeader(pOut, &nLength, BYTE_TRIGGER_OFF);
    } else {
        AppendHeader(pOut, &nLength, BYTE_MENU);
        AppendMenuCommand(pOut, &nLength, GetMenuCommand(nSettingId));
        // The version query is the bare command: the engine answers it with free text.
        if (nSettingId != SETTING_VERSION_FRAME)
            AppendArgument(pOut, &nLength, nKind, pValue, cbValue);
        AppendTrailer(pOut, &nLength);
    }
    *pcbOut = nLength;
}

int BuildCommandTextFrame(const WCHAR* pszText, BYTE* pOut)
{
    static const WCHAR szEmpty[] = TEXT("");
    // NULL counts as empty text and still builds a 6-byte frame, header and trailer, so it is not
    // mistaken for the 0 that means refusal.
    if (pszText == NULL)
        pszText = szEmpty;
    // The limit is one above the maximum, so a text of 256 or more characters shows as too long
    // without being scanned to its end.
    int nChars = WideLength(pszText, COMMAND_TEXT_MAX + 1);
    if (nChars > COMMAND_TEXT_MAX)
        return 0;

    char work[COMMAND_WORK_BYTES];
    memset(work, 0, sizeof(work));
    wcstombs(work, pszText, sizeof(work));

    int nLength = 0;
    AppendHeader(pOut, &nLength, BYTE_MENU);
    // Sends one byte for each character counted, leaving out the terminating NUL.
    Append(pOut, &nLength, (const BYTE*)work, nChars);
    AppendTrailer(pOut, &nLength);
    return nLength;
}
