// The BAR1: board on desktop Windows: the engine's power, trigger and wake
// lines, kept in the device block so that tests can watch them. It answers
// both forms of the driver (PlatformContract.h); every call is recorded.
#include "WinInternal.h"

enum {
    BOARD_HANDLES = 8,
    WORD_BYTES = 4
};

static const WCHAR BOARD_NAME[] = TEXT("BAR1:");

// An open handle of the board. Its value is an event of the system, so that
// it is never the value of another handle.
struct BoardHandle {
    HANDLE hIdentity;  // the handle given out; NULL for a free slot
    BOOL bExclusive;   // opened with share mode 0
};

// Guarded by the device block's lock, like the lines.
static BoardHandle s_handles[BOARD_HANDLES];

BOOL IsBoardName(LPCWSTR pszName)
{
    return DeviceNameEqual(pszName, BOARD_NAME);
}

static int FindHandleLocked(HANDLE hDevice)
{
    for (int i = 0; i < BOARD_HANDLES; ++i) {
        if (hDevice != NULL && s_handles[i].hIdentity == hDevice)
            return i;
    }
    return -1;
}

// ERROR_SUCCESS with a free slot in *pnSlot, or why the open is refused.
static DWORD ClaimSlotLocked(const OvDeviceBlock* pBlock, BOOL bExclusive, int* pnSlot)
{
    if (pBlock->bBoardRefused)
        return ERROR_FILE_NOT_FOUND;
    *pnSlot = -1;
    for (int i = 0; i < BOARD_HANDLES; ++i) {
        if (s_handles[i].hIdentity == NULL) {
            if (*pnSlot < 0)
                *pnSlot = i;
        } else if (s_handles[i].bExclusive || bExclusive) {
            return ERROR_SHARING_VIOLATION;
        }
    }
    return *pnSlot >= 0 ? ERROR_SUCCESS : ERROR_TOO_MANY_OPEN_FILES;
}

HANDLE OpenBoard(DWORD dwShareMode)
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    if (pView == NULL) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE hIdentity = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (hIdentity == NULL)
        return INVALID_HANDLE_VALUE;

    BOOL bExclusive = dwShareMode == 0;
    DWORD dwError;
    {
        CBlockLock lock(pView);
        int nSlot = -1;
        dwError = ClaimSlotLocked(pView->pBlock, bExclusive, &nSlot);
        if (dwError == ERROR_SUCCESS) {
            s_handles[nSlot].hIdentity = hIdentity;
            s_handles[nSlot].bExclusive = bExclusive;
            ++pView->pBlock->nBoardHandles;
        }
    }
    if (dwError != ERROR_SUCCESS) {
        CloseHandle(hIdentity);
        SetLastError(dwError);
        return INVALID_HANDLE_VALUE;
    }
    return hIdentity;
}

BOOL CloseBoard(HANDLE hDevice)
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    if (pView == NULL)
        return FALSE;
    {
        CBlockLock lock(pView);
        int nSlot = FindHandleLocked(hDevice);
        if (nSlot < 0)
            return FALSE;
        s_handles[nSlot].hIdentity = NULL;
        --pView->pBlock->nBoardHandles;
    }
    CloseHandle(hDevice);
    return TRUE;
}

// ---------------------------------------------------------------- the lines

static DWORD ReadWord(const void* pBuffer, DWORD cbBuffer, DWORD dwIndex)
{
    DWORD dwValue = 0;
    DWORD cbOffset = dwIndex * WORD_BYTES;
    if (pBuffer == NULL || cbBuffer < cbOffset + WORD_BYTES)
        return 0;
    memcpy(&dwValue, (const BYTE*)pBuffer + cbOffset, WORD_BYTES);
    return dwValue;
}

static void WriteWord(void* pBuffer, DWORD dwIndex, DWORD dwValue)
{
    memcpy((BYTE*)pBuffer + dwIndex * WORD_BYTES, &dwValue, WORD_BYTES);
}

// The line a pin identifier addresses; NULL for an unknown pin.
static DWORD* PinLine(OvDeviceBlock* pBlock, DWORD dwPin)
{
    switch (dwPin) {
    case BOARD_PIN_POWER:
        return &pBlock->dwPower;
    case BOARD_PIN_TRIGGER:
        return &pBlock->dwTrigger;
    case BOARD_PIN_WAKE:
        return &pBlock->dwWake;
    default:
        return NULL;
    }
}

// Sets the line to 1 or 0 when the word is one of the two codes.
static BOOL SetLineByWord(DWORD* pdwLine, DWORD dwWord, DWORD dwWordHigh, DWORD dwWordLow)
{
    if (dwWord != dwWordHigh && dwWord != dwWordLow)
        return FALSE;
    *pdwLine = dwWord == dwWordHigh ? 1 : 0;
    return TRUE;
}

// The buffers of one control call, and what the forms need of them.
struct BoardCall {
    DWORD dwCode;
    const void* pIn;
    DWORD cbIn;
    void* pOut;
    DWORD cbOut;

