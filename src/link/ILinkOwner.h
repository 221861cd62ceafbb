// What the engine link sees of the scanner that owns it: the port, the
// outbound buffer and its lock, the reply slot, the reader's flags and
// events, the barcodes cut but not yet delivered, and their delivery.
#ifndef OV_ILINK_OWNER_H
#define OV_ILINK_OWNER_H

#include "../platform/Platform.h"
#include "ComPort.h"
#include "InboundFramer.h"
#include "PendingFrames.h"
#include "ReplyExpectation.h"
#include "../common/CoreSizes.h"
#include "../common/TurnLock.h"

class ILinkOwner {
public:
    // COM2:.
    virtual CComPort& Port() = 0;

    // The outbound frame under construction (ENGINE_FRAME_BYTES), and the lock
    // held while it is filled and written.
    virtual BYTE* SendBuffer() = 0;
    virtual CRITICAL_SECTION& SendLock() = 0;

    // Held for one whole command transaction; callers get it in the order they asked.
    virtual CTurnLock& TransactionLock() = 0;
    // Pulses the engine's wake line before a frame.
    virtual void WakeEngine() = 0;

    // The reply slot: status byte and text (REPLY_TEXT_UNITS) of the last
    // reply taken, and what the waiting transaction expects, under
    // ResponseLock(); ResponseEvent() is set once a reply is taken.
    virtual CRITICAL_SECTION& ResponseLock() = 0;
    virtual ReplyExpectation& Expectation() = 0;
    virtual int& ResponseCode() = 0;
    virtual WCHAR* ResponseText() = 0;
    virtual HANDLE ResponseEvent() = 0;

    // The reader's input not yet handed over, and the barcodes cut from it
    // but not yet delivered (the reader thread only).
    virtual CInboundFramer& Framer() = 0;
    virtual CPendingFrames& PendingFrames() = 0;
    // Delivers one barcode frame (without its ETX); on the reader thread, outside the framer.
    virtual void DeliverDataFrame(const BYTE* pFrame, int cbFrame) = 0;
    // The thread id of the reader (GetCurrentThreadId), 0 before it runs:
    // a transaction started on it reads its own reply.
    virtual volatile LONG& ReaderThreadId() = 0;
    // Auto-reset; wakes the reader to look at IsStopping(). NULL when none.
    virtual HANDLE StopEvent() = 0;
    // Nonzero once the close sequence has begun.
    virtual BOOL IsStopping() = 0;
    // 1 awake, 0 while the device sleeps.
    virtual volatile LONG& AwakeFlag() = 0;
    // 1 while the reader is not handling input.
    virtual volatile LONG& ReaderIdleFlag() = 0;

protected:
    ~ILinkOwner() {}
};

#endif // OV_ILINK_OWNER_H
