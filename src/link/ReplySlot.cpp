#include "ReplySlot.h"

#include "CommandFrame.h"
#include "SettingTable.h"
#include "../common/ThreadEnd.h"

// Whether the waiting transaction takes a reply (ReplyExpectation.h states the rule).
static BOOL IsAnswerOf(const ReplyExpectation& expectation, const char* pszReply)
{
    if (!expectation.bWaiting)
        return FALSE;
    if (expectation.szEcho[0] == 0)
        return TRUE;  // it expects no echo: its answer may begin with anything
    char szEcho[MENU_COMMAND_LENGTH + 1];
    if (!IsMenuCommandEcho(pszReply, szEcho))
        return TRUE;
    return strcmp(szEcho, expectation.szEcho) == 0;
}

CReplySlot::CReplySlot()
    : m_hResponseEvent(NULL),
      m_nResponseCode(BYTE_ACK)
{
    InitializeCriticalSection(&m_csResponse);
    memset(m_tcResponse, 0, sizeof(m_tcResponse));
    memset(&m_expectation, 0, sizeof(m_expectation));
}

CReplySlot::~CReplySlot()
{
    Close();
    DeleteCriticalSection(&m_csResponse);
}

BOOL CReplySlot::Create()
{
    if (m_hResponseEvent == NULL)
        m_hResponseEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    return m_hResponseEvent != NULL;
}

void CReplySlot::Close()
{
    CloseHandleOnce(&m_hResponseEvent);
}

void CReplySlot::Expect(const char* pszEcho)
{
    EnterCriticalSection(&m_csResponse);
    memset(m_expectation.szEcho, 0, sizeof(m_expectation.szEcho));
    if (pszEcho != NULL)
        memcpy(m_expectation.szEcho, pszEcho, MENU_COMMAND_LENGTH);
    m_expectation.bWaiting = TRUE;
    // Only a reply taken from now on counts.
    EventModify(m_hResponseEvent, EVENT_RESET);
    LeaveCriticalSection(&m_csResponse);
}

void CReplySlot::StopExpecting()
{
    EnterCriticalSection(&m_csResponse);
    m_expectation.bWaiting = FALSE;
    LeaveCriticalSection(&m_csResponse);
}

void CReplySlot::Offer(const BYTE* pReply, int cbReply, BYTE byStatus)
{
    char reply[REPLY_TEXT_UNITS];
    memset(reply, 0, sizeof(reply));
    if (cbReply > REPLY_TEXT_UNITS - 1)
        cbReply = REPLY_TEXT_UNITS - 1;
    if (cbReply > 0)
        memcpy(reply, pReply, (size_t)cbReply);

    // The slot is complete before the waiter is released, and the event is
    // set under the lock, so that a transaction beginning meanwhile never
    // sees the event of a reply it did not take.
    EnterCriticalSection(&m_csResponse);
    if (IsAnswerOf(m_expectation, reply)) {
        memset(m_tcResponse, 0, sizeof(m_tcResponse));
        MultiByteToWideChar(CP_ACP, 0, reply, -1, m_tcResponse, REPLY_TEXT_UNITS);
        m_nResponseCode = byStatus;
        m_expectation.bWaiting = FALSE;
        EventModify(m_hResponseEvent, EVENT_SET);
    } else {
        ++m_expectation.nDropped;
    }
    LeaveCriticalSection(&m_csResponse);
}

BOOL CReplySlot::Wait(DWORD dwTimeout)
{
    return WaitForSingleObject(m_hResponseEvent, dwTimeout) == WAIT_OBJECT_0;
}

void CReplySlot::Read(int* pnStatus, WCHAR* pszText, int cchText)
{
    EnterCriticalSection(&m_csResponse);
    if (pnStatus != NULL)
        *pnStatus = m_nResponseCode;
    if (pszText != NULL)
        WideCopy(pszText, cchText, m_tcResponse);
    LeaveCriticalSection(&m_csResponse);
}

void CReplySlot::Release()
{
    if (m_hResponseEvent != NULL)
        EventModify(m_hResponseEvent, EVENT_SET);
}

LONG CReplySlot::Dropped()
{
    EnterCriticalSection(&m_csResponse);
    LONG nDropped = m_expectation.nDropped;
    LeaveCriticalSection(&m_csResponse);
    return nDropped;
}
