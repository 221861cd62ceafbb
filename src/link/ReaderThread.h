// The reader of the engine link: waits for serial input, cuts it into
// frames, completes transactions with replies and delivers the barcodes to
// the link's client, one at a time and outside the framer, so that an
// application callback that starts a transaction on this thread reads its
// reply here while barcodes that come meanwhile wait their turn.
//
// The scanner's m_hStopEvent, m_hReadThread and m_bReaderIdle live here.
#ifndef OV_READER_THREAD_H
#define OV_READER_THREAD_H

#include "../platform/Platform.h"
#include "InboundFramer.h"
#include "PendingFrames.h"

class CComPort;
class CReplySlot;
class ILinkClient;

class CReaderThread {
public:
    // Reads port, offers the replies to reply, and asks pClient whether to
    // read at all and where the barcodes go.
    CReaderThread(CComPort& port, CReplySlot& reply, ILinkClient* pClient);
    ~CReaderThread();

    // Makes the stop event; FALSE when it cannot be made.
    BOOL CreateStopEvent();
    // Starts the thread with pfnEntry, which runs Run (ThreadComProc of the
    // link, or an entry of the caller's that wraps it); FALSE when it could
    // not be started.
    BOOL Start(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter);
    // The thread's body: runs until the client is stopping, whatever the
    // state of the line or the device; returns 0.
    DWORD Run();

    // TRUE on the reader thread (inside the application's callback).
    BOOL IsCurrentThread();
    // On the reader thread: reads and cuts the port's input itself, every
    // NESTED_READ_SLICE_MS, until a reply is taken (TRUE, the reply event
    // consumed) or dwTimeout has passed. Barcodes that come meanwhile join
    // the pending frames, delivered after the callback returns; while those
    // are full nothing more is read and the wait runs out rather than drop one.
    BOOL ReadUntilReply(DWORD dwTimeout);

    // Asks a reader that may be blocked in WaitCommEvent to look at the
    // client's stopping: clears the port's event mask and sets the stop
    // event. Safe to repeat.
    void Release();
    // Marks the reader idle and sets the stop event; then, unless the thread
    // was not started here or this is the reader itself (a close from the
    // callback: it ends once the callback returns), waits up to dwMaxWaitMs
    // for it to end, releasing it again every slice. FALSE when it did not
    // end or this is the reader.
    BOOL Stop(DWORD dwMaxWaitMs);
    // Closes the thread handle and the stop event, once the thread has ended.
    void Close();

    // Auto-reset; wakes the reader (and the typing delay) to stop. NULL when none.
    HANDLE StopEvent() const;

private:
    CReaderThread(const CReaderThread&);
    CReaderThread& operator=(const CReaderThread&);

    void ReadQueuedInput();
    void ReadAndDeliver();
    BOOL WaitPortEvent(DWORD* pdwEvents);
    void DiscardInput();

    CComPort& m_port;                  // waited on, read and purged by the thread
    CReplySlot& m_reply;               // takes the replies
    ILinkClient* m_pClient;            // takes the barcodes; says whether to stop and whether the device is awake
    HANDLE m_hStopEvent;               // auto-reset; wakes the reader (and the typing delay) to stop
    HANDLE m_hReadThread;              // ThreadComProc, when started here
    volatile LONG m_bReaderIdle;       // 1 while the reader is not handling input; kept as a record of the reader, nothing acts on it
    volatile LONG m_dwReaderThreadId;  // GetCurrentThreadId of the reader while it runs, else 0
    CInboundFramer m_framer;           // input not yet handed over (the reader thread only)
    CPendingFrames m_pending;          // barcodes cut but not yet delivered (the reader thread only)
};

#endif // OV_READER_THREAD_H
