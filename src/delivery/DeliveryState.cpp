/*
 * Hands out the barcode text slots in turn from one shared counter, and keeps the scan callback.
 */
#include "DeliveryState.h"

void* volatile g_scanDataCallback = NULL;
WCHAR g_tcScanText[SCAN_TEXT_SLOTS][SCAN_TEXT_UNITS];
volatile LONG g_nScanTextNext = 0;

// The counter wraps at 2^32, a multiple of the slot count, so the turn stays even.
OV_COMPILE_CHECK((SCAN_TEXT_SLOTS & (SCAN_TEXT_SLOTS - 1)) == 0, scan_text_slots_power_of_two);

static int SlotIndex(LONG nCount)
{
    // The unsigned cast keeps the index in range when the counter is negative: -1 becomes
    // 4294967295, the last slot.
    return (int)((DWORD)nCount % (DWORD)SCAN_TEXT_SLOTS);
}

WCHAR* TakeScanTextSlot()
{
    // The increment returns the new count, so the first barcode gets 1 - 1, slot 0.
    WCHAR* pSlot = g_tcScanText[SlotIndex(InterlockedIncrement(&g_nScanTextNext) - 1)];
    // FillScanText relies on these zeros for its terminator.
    memset(pSlot, 0, SCAN_TEXT_UNITS * sizeof(WCHAR));
    return pSlot;
}

const WCHAR* LastScanText()
{
    return g_tcScanText[SlotIndex(SharedRead(&g_nScanTextNext) - 1 + SCAN_TEXT_SLOTS)];
}

ScanDataCallback GetScanDataCallback()
{
    return reinterpret_cast<ScanDataCallback>(SharedReadPointer(&g_scanDataCallback));
}

void SetScanDataCallback(ScanDataCallback pfnCallback)
{
    SharedWritePointer(&g_scanDataCallback, reinterpret_cast<void*>(pfnCallback));
}
