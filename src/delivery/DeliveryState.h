// What delivery keeps for the whole library, outliving scanner objects: the
// texts of the last barcodes and the callback of the last scan started with one.
#ifndef OV_DELIVERY_STATE_H
#define OV_DELIVERY_STATE_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"  // also the public names the core shares (ScanDataCallback)

// The function of the last scan started with one; never cleared. Shared with
// the reader thread: read and written through GetScanDataCallback and
// SetScanDataCallback.
extern void* volatile g_scanDataCallback;
ScanDataCallback GetScanDataCallback();
void SetScanDataCallback(ScanDataCallback pfnCallback);

// The texts of the last SCAN_TEXT_SLOTS barcodes: each delivery takes the next
// slot in turn, so that a message handled late still points at its own
// barcode's text until SCAN_TEXT_SLOTS later barcodes have been delivered.
// Written only by the reader thread.
extern WCHAR g_tcScanText[SCAN_TEXT_SLOTS][SCAN_TEXT_UNITS];
// The slot the next barcode takes, counted without end (used modulo SCAN_TEXT_SLOTS).
extern volatile LONG g_nScanTextNext;

// The next slot, zero-filled, now the last barcode's.
WCHAR* TakeScanTextSlot();
// The slot of the last barcode (the first slot before any).
const WCHAR* LastScanText();

#endif // OV_DELIVERY_STATE_H
