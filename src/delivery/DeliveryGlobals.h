// What delivery keeps for the whole library, outliving scanner objects: the
// text of the last barcode and the callback of the last scan started with one.
#ifndef OV_DELIVERY_GLOBALS_H
#define OV_DELIVERY_GLOBALS_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"
#include "../../include/ovscanner.h"

// The function of the last scan started with one; never cleared. Shared with
// the reader thread: read and written through GetScanDataCallback and
// SetScanDataCallback.
extern void* volatile g_scanDataCallback;
ScanDataCallback GetScanDataCallback();
void SetScanDataCallback(ScanDataCallback pfnCallback);

// Text of the last frame, shared by all callers; written only by the reader thread.
extern WCHAR g_tcScanData[SCAN_TEXT_UNITS];

#endif // OV_DELIVERY_GLOBALS_H
