// Cuts the engine's input into frames. A frame ends at the first terminator:
// ETX for a decoded barcode, ACK, NAK or ENQ for a reply. Every complete frame
// is handed over in the order it arrived; the bytes after it stay and start the
// next frame, so nothing the engine sent in the same read is lost. A barcode
// the sink cannot take yet stays, with everything after it, until a later
// Commit hands it over.
#ifndef OV_INBOUND_FRAMER_H
#define OV_INBOUND_FRAMER_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

// Receives the frames that CInboundFramer cuts.
class IFrameSink {
public:
    // A decoded-data frame without its ETX (and without one leading '.');
    // FALSE when it cannot be taken now (the framer keeps it).
    virtual BOOL OnDataFrame(const BYTE* pFrame, int cbFrame) = 0;
    // A reply without its status byte (and without one leading '.').
    virtual void OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus) = 0;

protected:
    ~IFrameSink() {}
};

class CInboundFramer {
public:
    CInboundFramer();

    // Where the next read goes, and how many bytes fit there (never 0 unless
    // a frame is held back).
    BYTE* FreeSpace();
    int FreeBytes() const;

    // Takes cbRead (0 or more) bytes just read into FreeSpace(), hands every
    // frame now complete to the sink, in order, and keeps the unfinished rest;
    // it stops at a barcode the sink refuses. When the buffer is full without
    // a terminator its bytes are discarded, so that the frames after them are
    // read normally.
    void Commit(int cbRead, IFrameSink& sink);

    // A complete barcode waits for the sink to take it: read nothing more
    // until a Commit has handed it over.
    BOOL IsHoldingFrame() const;

    // Drops everything gathered (input purged while the device sleeps).
    void Reset();

    // Bytes gathered that do not yet end in a terminator.
    int PendingBytes() const;

private:
    void DropLeadingDot();
    BOOL HandOver(int nTerminator, IFrameSink& sink);

    BYTE m_recvBuf[ENGINE_FRAME_BYTES];  // gathered input; the current frame starts at offset 0
    int m_nFill;                   // bytes in m_recvBuf
    int m_nScan;                   // bytes before it hold no terminator
    BOOL m_bFrameStarted;          // the current frame's first byte was seen (a leading '.' dropped)
    BYTE m_frame[ENGINE_FRAME_BYTES];    // the frame being handed over, zero after its end
};

#endif // OV_INBOUND_FRAMER_H
