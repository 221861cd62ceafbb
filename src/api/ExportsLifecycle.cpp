// Open, close, window, scan start and stop, defaults and raw commands.
#include "BarcodeScanner.h"
#include "Globals.h"
#include "../link/SettingTable.h"
#include "../link/Transactions.h"

// Runs the close sequence of the current object and drops the library's
// reference: the object goes now, or when the last of its threads that did
// not end in time (an application callback that runs on) ends.
static void DestroyScanner()
{
    CBarcodeScanner* pScanner = g_pScanner;
    g_pScanner = NULL;
    pScanner->RunCloseSequence();
    pScanner->Release();
}

OVSCANNER_API int OVScannerOpen(uint32_t)
{
    if (g_pScanner != NULL)
        DestroyScanner();
    Sleep(OPEN_SETTLE_MS);

    CBarcodeScanner* pScanner = new CBarcodeScanner;
    if (pScanner == NULL)
        return -1;
    g_pScanner = pScanner;
    if (!pScanner->RunOpenSequence())
        return -1;
    pScanner->RunEngineInitialisation();
    return 1;
}

OVSCANNER_API int OVScannerClose(uint32_t)
{
    if (g_pScanner == NULL)
        return 1;
    if (!g_pScanner->m_bOpened)
        return -1;
    SharedWritePointer(&g_pScanner->m_hTargetWnd, NULL);
    DestroyScanner();
    return 1;
}

OVSCANNER_API int OVScannerSetWindow(void* hWnd)
{
    CBarcodeScanner* pScanner = GetUsableScanner();
    if (pScanner == NULL)
        return -1;
    SharedWritePointer(&pScanner->m_hTargetWnd, hWnd);
    return 1;
}

OVSCANNER_API int OVScannerScanStart(ScanDataCallback pfnCallback)
{
    CBarcodeScanner* pScanner = GetUsableScanner();
    if (pScanner == NULL)
        return -1;
    // The function is in place before the trigger is pulled: a fast engine's
    // barcode must not find the previous (or no) function.
    if (pfnCallback != NULL)
        SetScanDataCallback(pfnCallback);
    SharedWrite(&pScanner->m_bCallbackMode, pfnCallback != NULL ? 1 : 0);
    pScanner->m_module.SetTrigger(TRIGGER_RELEASED);
    pScanner->m_module.SetTrigger(TRIGGER_ASSERTED);
    return 1;
}

OVSCANNER_API int OVScannerScanStop(void)
{
    CBarcodeScanner* pScanner = GetUsableScanner();
    if (pScanner == NULL)
        return -1;
    pScanner->m_module.SetTrigger(TRIGGER_RELEASED);
    return 1;
}

OVSCANNER_API int OVScannerSetDefault(void)
{
    CBarcodeScanner* pScanner = GetUsableScanner();
    if (pScanner == NULL)
        return -1;
    SetSetting(pScanner, SETTING_DEFALT, NULL, NULL, 0);
    return 1;
}

OVSCANNER_API int OVScannerSetCommand(int nSettingId)
{
    CBarcodeScanner* pScanner = GetUsableScanner();
    if (pScanner == NULL)
        return -1;
    SetSetting(pScanner, nSettingId, NULL, NULL, 0);
    return 1;
}

OVSCANNER_API int OVScannerSetCommandString(const OVWCHAR* pszCommand, OVWCHAR* pszReply)
{
    CBarcodeScanner* pScanner = GetUsableScanner();
    if (pScanner == NULL)
        return -1;
    // A NULL text is the empty one, as in the setup exports: the bare frame goes out.
    SendCommandString(pScanner, pszCommand != NULL ? pszCommand : TEXT(""), pszReply, OVSCANNER_REPLY_CHARS);
    return 1;
}
