#include "ReaderThread.h"

#include "ComPort.h"
#include "ILinkClient.h"
#include "ReaderSink.h"
#include "ReplySlot.h"
#include "../common/ThreadEnd.h"

enum {
    WAIT_RETRY_PAUSE_MS = 100,  // after a failed WaitCommEvent (hang-up, closed port)
    NESTED_READ_SLICE_MS = 10   // a reply awaited on the reader thread: the port is read this often
};

static void ReleaseReaderThread(void* pReader)
{
    static_cast<CReaderThread*>(pReader)->Release();
}

CReaderThread::CReaderThread(CComPort& port, CReplySlot& reply, ILinkClient* pClient)
    : m_port(port),
      m_reply(reply),
      m_pClient(pClient),
      m_hStopEvent(NULL),
      m_hReadThread(NULL),
      m_bReaderIdle(0),
      m_dwReaderThreadId(0)
{
}

CReaderThread::~CReaderThread()
{
    Close();
}

BOOL CReaderThread::CreateStopEvent()
{
    if (m_hStopEvent == NULL)
        m_hStopEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    return m_hStopEvent != NULL;
}

BOOL CReaderThread::Start(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter)
{
    m_hReadThread = CreateThread(NULL, 0, pfnEntry, pParameter, 0, NULL);
    return m_hReadThread != NULL;
}

// Takes everything queued, cutting frames as it arrives: replies go to the
// reply slot, barcodes to the pending frames. It stops reading while a
// barcode waits for room there, so that nothing read is ever dropped.
void CReaderThread::ReadQueuedInput()
{
    CReaderSink sink(m_pending, m_reply);
    m_framer.Commit(0, sink);
    while (!m_pClient->IsStopping() && !m_framer.IsHoldingFrame()) {
        int cbRead = m_port.Read(m_framer.FreeSpace(), m_framer.FreeBytes());
        if (cbRead <= 0)
            return;
        m_framer.Commit(cbRead, sink);
    }
}

// Delivers the pending barcodes one by one, oldest first, reading what has
// come meanwhile before each, so that a reply behind a backlog of barcodes
// reaches its transaction without waiting for all of them. Once none is
// pending the port's next wait finds what came during the last delivery, so
// the port is not asked again here for nothing.
void CReaderThread::ReadAndDeliver()
{
    BYTE frame[ENGINE_FRAME_BYTES];
    ReadQueuedInput();
    while (!m_pClient->IsStopping()) {
        int cbFrame = m_pending.Pop(frame);
        if (cbFrame < 0)
            return;
        m_pClient->DeliverDataFrame(frame, cbFrame);
        if (m_pending.IsEmpty())
            return;
        ReadQueuedInput();
    }
}

// Waits for the next port event. FALSE when the wait failed; the thread then
// pauses (released early by the stop event) rather than trying again at once.
BOOL CReaderThread::WaitPortEvent(DWORD* pdwEvents)
{
    if (m_port.WaitEvent(pdwEvents))
        return TRUE;
    if (m_hStopEvent == NULL || WaitForSingleObject(m_hStopEvent, WAIT_RETRY_PAUSE_MS) == WAIT_FAILED)
        Sleep(WAIT_RETRY_PAUSE_MS);
    return FALSE;
}

// What arrives while the device sleeps is never handed over.
void CReaderThread::DiscardInput()
{
    m_port.PurgeInput();
    m_framer.Reset();
    m_pending.Clear();
}

DWORD CReaderThread::Run()
{
    SharedWrite(&m_dwReaderThreadId, (LONG)GetCurrentThreadId());
    m_framer.Reset();
    m_pending.Clear();
    SharedWrite(&m_bReaderIdle, 1);

    while (!m_pClient->IsStopping()) {
        DWORD dwEvents = 0;
        if (!WaitPortEvent(&dwEvents) || m_pClient->IsStopping())
            continue;
        if (!m_pClient->IsAwake()) {
            DiscardInput();
            continue;
        }
        if ((dwEvents & EV_RXCHAR) == 0)
            continue;  // a break or a line error on its own

        SharedWrite(&m_bReaderIdle, 0);
        ReadAndDeliver();
        SharedWrite(&m_bReaderIdle, 1);
    }
    // A later thread that gets the same id is not taken for this reader.
    SharedWrite(&m_dwReaderThreadId, 0);
    return 0;
}

BOOL CReaderThread::IsCurrentThread()
{
    return SharedRead(&m_dwReaderThreadId) == (LONG)GetCurrentThreadId();
}

BOOL CReaderThread::ReadUntilReply(DWORD dwTimeout)
{
    DWORD dwStart = GetTickCount();
    for (;;) {
        ReadQueuedInput();
        if (m_reply.Wait(0))
            return TRUE;
        DWORD dwWaited = GetTickCount() - dwStart;
        if (m_pClient->IsStopping() || dwWaited >= dwTimeout)
            return FALSE;
        DWORD dwLeft = dwTimeout - dwWaited;
        Sleep(dwLeft < (DWORD)NESTED_READ_SLICE_MS ? dwLeft : (DWORD)NESTED_READ_SLICE_MS);
    }
}

void CReaderThread::Release()
{
    m_port.ReleaseWait();
    if (m_hStopEvent != NULL)
        EventModify(m_hStopEvent, EVENT_SET);
}

BOOL CReaderThread::Stop(DWORD dwMaxWaitMs)
{
    SharedWrite(&m_bReaderIdle, 1);
    if (m_hStopEvent != NULL)
        EventModify(m_hStopEvent, EVENT_SET);
    if (m_hReadThread == NULL)
        return TRUE;
    if (IsCurrentThread())
        return FALSE;
    return WaitForThreadEnd(m_hReadThread, dwMaxWaitMs, ReleaseReaderThread, this);
}

void CReaderThread::Close()
{
    CloseHandleOnce(&m_hReadThread);
    CloseHandleOnce(&m_hStopEvent);
}

HANDLE CReaderThread::StopEvent() const
{
    return m_hStopEvent;
}
