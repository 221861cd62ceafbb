// The reader thread: waits for serial input, cuts it into frames, completes
// transactions with replies and delivers the barcodes, one at a time and
// outside the framer, so that an application callback that starts a
// transaction on this thread reads its reply here while barcodes that come
// meanwhile wait their turn.
#ifndef OV_READER_THREAD_H
#define OV_READER_THREAD_H

#include "../platform/Platform.h"

class ILinkOwner;

// Thread procedure; the parameter is the ILinkOwner. Runs until the owner is
// stopping, whatever the state of the line or the device; returns 0.
DWORD WINAPI ThreadComProc(LPVOID pParameter);

// TRUE on the owner's reader thread (inside the application's callback).
BOOL IsReaderThread(ILinkOwner* pOwner);

// On the reader thread: reads and cuts the port's input itself, every
// NESTED_READ_SLICE_MS, until a reply is taken (TRUE, the reply event
// consumed) or dwTimeout has passed. Barcodes that come meanwhile join the
// pending frames, delivered after the callback returns; while those are full
// nothing more is read and the wait runs out rather than drop one.
BOOL ReadUntilReply(ILinkOwner* pOwner, DWORD dwTimeout);

// Stores a reply (bytes widened, status byte kept) in the reply slot and sets
// the reply event when the waiting transaction takes it; otherwise drops and
// counts it (ReplyExpectation.h).
void StoreResponse(ILinkOwner* pOwner, const BYTE* pReply, int cbReply, BYTE byStatus);

// Asks a reader that may be blocked in WaitCommEvent to look at IsStopping():
// clears the port's event mask and sets the stop event. Safe to repeat.
void ReleaseReader(ILinkOwner* pOwner);

#endif // OV_READER_THREAD_H
