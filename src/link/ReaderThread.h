// The reader thread: waits for serial input, cuts it into frames, completes
// transactions with replies and hands every frame to the owner's sink.
#ifndef OV_READER_THREAD_H
#define OV_READER_THREAD_H

#include "../platform/Platform.h"

class ILinkOwner;

// Thread procedure; the parameter is the ILinkOwner. Runs until the owner is
// stopping, whatever the state of the line or the device; returns 0.
DWORD WINAPI ThreadComProc(LPVOID pParameter);

// Stores a reply (bytes widened, status byte kept) in the reply slot and sets
// the reply event when the waiting transaction takes it; otherwise drops and
// counts it (ReplyExpectation.h).
void StoreResponse(ILinkOwner* pOwner, const BYTE* pReply, int cbReply, BYTE byStatus);

// Asks a reader that may be blocked in WaitCommEvent to look at IsStopping():
// clears the port's event mask and sets the stop event. Safe to repeat.
void ReleaseReader(ILinkOwner* pOwner);

#endif // OV_READER_THREAD_H