    BOOL HasNoInput() const { return pIn == NULL || cbIn == 0; }
    BOOL HasNoOutput() const { return pOut == NULL || cbOut == 0; }
    BOOL IsWordIn() const { return pIn != NULL && cbIn == WORD_BYTES && HasNoOutput(); }
    BOOL IsRecordIn() const { return pIn != NULL && cbIn == sizeof(PinRecord) && HasNoOutput(); }
    BOOL IsRecordOut() const { return HasNoInput() && pOut != NULL && cbOut == sizeof(PinRecord); }
    BOOL IsWordOut() const { return HasNoInput() && pOut != NULL && cbOut == WORD_BYTES; }
    DWORD InputWord(DWORD dwIndex) const { return ReadWord(pIn, cbIn, dwIndex); }
};

static BOOL WritePin(OvDeviceBlock* pBlock, const BoardCall& call)
{
    DWORD* pdwLine = PinLine(pBlock, call.InputWord(0));
    if (pdwLine == NULL)
        return FALSE;
    *pdwLine = (call.InputWord(1) & 0xFF) != 0 ? 1 : 0;
    return TRUE;
}

static BOOL ReadPin(OvDeviceBlock* pBlock, const BoardCall& call)
{
    DWORD* pdwLine = PinLine(pBlock, ReadWord(call.pOut, call.cbOut, 0));
    if (pdwLine == NULL)
        return FALSE;
    WriteWord(call.pOut, 1, *pdwLine != 0 ? 1 : 0);
    return TRUE;
}

// One control call, in whichever form its buffers have. ERROR_SUCCESS, or why
// the board refused it; *pcbReturned the bytes written to the output.
static DWORD Control(OvDeviceBlock* pBlock, const BoardCall& call, DWORD* pcbReturned)
{
    BOOL bDone = FALSE;
    *pcbReturned = 0;
    switch (call.dwCode) {
    case BOARD_CODE_WRITE_PIN:
        if (call.IsRecordIn())
            bDone = WritePin(pBlock, call);
        else if (call.IsWordIn())
            bDone = SetLineByWord(&pBlock->dwTrigger, call.InputWord(0), BOARD_FALLBACK_RELEASE, BOARD_FALLBACK_ASSERT);
        break;
    case BOARD_CODE_READ_PIN:
        if (call.IsRecordOut()) {
            bDone = ReadPin(pBlock, call);
            *pcbReturned = bDone ? sizeof(PinRecord) : 0;
        } else if (call.IsWordIn()) {
            pBlock->dwPower = call.InputWord(0);  // the code form writes the value itself
            bDone = TRUE;
        }
        break;
    case BOARD_CODE_READ_POWER:
        if (call.IsWordOut()) {
            WriteWord(call.pOut, 0, pBlock->dwPower);
            *pcbReturned = WORD_BYTES;
            bDone = TRUE;
        }
        break;
    case BOARD_CODE_WRITE_TRIGGER:
        bDone = call.IsWordIn() &&
                SetLineByWord(&pBlock->dwTrigger, call.InputWord(0), BOARD_TRIGGER_RELEASE, BOARD_TRIGGER_ASSERT);
        break;
    case BOARD_CODE_WRITE_WAKE:
        bDone = call.IsWordIn() && SetLineByWord(&pBlock->dwWake, call.InputWord(0), BOARD_WAKE_HIGH, BOARD_WAKE_LOW);
        break;
    default:
        return ERROR_INVALID_FUNCTION;
    }
    return bDone ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// The record of a call: the input's words, or the output's after the call
// when there is no input.
static void RecordCall(OvDeviceBlock* pBlock, const BoardCall& call, BOOL bSucceeded)
{
    BOOL bInput = !call.HasNoInput();
    const void* pBuffer = bInput ? call.pIn : call.pOut;
    DWORD cbBuffer = bInput ? call.cbIn : (call.pOut != NULL ? call.cbOut : 0);
    OvBoardCall& entry = pBlock->boardLog[(DWORD)pBlock->nBoardCalls % BOARD_LOG_CALLS];
    entry.dwCode = call.dwCode;
    entry.dwWord0 = ReadWord(pBuffer, cbBuffer, 0);
    entry.dwWord1 = cbBuffer > WORD_BYTES ? ReadWord(pBuffer, cbBuffer, 1) : 0;
    entry.bSucceeded = bSucceeded ? 1 : 0;
    ++pBlock->nBoardCalls;
}

BOOL OvDeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut,
                       LPDWORD pcbReturned, LPOVERLAPPED pOverlapped)
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    DWORD dwError = ERROR_SUCCESS;
    DWORD cbReturned = 0;
    BOOL bBoard = FALSE;
    if (pView != NULL) {
        CBlockLock lock(pView);
        bBoard = FindHandleLocked(hDevice) >= 0;
        if (bBoard) {
            BoardCall call = { dwCode, pIn, cbIn, pOut, cbOut };
            dwError = Control(pView->pBlock, call, &cbReturned);
            RecordCall(pView->pBlock, call, dwError == ERROR_SUCCESS);
        }
    }
    if (!bBoard)
        return DeviceIoControl(hDevice, dwCode, pIn, cbIn, pOut, cbOut, pcbReturned, pOverlapped);
    if (pcbReturned != NULL)
        *pcbReturned = cbReturned;
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}
