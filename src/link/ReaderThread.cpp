#include "ReaderThread.h"

#include "../api/BarcodeScanner.h"
#include "../delivery/Dispatcher.h"
#include "InboundFramer.h"

enum {
    REPLY_BYTES = 1024,        // a reply with its NUL
    WAIT_RETRY_PAUSE_MS = 100  // after a failed WaitCommEvent (hang-up, closed port)
};

// Passes the frames the framer cuts to the dispatcher and the reply slot.
class CReaderSink : public IFrameSink {
public:
    explicit CReaderSink(CBarcodeScanner* pScanner)
        : m_pScanner(pScanner)
    {
    }

    virtual void OnDataFrame(const BYTE* pFrame, int cbFrame)
    {
        ProcessScanData(m_pScanner, pFrame, cbFrame);
    }

    virtual void OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus)
    {
        StoreResponse(m_pScanner, pFrame, cbFrame, byStatus);
    }

private:
    CBarcodeScanner* m_pScanner;  // the scanner whose input this is
};

// Takes everything queued, handing each complete frame over as it arrives,
// until the port has nothing more.
static void ReadQueuedInput(CBarcodeScanner* pScanner, CReaderSink& sink)
{
    CInboundFramer& framer = pScanner->m_framer;
    while (!pScanner->IsStopping()) {
        int cbRead = pScanner->m_port.Read(framer.FreeSpace(), framer.FreeBytes());
        if (cbRead <= 0)
            return;
        framer.Commit(cbRead, sink);
    }
}

// Waits for the next port event. FALSE when the wait failed; the thread then
// pauses (released early by the stop event) rather than trying again at once.
static BOOL WaitPortEvent(CBarcodeScanner* pScanner, DWORD* pdwEvents)
{
    *pdwEvents = 0;
    if (WaitCommEvent(pScanner->m_port.GetHandle(), pdwEvents, NULL))
        return TRUE;
    if (pScanner->m_hStopEvent == NULL ||
        WaitForSingleObject(pScanner->m_hStopEvent, WAIT_RETRY_PAUSE_MS) == WAIT_FAILED)
        Sleep(WAIT_RETRY_PAUSE_MS);
    return FALSE;
}

DWORD WINAPI ThreadComProc(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = (CBarcodeScanner*)pParameter;
    CReaderSink sink(pScanner);
    pScanner->m_framer.Reset();
    SharedWrite(&pScanner->m_bReaderIdle, 1);

    while (!pScanner->IsStopping()) {
        DWORD dwEvents = 0;
        if (!WaitPortEvent(pScanner, &dwEvents) || pScanner->IsStopping())
            continue;
        if (SharedRead(&pScanner->m_bAwake) == 0) {
            // What arrives while the device sleeps is never handed over.
            pScanner->m_port.PurgeInput();
            pScanner->m_framer.Reset();
            continue;
        }
        if ((dwEvents & EV_RXCHAR) == 0)
            continue;  // a break or a line error on its own

        SharedWrite(&pScanner->m_bReaderIdle, 0);
        ReadQueuedInput(pScanner, sink);
        SharedWrite(&pScanner->m_bReaderIdle, 1);
    }
    return 0;
}

void StoreResponse(CBarcodeScanner* pScanner, const BYTE* pReply, int cbReply, BYTE byStatus)
{
    char reply[REPLY_BYTES];
    memset(reply, 0, sizeof(reply));
    if (cbReply > REPLY_BYTES - 1)
        cbReply = REPLY_BYTES - 1;
    if (cbReply > 0)
        memcpy(reply, pReply, (size_t)cbReply);

    // The slot is complete before the waiter is released.
    EnterCriticalSection(&pScanner->m_csResponse);
    memset(pScanner->m_tcResponse, 0, sizeof(pScanner->m_tcResponse));
    MultiByteToWideChar(CP_ACP, 0, reply, -1, pScanner->m_tcResponse, RESPONSE_TEXT_UNITS);
    pScanner->m_nResponseCode = byStatus;
    LeaveCriticalSection(&pScanner->m_csResponse);

    EventModify(pScanner->m_hResponseEvent, EVENT_SET);
}

void ReleaseReader(CBarcodeScanner* pScanner)
{
    pScanner->m_port.ReleaseWait();
    if (pScanner->m_hStopEvent != NULL)
        EventModify(pScanner->m_hStopEvent, EVENT_SET);
}
