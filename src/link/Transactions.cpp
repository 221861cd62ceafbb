#include "Transactions.h"

#include "ILinkOwner.h"
#include "CommandFrame.h"
#include "FrameSender.h"
#include "ReaderThread.h"
#include "ReplyNote.h"
#include "SettingTable.h"

enum {
    NUMBER_TEXT_UNITS = 16  // "%d" of any 32-bit number, with its NUL
};

// Holds the transaction lock for one whole transaction, and states what its
// reply echoes (pszEcho: its menu command, NULL when it sends none), so that
// the reply a caller reads is the one to its own frame. The slot takes
// replies from before the frame is written: a fast engine's answer may be
// read before the write returns.
static void BeginTransaction(ILinkOwner* pOwner, const char* pszEcho)
{
    EnterCriticalSection(&pOwner->TransactionLock());
    pOwner->WakeEngine();
    EnterCriticalSection(&pOwner->ResponseLock());
    ReplyExpectation& expectation = pOwner->Expectation();
    memset(expectation.szEcho, 0, sizeof(expectation.szEcho));
    if (pszEcho != NULL)
        memcpy(expectation.szEcho, pszEcho, MENU_COMMAND_LENGTH);
    expectation.bWaiting = TRUE;
    // Only a reply taken from now on counts.
    EventModify(pOwner->ResponseEvent(), EVENT_RESET);
    LeaveCriticalSection(&pOwner->ResponseLock());
}

// A reply that comes after this is nobody's: it is dropped.
static void EndTransaction(ILinkOwner* pOwner)
{
    EnterCriticalSection(&pOwner->ResponseLock());
    pOwner->Expectation().bWaiting = FALSE;
    LeaveCriticalSection(&pOwner->ResponseLock());
    LeaveCriticalSection(&pOwner->TransactionLock());
}

// The menu command that leads an application's command text, or NULL when
// it leads with none of the table's: what its reply would echo.
static const char* CommandTextEcho(const WCHAR* pszCommand, char* pszEcho)
{
    char lead[MENU_COMMAND_LENGTH + 1];
    memset(lead, 0, sizeof(lead));
    for (int i = 0; i < MENU_COMMAND_LENGTH && pszCommand[i] != 0; ++i)
        lead[i] = (char)(pszCommand[i] < 0x80 ? pszCommand[i] : '?');
    return IsMenuCommandEcho(lead, pszEcho) ? pszEcho : NULL;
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

BOOL WaitResponse(ILinkOwner* pOwner, int* pnStatus, WCHAR* pszText, int cchText, DWORD dwTimeout)
{
    // Inside the application's callback nobody else reads the port: this thread does.
    BOOL bTaken = IsReaderThread(pOwner) ? ReadUntilReply(pOwner, dwTimeout)
                                         : WaitForSingleObject(pOwner->ResponseEvent(), dwTimeout) == WAIT_OBJECT_0;
    if (!bTaken)
        return FALSE;
    EnterCriticalSection(&pOwner->ResponseLock());
    CopyStatus(pnStatus, pOwner->ResponseCode());
    if (pszText != NULL)
        WideCopy(pszText, cchText, pOwner->ResponseText());
    LeaveCriticalSection(&pOwner->ResponseLock());
    return TRUE;
}

BOOL QuerySetting(ILinkOwner* pOwner, int nSettingId, int* pnStatus, WCHAR* pszText, int cchText,
                  DWORD dwTimeout)
{
    BeginTransaction(pOwner, GetMenuCommand(nSettingId));
    SendSettingFrame(pOwner, nSettingId, CMD_QUERY, NULL, 0);
    int nStatus = 0;
    BOOL bReplied = WaitResponse(pOwner, &nStatus, pszText, cchText, dwTimeout);
    EndTransaction(pOwner);
    NoteSettingReply(nSettingId, CMD_QUERY, NULL, 0, bReplied, nStatus);
    if (bReplied)
        CopyStatus(pnStatus, nStatus);
    return bReplied;
}

BOOL SetSetting(ILinkOwner* pOwner, int nSettingId, int* pnStatus, const WCHAR* pValue, int cchValue)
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

    BeginTransaction(pOwner, GetMenuCommand(nSettingId));
    if (pValue == NULL)
        SendSettingFrame(pOwner, nSettingId, CMD_ONLY, NULL, 0);
    else
        SendSettingFrame(pOwner, nSettingId, CMD_VALUE, value, cchValue);
    int nStatus = 0;
    BOOL bReplied = WaitResponse(pOwner, &nStatus, NULL, 0, TIMEOUT_SET_MS);
    EndTransaction(pOwner);
    NoteSettingReply(nSettingId, pValue == NULL ? CMD_ONLY : CMD_VALUE, value, cchValue, bReplied, nStatus);
    if (bReplied)
        CopyStatus(pnStatus, nStatus);
    return bReplied;
}

BOOL SendCommandString(ILinkOwner* pOwner, const WCHAR* pszCommand, WCHAR* pszReply, int cchReply)
{
    if (pszCommand == NULL)
        pszCommand = TEXT("");
    if (WideLength(pszCommand, COMMAND_TEXT_MAX + 1) > COMMAND_TEXT_MAX)
        return FALSE;

    WCHAR szReply[REPLY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));

    char szEcho[MENU_COMMAND_LENGTH + 1];
    BeginTransaction(pOwner, CommandTextEcho(pszCommand, szEcho));
    SendCommandText(pOwner, pszCommand);
    int nStatus = 0;
    BOOL bReplied = WaitResponse(pOwner, &nStatus, szReply, REPLY_TEXT_UNITS, TIMEOUT_COMMAND_TEXT_MS);
    EndTransaction(pOwner);
    NoteCommandTextReply(pszCommand, bReplied, nStatus);
    if (bReplied && pszReply != NULL)
        WideCopy(pszReply, cchReply, szReply);
    return bReplied;
}

BOOL SetNumber(ILinkOwner* pOwner, int nSettingId, int nValue)
{
    WCHAR szNumber[NUMBER_TEXT_UNITS];
    memset(szNumber, 0, sizeof(szNumber));
    int cchNumber = wsprintfW(szNumber, TEXT("%d"), nValue);
    return SetSetting(pOwner, nSettingId, NULL, szNumber, cchNumber);
}

BOOL SetText(ILinkOwner* pOwner, int nSettingId, const WCHAR* pszText)
{
    // One unit past the limit is enough to refuse a text that is too long.
    int cchText = pszText != NULL ? WideLength(pszText, FRAME_VALUE_MAX + 1) : 0;
    return SetSetting(pOwner, nSettingId, NULL, pszText, cchText);
}

BOOL GetNumber(ILinkOwner* pOwner, int nSettingId, int* pnValue, DWORD dwTimeout)
{
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pOwner, nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, dwTimeout))
        return FALSE;
    *pnValue = ReplyNumber(szReply);
    return TRUE;
}

BOOL GetText(ILinkOwner* pOwner, int nSettingId, WCHAR* pszText, int cchText)
{
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pOwner, nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS))
        return FALSE;
    WideCopy(pszText, cchText, ReplyValue(szReply));
    return TRUE;
}

int ReplyNumber(const WCHAR* pszReply)
{
    return (int)_wtol(ReplyValue(pszReply));
}
