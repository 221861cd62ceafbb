#include "Dispatcher.h"

#include "Keyboard.h"
#include "ReadFeedback.h"
#include "SymbologyTable.h"
#include "DeliveryState.h"
#include "DeliveryChoices.h"
#include "IDeliveryOwner.h"

enum {
    KEY_V = 0x56,
    KEY_DOWN_FLAGS = KEYEVENTF_SILENT,
    KEY_UP_FLAGS = KEYEVENTF_KEYUP | KEYEVENTF_SILENT
};

// The engine's no-read message: Code ID 0x9C, AIM identifier "]A0", data "NR".
static const BYTE NOREAD_FRAME[NOREAD_FRAME_BYTES] = { 0x9C, ']', 'A', '0', 'N', 'R' };

// The Remote Desktop client, which takes a paste only once it is activated.
static const WCHAR REMOTE_DESKTOP_CLASS[] = TEXT("TSSHELLWND");

static BOOL IsNoReadFrame(const BYTE* pFrame, int cbFrame)
{
    return cbFrame == NOREAD_FRAME_BYTES && memcmp(pFrame, NOREAD_FRAME, NOREAD_FRAME_BYTES) == 0;
}

// The text of a barcode: the data of the frame (bytes 4 on, up to the first
// zero byte) in the ANSI code page, in the slot the barcode takes. The last
// unit is never written, so the text is always terminated.
static const WCHAR* FillScanText(const BYTE* pWork, int cbFrame)
{
    WCHAR* pszText = TakeScanTextSlot();
    if (cbFrame <= FRAME_HEADER_BYTES)
        return pszText;
    const BYTE* pData = pWork + FRAME_HEADER_BYTES;
    int cbData = 0;
    while (cbData < cbFrame - FRAME_HEADER_BYTES && pData[cbData] != 0)
        ++cbData;
    if (cbData > 0)
        MultiByteToWideChar(CP_ACP, 0, (LPCSTR)pData, cbData, pszText, SCAN_TEXT_UNITS - 1);
    return pszText;
}

// ---------------------------------------------------------------- feedback

typedef void (*PlaySoundFunction)(IDeliveryOwner* pOwner);

// The feedback of one type: the wave, the LED pulse, or the pulse and then the wave.
static void GiveFeedback(IDeliveryOwner* pOwner, LONG nType, PlaySoundFunction pfnPlay)
{
    switch (nType) {
    case OVSCANNER_FEEDBACK_WAVE:
        pfnPlay(pOwner);
        break;
    case OVSCANNER_FEEDBACK_LED:
        StartLed0Pulse(pOwner);
        break;
    case OVSCANNER_FEEDBACK_LED_WAVE:
        StartLed0Pulse(pOwner);
        pfnPlay(pOwner);
        break;
    default:
        break;
    }
}

static void GiveNoReadFeedback(IDeliveryOwner* pOwner)
{
    GiveFeedback(pOwner, pOwner->Choices().FailSoundType(), PlayFailSound);
}

// Only an exact 1 enables it; devices of ModelClass 4 also pulse LED 3,
// whatever the type.
static void GiveGoodReadFeedback(IDeliveryOwner* pOwner)
{
    if (pOwner->Choices().SuccessSoundFlag() != 1)
        return;
    if (pOwner->ModelClass() == DELIVERY_LED3_MODEL_CLASS)
        StartLed3Pulse(pOwner);
    GiveFeedback(pOwner, pOwner->Choices().SuccessSoundType(), PlaySuccessSound);
}

// ---------------------------------------------------------------- receive type 0

// Posts unless the scanner is closing.
static void PostGuarded(IDeliveryOwner* pOwner, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (!pOwner->BeginOutput())
        return;
    PostMessageW(hWnd, uMsg, wParam, lParam);
    pOwner->EndOutput();
}

