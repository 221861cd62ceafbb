/*
 * Holds the last barcode's text and the scan callback, stored as a void pointer for the
 * shared-pointer helpers.
 */
#include "DeliveryGlobals.h"

void* volatile g_scanDataCallback = NULL;
WCHAR g_tcScanData[SCAN_TEXT_UNITS];

ScanDataCallback GetScanDataCallback()
{
    return reinterpret_cast<ScanDataCallback>(SharedReadPointer(&g_scanDataCallback));
}

void SetScanDataCallback(ScanDataCallback pfnCallback)
{
    SharedWritePointer(&g_scanDataCallback, reinterpret_cast<void*>(pfnCallback));
}
