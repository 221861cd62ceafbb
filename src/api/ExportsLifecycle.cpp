// Open, close, window, scan start and stop, defaults and raw commands.
#include "BarcodeScanner.h"
#include "Globals.h"
#include "ScannerGate.h"
#include "../link/SettingTable.h"
#include "../link/Transactions.h"

// With the turn: takes the scanner out of the library, runs its close
// sequence and drops the library's reference. The object goes now, or when
// the last export or thread that still uses it (an application callback that
// runs on) has returned.
static void DestroyScanner()
{
    CBarcodeScanner* pScanner = g_gate.TakeForClose();
    if (pScanner == NULL)
        return;
    pScanner->RunCloseSequence();
    g_gate.EndClose();
    pScanner->Release();
}

// With the turn: the open itself.
static int OpenScanner()
{
    DestroyScanner();
    Sleep(OPEN_SETTLE_MS);

    CBarcodeScanner* pScanner = new CBarcodeScanner;
    if (pScanner == NULL)
        return -1;
    // Exports find the object once its open sequence has ended, failed or not.
    BOOL bOpened = pScanner->RunOpenSequence();
    g_gate.Publish(pScanner);
    if (!bOpened)
        return -1;
    pScanner->RunEngineInitialisation();
    return 1;
}

// With the turn: the close itself.
static int CloseScanner()
{
    CBarcodeScanner* pScanner = g_gate.Current();
    if (pScanner == NULL)
        return 1;
    if (!pScanner->IsOpened())
        return -1;
    pScanner->SetTargetWindow(NULL);
    DestroyScanner();
    return 1;
}

OVSCANNER_API int OVScannerOpen(uint32_t)
{
    g_gate.StopCurrent(NULL);
    g_gate.EnterTurn();
    int nResult = OpenScanner();
    g_gate.LeaveTurn();
    return nResult;
}

OVSCANNER_API int OVScannerClose(uint32_t)
{
    BOOL bOwnClosing = FALSE;
    CBarcodeScanner* pOwnScanner = g_gate.CallbackScanner(&bOwnClosing);
    if (bOwnClosing)
        return 1;  // another thread is closing this callback's scanner and waits for the callback to return
    // Exports are refused from here on. A close from the callback marks its
    // own scanner only, should another thread have replaced it meanwhile.
    g_gate.StopCurrent(pOwnScanner);
    if (pOwnScanner == NULL)
        g_gate.EnterTurn();
    else if (!g_gate.EnterTurnFromCallback(pOwnScanner))
        return 1;  // another thread took this callback's scanner out to close it meanwhile
    int nResult = CloseScanner();
    g_gate.LeaveTurn();
    return nResult;
}

OVSCANNER_API int OVScannerSetWindow(void* hWnd)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    pScanner->SetTargetWindow((HWND)hWnd);
    return 1;
}

OVSCANNER_API int OVScannerScanStart(ScanDataCallback pfnCallback)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    // The function is in place before the trigger is pulled: a fast engine's
    // barcode must not find the previous (or no) function.
    if (pfnCallback != NULL)
        SetScanDataCallback(pfnCallback);
    pScanner->SetCallbackMode(pfnCallback != NULL);
    // The assertion waits until the line has been idle for the settle.
    pScanner->ReleaseTrigger();
    pScanner->SetTrigger(TRIGGER_ASSERTED);
    return 1;
}

OVSCANNER_API int OVScannerScanStop(void)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    pScanner->SetTrigger(TRIGGER_RELEASED);
    return 1;
}

OVSCANNER_API int OVScannerSetDefault(void)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    SetSetting(pScanner->Link(), SETTING_DEFALT, NULL, NULL, 0);
    return 1;
}

OVSCANNER_API int OVScannerSetCommand(int nSettingId)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    SetSetting(pScanner->Link(), nSettingId, NULL, NULL, 0);
    return 1;
}

OVSCANNER_API int OVScannerSetCommandString(const OVWCHAR* pszCommand, OVWCHAR* pszReply)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    // A NULL text is the empty one, as in the setup exports: the bare frame goes out.
    SendCommandString(pScanner->Link(), pszCommand != NULL ? pszCommand : TEXT(""), pszReply, OVSCANNER_REPLY_CHARS);
    return 1;
}
