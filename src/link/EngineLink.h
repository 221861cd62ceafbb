// The engine link: everything the library keeps to talk to the engine on
// COM2:, and the reader that runs on it. It owns the port, the frame going
// out with its lock, the lock that gives command transactions their turns,
// the reply slot, and the reader thread with its framer and pending
// barcodes. It asks its client (ILinkClient.h) only to wake the engine, to
// take the barcodes, whether it is stopping and whether the device is awake.
//
// The scanner's fields of the link live here: m_port (with m_hComDev and the
// line settings, ComPort.h), m_sendBuf and m_csSend (FrameSender.h),
// m_hResponseEvent, m_nResponseCode and m_tcResponse (ReplySlot.h),
// m_hStopEvent, m_hReadThread and m_bReaderIdle (ReaderThread.h).
#ifndef OV_ENGINE_LINK_H
#define OV_ENGINE_LINK_H

#include "../platform/Platform.h"
#include "../common/TurnLock.h"
#include "ComPort.h"
#include "FrameSender.h"
#include "ReaderThread.h"
#include "ReplySlot.h"

class ILinkClient;

class CEngineLink {
public:
    explicit CEngineLink(ILinkClient* pClient);
    ~CEngineLink();

    // ---- open and close, in the order of the scanner's sequences

    // Opens COM2: with the engine's line settings and purges both directions.
    // FALSE when the port cannot be opened or configured.
    BOOL Open();
    // Makes the reader's stop event and the reply event; FALSE when one of
    // them cannot be made.
    BOOL CreateEvents();
    // Starts the reader: pfnEntry runs ThreadComProc on this link, itself or
    // inside an entry of the caller's (that holds the caller while it runs).
    BOOL StartReader(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter);
    // Purges both directions of the port (the engine initialisation begins with it).
    void PurgePort();
    // The client has begun to stop: a transaction waiting for its reply
    // gives up at once. The client says it is stopping before it calls this,
    // so that a transaction that begins to wait afterwards sees it.
    void ReleaseWaitingTransaction();
    // Quiets the line (its cleared event mask releases a reader blocked in
    // WaitCommEvent) and stops the reader (CReaderThread::Stop), waiting up
    // to dwMaxWaitMs. FALSE when it did not end in time, or when this is the
    // reader itself.
    BOOL StopReader(DWORD dwMaxWaitMs);
    // Releases the reader's waits once more (StopReader does so every slice).
    void ReleaseReader();
    // Refuses every later use of the port, waits up to dwMaxWaitMs for those
    // in progress, then closes it; FALSE, leaving it open, when one is still
    // in progress. TRUE at once when the port is not open.
    BOOL ClosePortWhenIdle(DWORD dwMaxWaitMs);
    // Closes what is left once no thread uses the link any more: the port if
    // it is still open, the events, the reader's handle.
    void Close();

    // ---- the reader

    // The body of ThreadComProc.
    DWORD RunReader();
    // TRUE on the reader thread (inside the application's callback).
    BOOL IsReaderThread();
    // Auto-reset; set when the scanner closes: it cuts a typing delay short. NULL when none.
    HANDLE StopEvent() const;

    // ---- the steps of a command transaction (Transactions.h)

    // Takes the transaction's turn, behind the callers already waiting, wakes
    // the engine and states what the reply echoes (pszEcho: the menu command
    // sent, NULL when its answer echoes none), so that the reply a caller
    // reads is the one to its own frame. The slot takes replies from before
    // the frame is written: a fast engine's answer may be read before the
    // write returns. FALSE, with nothing sent and the turn given back, when
    // the turn came after the client began to stop.
    BOOL BeginTransaction(const char* pszEcho);
    // Builds and writes a frame (FrameSender.h).
    void SendSettingFrame(int nSettingId, int nKind, const BYTE* pValue, int cbValue);
    BOOL SendCommandText(const WCHAR* pszText);
    // Waits for the reply and copies status and text (cut to cchText - 1
    // units, always terminated; pszText may be NULL). On the reader thread it
    // reads the reply itself. FALSE on a time-out, and once the client is
    // stopping.
    BOOL WaitResponse(int* pnStatus, WCHAR* pszText, int cchText, DWORD dwTimeout);
    // A reply that comes after this is nobody's; gives the turn to the next caller.
    void EndTransaction();
    // Nonzero once the client has begun to stop.
    BOOL IsStopping();

    // ---- the link's parts, for a look from outside (the tests watch them)

    CComPort& Port();
    CReplySlot& Reply();
    CTurnLock& TransactionLock();

private:
    CEngineLink(const CEngineLink&);
    CEngineLink& operator=(const CEngineLink&);

    ILinkClient* m_pClient;       // the scanner the link serves
    CComPort m_port;              // COM2:
    CFrameSender m_sender;        // the frame going out and its lock
    CTurnLock m_transactionLock;  // one command transaction at a time, callers served in turn
    CReplySlot m_reply;           // the reply the waiting transaction takes
    CReaderThread m_reader;       // ThreadComProc, its framer and its pending barcodes
};

// Thread procedure of the reader; the parameter is the CEngineLink. Returns 0.
DWORD WINAPI ThreadComProc(LPVOID pParameter);

#endif // OV_ENGINE_LINK_H