// Nothing goes out without a registered window, even to a callback.
static void DeliverAsMessage(IDeliveryOwner* pOwner, int nSymbologyId, const WCHAR* pszText)
{
    HWND hWnd = pOwner->Choices().TargetWindow();
    if (hWnd == NULL)
        return;
    if (pOwner->Choices().IsCallbackMode()) {
        // The application's own code runs outside the outputs: close may be
        // called from it, and close does not wait for it.
        ScanDataCallback pfnCallback = GetScanDataCallback();
        if (pfnCallback != NULL && !pOwner->IsStopping())
            pfnCallback(nSymbologyId, pszText);
        return;
    }
    PostGuarded(pOwner, hWnd, WM_SCAN_DATA, (WPARAM)nSymbologyId, (LPARAM)pszText);
}

// ---------------------------------------------------------------- receive type 1

// Prefix and suffix characters of 0 mean none. Every data byte is typed, zero
// bytes included; typing stops once the scanner is closing.
static void TypeIfSet(IDeliveryOwner* pOwner, BYTE ch)
{
    if (ch != 0 && !pOwner->IsStopping())
        TypeCharacter(pOwner, ch);
}

static void DeliverAsKeystrokes(IDeliveryOwner* pOwner, const BYTE* pWork, int cbFrame)
{
    TypeIfSet(pOwner, pOwner->Prefix1());
    TypeIfSet(pOwner, pOwner->Prefix2());
    for (int i = FRAME_HEADER_BYTES; i < cbFrame && !pOwner->IsStopping(); ++i)
        TypeCharacter(pOwner, pWork[i]);
    TypeIfSet(pOwner, pOwner->Suffix1());
    TypeIfSet(pOwner, pOwner->Suffix2());
}

// ---------------------------------------------------------------- receive type 2

// A block of cbFrame × 2 + 1 bytes holding the frame's text. The text written
// never exceeds the block, and the block always has room for the terminator.
static HLOCAL AllocateClipboardText(int cbFrame, const WCHAR* pszText)
{
    SIZE_T cbBlock = (SIZE_T)cbFrame * 2 + 1;
    if (cbBlock < sizeof(WCHAR))
        cbBlock = sizeof(WCHAR);
    HLOCAL hBlock = LocalAlloc(LMEM_FIXED, cbBlock);
    if (hBlock != NULL)
        WideCopy((WCHAR*)hBlock, (int)(cbBlock / sizeof(WCHAR)), pszText);
    return hBlock;
}

// Once the clipboard accepts the block it owns it; otherwise it is ours to free.
static void PutTextOnClipboard(int cbFrame, const WCHAR* pszText)
{
    OpenClipboard(NULL);
    EmptyClipboard();
    HLOCAL hBlock = AllocateClipboardText(cbFrame, pszText);
    if (hBlock != NULL && SetClipboardData(CF_UNICODETEXT, hBlock) == NULL)
        LocalFree(hBlock);
    CloseClipboard();
}

// The Remote Desktop client's window when it is in front, else NULL.
static HWND FindRemoteDesktopInFront()
{
    HWND hRemote = FindWindowW(REMOTE_DESKTOP_CLASS, NULL);
    return (hRemote != NULL && hRemote == GetForegroundWindow()) ? hRemote : NULL;
}

static void ActivateRemoteDesktopWindow()
{
    HWND hRemote = FindRemoteDesktopInFront();
    if (hRemote != NULL)
        PostMessageW(hRemote, WM_ACTIVATE, WA_ACTIVE, 0);
}

// Unlike keyboard emulation, the paste keys carry the system's scan codes.
static void SendPasteKey(BYTE byVirtualKey, DWORD dwFlags)
{
    BYTE byScan = (BYTE)(MapVirtualKeyW(byVirtualKey, 0) & 0xFF);
    keybd_event(byVirtualKey, byScan, dwFlags, 0);
}

