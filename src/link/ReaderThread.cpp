#include "ReaderThread.h"

#include "ILinkOwner.h"
#include "InboundFramer.h"
#include "SettingTable.h"

enum {
    WAIT_RETRY_PAUSE_MS = 100  // after a failed WaitCommEvent (hang-up, closed port)
};

// Takes everything queued, handing each complete frame over as it arrives,
// until the port has nothing more.
static void ReadQueuedInput(ILinkOwner* pOwner)
{
    CInboundFramer& framer = pOwner->Framer();
    while (!pOwner->IsStopping()) {
        int cbRead = pOwner->Port().Read(framer.FreeSpace(), framer.FreeBytes());
        if (cbRead <= 0)
            return;
        framer.Commit(cbRead, pOwner->InboundSink());
    }
}

// Waits for the next port event. FALSE when the wait failed; the thread then
// pauses (released early by the stop event) rather than trying again at once.
static BOOL WaitPortEvent(ILinkOwner* pOwner, DWORD* pdwEvents)
{
    *pdwEvents = 0;
    if (WaitCommEvent(pOwner->Port().GetHandle(), pdwEvents, NULL))
        return TRUE;
    if (pOwner->StopEvent() == NULL ||
        WaitForSingleObject(pOwner->StopEvent(), WAIT_RETRY_PAUSE_MS) == WAIT_FAILED)
        Sleep(WAIT_RETRY_PAUSE_MS);
    return FALSE;
}

DWORD WINAPI ThreadComProc(LPVOID pParameter)
{
    ILinkOwner* pOwner = static_cast<ILinkOwner*>(pParameter);
    pOwner->Framer().Reset();
    SharedWrite(&pOwner->ReaderIdleFlag(), 1);

    while (!pOwner->IsStopping()) {
        DWORD dwEvents = 0;
        if (!WaitPortEvent(pOwner, &dwEvents) || pOwner->IsStopping())
            continue;
        if (SharedRead(&pOwner->AwakeFlag()) == 0) {
            // What arrives while the device sleeps is never handed over.
            pOwner->Port().PurgeInput();
            pOwner->Framer().Reset();
            continue;
        }
        if ((dwEvents & EV_RXCHAR) == 0)
            continue;  // a break or a line error on its own

        SharedWrite(&pOwner->ReaderIdleFlag(), 0);
        ReadQueuedInput(pOwner);
        SharedWrite(&pOwner->ReaderIdleFlag(), 1);
    }
    return 0;
}

// Whether the waiting transaction takes a reply (ReplyExpectation.h states the rule).
static BOOL IsAnswerOf(const ReplyExpectation& expectation, const char* pszReply)
{
    if (!expectation.bWaiting)
        return FALSE;
    char szEcho[MENU_COMMAND_LENGTH + 1];
    if (!IsMenuCommandEcho(pszReply, szEcho))
        return TRUE;
    return strcmp(szEcho, expectation.szEcho) == 0;
}

void StoreResponse(ILinkOwner* pOwner, const BYTE* pReply, int cbReply, BYTE byStatus)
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
    EnterCriticalSection(&pOwner->ResponseLock());
    ReplyExpectation& expectation = pOwner->Expectation();
    if (IsAnswerOf(expectation, reply)) {
        memset(pOwner->ResponseText(), 0, REPLY_TEXT_UNITS * sizeof(WCHAR));
        MultiByteToWideChar(CP_ACP, 0, reply, -1, pOwner->ResponseText(), REPLY_TEXT_UNITS);
        pOwner->ResponseCode() = byStatus;
        expectation.bWaiting = FALSE;
        EventModify(pOwner->ResponseEvent(), EVENT_SET);
    } else {
        ++expectation.nDropped;
    }
    LeaveCriticalSection(&pOwner->ResponseLock());
}

void ReleaseReader(ILinkOwner* pOwner)
{
    pOwner->Port().ReleaseWait();
    if (pOwner->StopEvent() != NULL)
        EventModify(pOwner->StopEvent(), EVENT_SET);
}
