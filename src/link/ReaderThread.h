// The reader thread: waits for serial input, cuts it into frames, completes
// transactions with replies and hands barcodes to the dispatcher.
#ifndef OV_READER_THREAD_H
#define OV_READER_THREAD_H

#include "../platform/Platform.h"

class CBarcodeScanner;

// Thread procedure; the parameter is the scanner. Runs until the scanner's
// m_bStopping is set, whatever the state of the line or the device; returns 0.
DWORD WINAPI ThreadComProc(LPVOID pParameter);

// Stores a reply (bytes widened, status byte kept) in the reply slot and then
// sets the reply event.
void StoreResponse(CBarcodeScanner* pScanner, const BYTE* pReply, int cbReply, BYTE byStatus);

// Asks a reader that may be blocked in WaitCommEvent to look at m_bStopping:
// clears the port's event mask and sets the stop event. Safe to repeat.
void ReleaseReader(CBarcodeScanner* pScanner);

#endif // OV_READER_THREAD_H
