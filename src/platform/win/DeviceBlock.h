// The device block: where the desktop stand-ins of the terminal's devices (the
// BAR1: board, the notification LEDs, the power manager) show what they do and
// take what a test gives them. It is a named shared-memory block of the
// process, with a named mutex that guards every field and two named events
// for power records, so that a test program that only loads the library can
// watch and drive the devices. Names carry the process id: several processes
// never share a block.
//
// Power records: the poster takes the lock and, when nPowerRegistrations says
// that a queue will take it, writes the record and cbPowerRecord, sets
// nPowerDelivered to -1, releases the lock and sets the "posted" event. A
// power-queue read that is waiting takes the record (setting cbPowerRecord
// back to 0), hands it to every registered queue, stores how many got it in
// nPowerDelivered and sets the "taken" event. tests/wine/support/TestDevices
// is the test side of all this.
#ifndef OV_DEVICE_BLOCK_H
#define OV_DEVICE_BLOCK_H

#include <windows.h>
#include <string.h>

enum {
    DEVICE_BLOCK_NAME_UNITS = 64,
    BOARD_LOG_CALLS = 512,         // the last control calls kept
    LED_LOG_SWITCHES = 256,        // the last LED switches kept
    LED_COUNT = 8,                 // LED numbers 0 to 7 have a state
    POWER_RECORD_MAX_BYTES = 256
};

// One DeviceIoControl call on the board.
struct OvBoardCall {
    DWORD dwCode;      // control code
    DWORD dwWord0;     // first 32-bit word of the input, or of the output after the call when there is no input
    DWORD dwWord1;     // second word (the pin level of a pin record); 0 for one-word buffers
    DWORD bSucceeded;  // 1 when the board answered the call
};

// One NLedSetDevice call.
struct OvLedSwitch {
    DWORD dwLed;             // LedNum
    DWORD dwOffOnBlink;      // 0 off, 1 on, 2 blink
    DWORD dwTotalCycleTime;  // microseconds, as given
    DWORD dwTick;            // GetTickCount at the call, ms
};

struct OvDeviceBlock {
    // The board: its three lines and who holds it.
    DWORD dwPower;                    // power line: the value last written, 0 off
    DWORD dwTrigger;                  // trigger line: 1 released, 0 asserted
    DWORD dwWake;                     // wake line level
    LONG nBoardHandles;               // BAR1: handles open
    LONG bBoardRefused;               // set by a test: opening BAR1: fails as if the driver were missing
    LONG nBoardCalls;                 // control calls so far; call n is at boardLog[n % BOARD_LOG_CALLS]
    OvBoardCall boardLog[BOARD_LOG_CALLS];

    // The notification LEDs.
    DWORD ledState[LED_COUNT];        // OffOnBlink last set for each LED
    LONG nLedSwitches;                // switches so far; switch n is at ledLog[n % LED_LOG_SWITCHES]
    OvLedSwitch ledLog[LED_LOG_SWITCHES];

    // The power manager.
    LONG nPowerRegistrations;         // queues registered for power records
    LONG bPowerUnavailable;           // set by a test: registrations fail, as without a power manager
    LONG cbPowerRecord;               // bytes of the record waiting to be taken; 0 when none waits
    LONG nPowerDelivered;             // queues that got the last record taken; -1 until it is taken
    BYTE powerRecord[POWER_RECORD_MAX_BYTES];  // the record waiting
};

// Object names, formatted with the process id.
#define DEVICE_BLOCK_MAPPING_FORMAT TEXT("Local\\OvScannerDevices-%lu")
#define DEVICE_BLOCK_LOCK_FORMAT TEXT("Local\\OvScannerDevicesLock-%lu")
#define DEVICE_BLOCK_POSTED_FORMAT TEXT("Local\\OvScannerPowerPosted-%lu")
#define DEVICE_BLOCK_TAKEN_FORMAT TEXT("Local\\OvScannerPowerTaken-%lu")

// The block and its objects as one process sees them.
struct OvDeviceBlockView {
    HANDLE hMapping;        // the shared memory
    HANDLE hLock;           // mutex guarding every field of the block
    HANDLE hPosted;         // auto-reset: a power record waits to be taken
    HANDLE hTaken;          // auto-reset: the power record was taken
    OvDeviceBlock* pBlock;  // the mapped block
};

inline HANDLE CreateDeviceBlockObject(const WCHAR* pszFormat, DWORD dwProcessId, BOOL bMutex)
{
    WCHAR szName[DEVICE_BLOCK_NAME_UNITS];
    wsprintfW(szName, pszFormat, (unsigned long)dwProcessId);
    return bMutex ? CreateMutexW(NULL, FALSE, szName) : CreateEventW(NULL, FALSE, FALSE, szName);
}

inline void LockDeviceBlock(const OvDeviceBlockView* pView)
{
    // An owner that ended while holding the lock leaves it abandoned; the
    // block stays usable, since every writer keeps its fields consistent.
    WaitForSingleObject(pView->hLock, INFINITE);
}

inline void UnlockDeviceBlock(const OvDeviceBlockView* pView)
{
    ReleaseMutex(pView->hLock);
}

inline void CloseDeviceBlock(OvDeviceBlockView* pView)
{
    if (pView->pBlock != NULL)
        UnmapViewOfFile(pView->pBlock);
    HANDLE handles[4] = { pView->hMapping, pView->hLock, pView->hPosted, pView->hTaken };
    for (int i = 0; i < 4; ++i) {
        if (handles[i] != NULL)
            CloseHandle(handles[i]);
    }
    memset(pView, 0, sizeof(*pView));
}

// Creates the block of process dwProcessId, or opens it when the library or
// a test made it first. The first one gives the lines their resting levels,
// under the lock, so that no one sees a block half made.
inline BOOL OpenDeviceBlock(DWORD dwProcessId, OvDeviceBlockView* pView)
{
    memset(pView, 0, sizeof(*pView));
    pView->hLock = CreateDeviceBlockObject(DEVICE_BLOCK_LOCK_FORMAT, dwProcessId, TRUE);
    pView->hPosted = CreateDeviceBlockObject(DEVICE_BLOCK_POSTED_FORMAT, dwProcessId, FALSE);
    pView->hTaken = CreateDeviceBlockObject(DEVICE_BLOCK_TAKEN_FORMAT, dwProcessId, FALSE);
    if (pView->hLock == NULL || pView->hPosted == NULL || pView->hTaken == NULL) {
        CloseDeviceBlock(pView);
        return FALSE;
    }
    WCHAR szName[DEVICE_BLOCK_NAME_UNITS];
    wsprintfW(szName, DEVICE_BLOCK_MAPPING_FORMAT, (unsigned long)dwProcessId);
    LockDeviceBlock(pView);
    pView->hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof(OvDeviceBlock),
                                         szName);
    BOOL bCreated = pView->hMapping != NULL && GetLastError() != ERROR_ALREADY_EXISTS;
    if (pView->hMapping != NULL)
        pView->pBlock = (OvDeviceBlock*)MapViewOfFile(pView->hMapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                      sizeof(OvDeviceBlock));
    if (pView->pBlock != NULL && bCreated) {
        pView->pBlock->dwTrigger = 1;
        pView->pBlock->nPowerDelivered = -1;
    }
    UnlockDeviceBlock(pView);
    if (pView->pBlock == NULL) {
        CloseDeviceBlock(pView);
        return FALSE;
    }
    return TRUE;
}

#endif // OV_DEVICE_BLOCK_H
