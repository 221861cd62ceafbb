#include "ReaderThread.h"

#include "ILinkOwner.h"
#include "InboundFramer.h"
#include "ReaderSink.h"
#include "SettingTable.h"

enum {
    WAIT_RETRY_PAUSE_MS = 100,  // after a failed WaitCommEvent (hang-up, closed port)
    NESTED_READ_SLICE_MS = 10   // a reply awaited on the reader thread: the port is read this often
};

// Takes everything queued, cutting frames as it arrives: replies go to the
// reply slot, barcodes to the pending frames. It stops reading while a
// barcode waits for room there, so that nothing read is ever dropped.
static void ReadQueuedInput(ILinkOwner* pOwner)
{
    CInboundFramer& framer = pOwner->Framer();
    CReaderSink sink(pOwner);
    framer.Commit(0, sink);
    while (!pOwner->IsStopping() && !framer.IsHoldingFrame()) {
        int cbRead = pOwner->Port().Read(framer.FreeSpace(), framer.FreeBytes());
        if (cbRead <= 0)
            return;
        framer.Commit(cbRead, sink);
    }
}

// Delivers the pending barcodes one by one, oldest first, reading what has
// come meanwhile before each, so that a reply behind a backlog of barcodes
// reaches its transaction without waiting for all of them.
static void ReadAndDeliver(ILinkOwner* pOwner)
{
    BYTE frame[ENGINE_FRAME_BYTES];
    for (;;) {
        ReadQueuedInput(pOwner);
        if (pOwner->IsStopping())
            return;
        int cbFrame = pOwner->PendingFrames().Pop(frame);
        if (cbFrame < 0)
            return;
        pOwner->DeliverDataFrame(frame, cbFrame);
    }
}

// Waits for the next port event. FALSE when the wait failed; the thread then
// pauses (released early by the stop event) rather than trying again at once.
static BOOL WaitPortEvent(ILinkOwner* pOwner, DWORD* pdwEvents)
{
    if (pOwner->Port().WaitEvent(pdwEvents))
        return TRUE;
    if (pOwner->StopEvent() == NULL ||
        WaitForSingleObject(pOwner->StopEvent(), WAIT_RETRY_PAUSE_MS) == WAIT_FAILED)
        Sleep(WAIT_RETRY_PAUSE_MS);
    return FALSE;
}

DWORD WINAPI ThreadComProc(LPVOID pParameter)
{
    ILinkOwner* pOwner = static_cast<ILinkOwner*>(pParameter);
    SharedWrite(&pOwner->ReaderThreadId(), (LONG)GetCurrentThreadId());
    pOwner->Framer().Reset();
    pOwner->PendingFrames().Clear();
    SharedWrite(&pOwner->ReaderIdleFlag(), 1);

    while (!pOwner->IsStopping()) {
        DWORD dwEvents = 0;
        if (!WaitPortEvent(pOwner, &dwEvents) || pOwner->IsStopping())
            continue;
        if (SharedRead(&pOwner->AwakeFlag()) == 0) {
            // What arrives while the device sleeps is never handed over.
            pOwner->Port().PurgeInput();
            pOwner->Framer().Reset();
            pOwner->PendingFrames().Clear();
            continue;
        }
        if ((dwEvents & EV_RXCHAR) == 0)
            continue;  // a break or a line error on its own

        SharedWrite(&pOwner->ReaderIdleFlag(), 0);
        ReadAndDeliver(pOwner);
        SharedWrite(&pOwner->ReaderIdleFlag(), 1);
    }
    return 0;
}

BOOL IsReaderThread(ILinkOwner* pOwner)
{
    return SharedRead(&pOwner->ReaderThreadId()) == (LONG)GetCurrentThreadId();
}

BOOL ReadUntilReply(ILinkOwner* pOwner, DWORD dwTimeout)
{
    DWORD dwStart = GetTickCount();
    for (;;) {
        ReadQueuedInput(pOwner);
        if (WaitForSingleObject(pOwner->ResponseEvent(), 0) == WAIT_OBJECT_0)
            return TRUE;
        DWORD dwWaited = GetTickCount() - dwStart;
        if (pOwner->IsStopping() || dwWaited >= dwTimeout)
            return FALSE;
        DWORD dwLeft = dwTimeout - dwWaited;
        Sleep(dwLeft < (DWORD)NESTED_READ_SLICE_MS ? dwLeft : (DWORD)NESTED_READ_SLICE_MS);
    }
}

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
