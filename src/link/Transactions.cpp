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

// Takes the transaction lock for one whole transaction, in turn behind the
// callers already waiting, and states what its reply echoes (pszEcho: the
// menu command it sends, NULL when its answer echoes none), so that the reply
// a caller reads is the one to its own frame. The slot takes replies from
// before the frame is written: a fast engine's answer may be read before the
// write returns. FALSE, with nothing sent and the lock given back, when the
// turn came after close had begun.
static BOOL BeginTransaction(ILinkOwner* pOwner, const char* pszEcho)
{
    pOwner->TransactionLock().Enter();
    if (pOwner->IsStopping()) {
        pOwner->TransactionLock().Leave();
        return FALSE;
    }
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
    return TRUE;
}

// A reply that comes after this is nobody's: it is dropped.
static void EndTransaction(ILinkOwner* pOwner)
{
    EnterCriticalSection(&pOwner->ResponseLock());
    pOwner->Expectation().bWaiting = FALSE;
    LeaveCriticalSection(&pOwner->ResponseLock());
    pOwner->TransactionLock().Leave();
}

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

BOOL WaitResponse(ILinkOwner* pOwner, int* pnStatus, WCHAR* pszText, int cchText, DWORD dwTimeout)
{
    // Once the scanner is closing nobody waits for the engine: the close sets
    // the reply event to end a wait in progress, and that is no reply.
    if (pOwner->IsStopping())
        return FALSE;
    // Inside the application's callback nobody else reads the port: this thread does.
    BOOL bTaken = IsReaderThread(pOwner) ? ReadUntilReply(pOwner, dwTimeout)
                                         : WaitForSingleObject(pOwner->ResponseEvent(), dwTimeout) == WAIT_OBJECT_0;
    if (!bTaken || pOwner->IsStopping())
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
    if (!BeginTransaction(pOwner, SettingEcho(nSettingId)))
        return FALSE;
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

    if (!BeginTransaction(pOwner, SettingEcho(nSettingId)))
        return FALSE;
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
    if (!BeginTransaction(pOwner, CommandTextEcho(pszCommand, szEcho)))
        return FALSE;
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
