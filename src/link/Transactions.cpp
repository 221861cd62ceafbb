#include "Transactions.h"

#include "EngineLink.h"
#include "CommandFrame.h"
#include "ReplyNote.h"
#include "SettingTable.h"

enum {
    NUMBER_TEXT_UNITS = 16  // "%d" of any 32-bit number, with its NUL
};

// What the answer to a menu command echoes: the command itself (NULL: none),
// but nothing for the version query, which the engine answers with its
// version text, and that may begin with any command's name.
static const char* AnswerEcho(const char* pszMenu)
{
    if (pszMenu == NULL || strcmp(pszMenu, GetMenuCommand(SETTING_REVINF)) == 0)
        return NULL;
    return pszMenu;
}

// What the reply to a frame of a SettingId echoes.
static const char* SettingEcho(int nSettingId)
{
    return AnswerEcho(GetMenuCommand(nSettingId));
}

// What the reply to an application's command text echoes: the menu command
// that leads it, exactly its six letters, or NULL when it leads with none of
// the table's (its answer may then begin with anything).
static const char* CommandTextEcho(const WCHAR* pszCommand, char* pszEcho)
{
    char lead[MENU_COMMAND_LENGTH + 1];
    memset(lead, 0, sizeof(lead));
    for (int i = 0; i < MENU_COMMAND_LENGTH && pszCommand[i] != 0; ++i)
        lead[i] = (char)(pszCommand[i] < 0x80 ? pszCommand[i] : '?');
    return IsMenuCommandEcho(lead, pszEcho) ? AnswerEcho(pszEcho) : NULL;
}

static void CopyStatus(int* pnStatus, int nStatus)
{
    if (pnStatus != NULL)
        *pnStatus = nStatus;
}

// The text after the six-letter echo of a reply; empty for a shorter reply.
static const WCHAR* ReplyValue(const WCHAR* pszReply)
{
    return pszReply + WideLength(pszReply, MENU_COMMAND_LENGTH);
}

BOOL QuerySetting(CEngineLink* pLink, int nSettingId, int* pnStatus, WCHAR* pszText, int cchText,
                  DWORD dwTimeout)
{
    if (!pLink->BeginTransaction(SettingEcho(nSettingId)))
        return FALSE;
    pLink->SendSettingFrame(nSettingId, CMD_QUERY, NULL, 0);
    int nStatus = 0;
    BOOL bReplied = pLink->WaitResponse(&nStatus, pszText, cchText, dwTimeout);
    pLink->EndTransaction();
    NoteSettingReply(nSettingId, CMD_QUERY, NULL, 0, bReplied, nStatus);
    if (bReplied)
        CopyStatus(pnStatus, nStatus);
    return bReplied;
}

BOOL SetSetting(CEngineLink* pLink, int nSettingId, int* pnStatus, const WCHAR* pValue, int cchValue)
{
    if (pValue != NULL && (cchValue < 0 || cchValue > FRAME_VALUE_MAX))
        return FALSE;

    BYTE value[FRAME_VALUE_MAX];
    memset(value, 0, sizeof(value));
    if (pValue != NULL) {
        // The engine takes 8-bit values: the low byte of each unit.
        for (int i = 0; i < cchValue; ++i)
            value[i] = (BYTE)(pValue[i] & 0xFF);
    }

    if (!pLink->BeginTransaction(SettingEcho(nSettingId)))
        return FALSE;
    if (pValue == NULL)
        pLink->SendSettingFrame(nSettingId, CMD_ONLY, NULL, 0);
    else
        pLink->SendSettingFrame(nSettingId, CMD_VALUE, value, cchValue);
    int nStatus = 0;
    BOOL bReplied = pLink->WaitResponse(&nStatus, NULL, 0, TIMEOUT_SET_MS);
    pLink->EndTransaction();
    NoteSettingReply(nSettingId, pValue == NULL ? CMD_ONLY : CMD_VALUE, value, cchValue, bReplied, nStatus);
    if (bReplied)
        CopyStatus(pnStatus, nStatus);
    return bReplied;
}

BOOL SendCommandString(CEngineLink* pLink, const WCHAR* pszCommand, WCHAR* pszReply, int cchReply)
{
    if (pszCommand == NULL)
        pszCommand = TEXT("");
    if (WideLength(pszCommand, COMMAND_TEXT_MAX + 1) > COMMAND_TEXT_MAX)
        return FALSE;

    WCHAR szReply[REPLY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));

    char szEcho[MENU_COMMAND_LENGTH + 1];
    if (!pLink->BeginTransaction(CommandTextEcho(pszCommand, szEcho)))
        return FALSE;
    pLink->SendCommandText(pszCommand);
    int nStatus = 0;
    BOOL bReplied = pLink->WaitResponse(&nStatus, szReply, REPLY_TEXT_UNITS, TIMEOUT_COMMAND_TEXT_MS);
    pLink->EndTransaction();
    NoteCommandTextReply(pszCommand, bReplied, nStatus);
    if (bReplied && pszReply != NULL)
        WideCopy(pszReply, cchReply, szReply);
    return bReplied;
}

BOOL SetNumber(CEngineLink* pLink, int nSettingId, int nValue)
{
    WCHAR szNumber[NUMBER_TEXT_UNITS];
    memset(szNumber, 0, sizeof(szNumber));
    int cchNumber = wsprintfW(szNumber, TEXT("%d"), nValue);
    return SetSetting(pLink, nSettingId, NULL, szNumber, cchNumber);
}

BOOL SetText(CEngineLink* pLink, int nSettingId, const WCHAR* pszText)
{
    // One unit past the limit is enough to refuse a text that is too long.
    int cchText = pszText != NULL ? WideLength(pszText, FRAME_VALUE_MAX + 1) : 0;
    return SetSetting(pLink, nSettingId, NULL, pszText, cchText);
}

BOOL GetNumber(CEngineLink* pLink, int nSettingId, int* pnValue, DWORD dwTimeout)
{
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pLink, nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, dwTimeout))
        return FALSE;
    *pnValue = ReplyNumber(szReply);
    return TRUE;
}

BOOL GetText(CEngineLink* pLink, int nSettingId, WCHAR* pszText, int cchText)
{
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pLink, nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS))
        return FALSE;
    WideCopy(pszText, cchText, ReplyValue(szReply));
    return TRUE;
}

int ReplyNumber(const WCHAR* pszReply)
{
    return (int)_wtol(ReplyValue(pszReply));
}
