#include "Transactions.h"

#include "../api/BarcodeScanner.h"
#include "CommandFrame.h"
#include "FrameSender.h"
#include "SettingTable.h"

enum {
    NUMBER_TEXT_UNITS = 16  // "%d" of any 32-bit number, with its NUL
};

// Holds m_csTransaction for one whole transaction, so that the reply a
// caller reads is the one to its own frame.
static void BeginTransaction(CBarcodeScanner* pScanner)
{
    EnterCriticalSection(&pScanner->m_csTransaction);
    pScanner->m_module.PulseWake();
    // Only a reply stored from now on counts.
    EventModify(pScanner->m_hResponseEvent, EVENT_RESET);
}

static void EndTransaction(CBarcodeScanner* pScanner)
{
    LeaveCriticalSection(&pScanner->m_csTransaction);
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

BOOL WaitResponse(CBarcodeScanner* pScanner, int* pnStatus, WCHAR* pszText, int cchText, DWORD dwTimeout)
{
    if (WaitForSingleObject(pScanner->m_hResponseEvent, dwTimeout) != WAIT_OBJECT_0)
        return FALSE;
    EnterCriticalSection(&pScanner->m_csResponse);
    CopyStatus(pnStatus, pScanner->m_nResponseCode);
    if (pszText != NULL)
        WideCopy(pszText, cchText, pScanner->m_tcResponse);
    LeaveCriticalSection(&pScanner->m_csResponse);
    return TRUE;
}

BOOL QuerySetting(CBarcodeScanner* pScanner, int nSettingId, int* pnStatus, WCHAR* pszText, int cchText,
                  DWORD dwTimeout)
{
    BeginTransaction(pScanner);
    SendSettingFrame(pScanner, nSettingId, CMD_QUERY, NULL, 0);
    int nStatus = 0;
    BOOL bReplied = WaitResponse(pScanner, &nStatus, pszText, cchText, dwTimeout);
    EndTransaction(pScanner);
    if (bReplied)
        CopyStatus(pnStatus, nStatus);
    return bReplied;
}

BOOL SetSetting(CBarcodeScanner* pScanner, int nSettingId, int* pnStatus, const WCHAR* pValue, int cchValue)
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

    BeginTransaction(pScanner);
    if (pValue == NULL)
        SendSettingFrame(pScanner, nSettingId, CMD_ONLY, NULL, 0);
    else
        SendSettingFrame(pScanner, nSettingId, CMD_VALUE, value, cchValue);
    int nStatus = 0;
    BOOL bReplied = WaitResponse(pScanner, &nStatus, NULL, 0, TIMEOUT_SET_MS);
    EndTransaction(pScanner);
    if (bReplied)
        CopyStatus(pnStatus, nStatus);
    return bReplied;
}

BOOL SendCommandString(CBarcodeScanner* pScanner, const WCHAR* pszCommand, WCHAR* pszReply, int cchReply)
{
    if (pszCommand != NULL && WideLength(pszCommand, COMMAND_TEXT_MAX + 1) > COMMAND_TEXT_MAX)
        return FALSE;

    WCHAR szReply[REPLY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));

    BeginTransaction(pScanner);
    SendCommandText(pScanner, pszCommand);
    BOOL bReplied = WaitResponse(pScanner, NULL, szReply, REPLY_TEXT_UNITS, TIMEOUT_COMMAND_TEXT_MS);
    EndTransaction(pScanner);
    if (bReplied && pszReply != NULL)
        WideCopy(pszReply, cchReply, szReply);
    return bReplied;
}

BOOL SetNumber(CBarcodeScanner* pScanner, int nSettingId, int nValue)
{
    WCHAR szNumber[NUMBER_TEXT_UNITS];
    memset(szNumber, 0, sizeof(szNumber));
    int cchNumber = wsprintfW(szNumber, TEXT("%d"), nValue);
    return SetSetting(pScanner, nSettingId, NULL, szNumber, cchNumber);
}

BOOL SetText(CBarcodeScanner* pScanner, int nSettingId, const WCHAR* pszText)
{
    // One unit past the limit is enough to refuse a text that is too long.
    int cchText = pszText != NULL ? WideLength(pszText, FRAME_VALUE_MAX + 1) : 0;
    return SetSetting(pScanner, nSettingId, NULL, pszText, cchText);
}

BOOL GetNumber(CBarcodeScanner* pScanner, int nSettingId, int* pnValue, DWORD dwTimeout)
{
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pScanner, nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, dwTimeout))
        return FALSE;
    *pnValue = ReplyNumber(szReply);
    return TRUE;
}

BOOL GetText(CBarcodeScanner* pScanner, int nSettingId, WCHAR* pszText, int cchText)
{
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pScanner, nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS))
        return FALSE;
    WideCopy(pszText, cchText, ReplyValue(szReply));
    return TRUE;
}

int ReplyNumber(const WCHAR* pszReply)
{
    return (int)_wtol(ReplyValue(pszReply));
}
