// The barcode frames the reader has cut but not yet delivered, oldest first,
// in a fixed ring. Cutting and delivering are apart, so that input read while
// the application's callback runs (a transaction started from it reads its
// own reply) waits here and is delivered after the callback returns, in
// order. Used by the reader thread only.
#ifndef OV_PENDING_FRAMES_H
#define OV_PENDING_FRAMES_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

enum {
    PENDING_FRAME_SLOTS = 16  // barcodes cut ahead of their delivery at most
};

class CPendingFrames {
public:
    CPendingFrames();

    // Appends a frame (at most ENGINE_FRAME_BYTES - 1 bytes); FALSE, taking
    // nothing, when the ring is full.
    BOOL Push(const BYTE* pFrame, int cbFrame);
    // Moves the oldest frame into pOut (ENGINE_FRAME_BYTES) and returns its
    // length; -1 when none waits.
    int Pop(BYTE* pOut);
    BOOL IsEmpty() const;
    void Clear();

private:
    BYTE m_frames[PENDING_FRAME_SLOTS][ENGINE_FRAME_BYTES];  // the frames, the oldest at m_nHead
    int m_cbFrames[PENDING_FRAME_SLOTS];                     // bytes of each frame
    int m_nHead;                                             // slot of the oldest frame
    int m_nCount;                                            // frames waiting
};

#endif // OV_PENDING_FRAMES_H