static void SendPasteAndEnter()
{
    SendPasteKey(VK_CONTROL, KEY_DOWN_FLAGS);
    SendPasteKey(KEY_V, KEY_DOWN_FLAGS);
    SendPasteKey(KEY_V, KEY_UP_FLAGS);
    SendPasteKey(VK_CONTROL, KEY_UP_FLAGS);
    SendPasteKey(VK_RETURN, KEY_DOWN_FLAGS);
    SendPasteKey(VK_RETURN, KEY_UP_FLAGS);
}

// Gives the Remote Desktop client the inter-key delay to take the paste. The
// wait ends early once the scanner is closing.
static void WaitAfterRemoteDesktopPaste(IDeliveryOwner* pOwner)
{
    if (FindRemoteDesktopInFront() != NULL)
        WaitKeyDelay(pOwner);
}

// Prefixes and suffixes are not used here, and the Enter is always sent. A
// step that fails does not stop the ones after it.
static void DeliverAsPaste(IDeliveryOwner* pOwner, int cbFrame, const WCHAR* pszText)
{
    if (!pOwner->BeginOutput())
        return;
    PutTextOnClipboard(cbFrame, pszText);
    ActivateRemoteDesktopWindow();
    SendPasteAndEnter();
    pOwner->EndOutput();
    WaitAfterRemoteDesktopPaste(pOwner);
}

// ---------------------------------------------------------------- the dispatch

static void Deliver(IDeliveryOwner* pOwner, const BYTE* pWork, int cbFrame, int nSymbologyId, const WCHAR* pszText)
{
    switch (pOwner->Choices().ReceiveType()) {
    case OVSCANNER_RECEIVE_MESSAGE:
        DeliverAsMessage(pOwner, nSymbologyId, pszText);
        break;
    case OVSCANNER_RECEIVE_KEYBOARD:
        DeliverAsKeystrokes(pOwner, pWork, cbFrame);
        break;
    case OVSCANNER_RECEIVE_CLIPBOARD:
        DeliverAsPaste(pOwner, cbFrame, pszText);
        break;
    default:
        break;  // any other receive type delivers nothing
    }
}

// A no-read is announced with WM_SCAN_NOREAD (to a null window too, where the
// post simply fails), and the trigger is released after its feedback.
static void HandleNoRead(IDeliveryOwner* pOwner)
{
    PostGuarded(pOwner, pOwner->Choices().TargetWindow(), WM_SCAN_NOREAD, 0, 0);
    GiveNoReadFeedback(pOwner);
    pOwner->ReleaseTrigger();
}

void ProcessScanData(IDeliveryOwner* pOwner, const BYTE* pFrame, int cbFrame)
{
    // Nothing is handed out once the scanner is closing; every output below
    // is refused from then on as well.
    if (pOwner->IsStopping())
        return;
    if (cbFrame < 0)
        cbFrame = 0;
    if (cbFrame > ENGINE_FRAME_BYTES - 1)
        cbFrame = ENGINE_FRAME_BYTES - 1;

    // Work on zero-filled copies: the data are always followed by a zero byte,
    // and a short frame reads as a header of zeros.
    BYTE abyWork[ENGINE_FRAME_BYTES];
    memset(abyWork, 0, sizeof(abyWork));
    if (cbFrame > 0)
        memcpy(abyWork, pFrame, (size_t)cbFrame);
    BYTE abyHeader[FRAME_HEADER_BYTES];
    memcpy(abyHeader, abyWork, sizeof(abyHeader));

    // A no-read carries no text, so it leaves the texts of the barcodes before it alone.
    if (IsNoReadFrame(abyWork, cbFrame)) {
        HandleNoRead(pOwner);
        return;
    }
    const WCHAR* pszText = FillScanText(abyWork, cbFrame);

    // A good read releases the trigger before any feedback.
    pOwner->ReleaseTrigger();
    GiveGoodReadFeedback(pOwner);
    Deliver(pOwner, abyWork, cbFrame, GetSymbologyId(abyHeader), pszText);
}
