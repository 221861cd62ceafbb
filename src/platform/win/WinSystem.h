// The system as the Windows half of the platform sees it: the system's own
// headers and, for a desktop Windows system, the calls that only Windows CE
// has, declared with the same names, arguments and results, and the stand-ins
// for the calls that desktop Windows has but makes differently. The stand-ins
// include this header rather than PlatformWin.h, so that their own calls
// reach the system and not themselves. On the terminal itself the CE headers
// supply everything and this file adds nothing.
#ifndef OV_WIN_SYSTEM_H
#define OV_WIN_SYSTEM_H

// Text is UTF-16 throughout: TEXT() makes wide literals.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32_WCE)

// ---------------------------------------------------------------- events
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

// Sets, resets or pulses an event.
BOOL EventModify(HANDLE hEvent, DWORD dwFunction);

// ---------------------------------------------------------------- message queues and power
typedef struct MSGQUEUEOPTIONS {
    DWORD dwSize;         // size of this structure, bytes
    DWORD dwFlags;        // 0
    DWORD dwMaxMessages;  // messages the queue holds; more are dropped
    DWORD cbMaxMessage;   // largest message, bytes
    BOOL bReadAccess;     // TRUE: this handle reads
} MSGQUEUEOPTIONS;

typedef struct POWER_BROADCAST {
    DWORD Message;             // PBT_ value
    DWORD Flags;               // POWER_STATE_ bits
    DWORD Length;              // bytes of SystemPowerState
    WCHAR SystemPowerState[1]; // name of the new state
} POWER_BROADCAST;

#define PBT_TRANSITION 0x00000001u
#define POWER_NOTIFY_ALL 0xFFFFFFFFu
#define POWER_STATE_ON 0x00010000u
#define POWER_STATE_SUSPEND 0x00200000u
#define POWER_STATE_BACKLIGHTON 0x02000000u
#define POWER_STATE_PASSWORD 0x10000000u

// An unnamed queue for reading power records; NULL on failure. Queues live in
// this process; the records come from the device block (DeviceBlock.h).
HANDLE CreateMsgQueue(LPCWSTR pszName, MSGQUEUEOPTIONS* pOptions);
// Blocks until a record arrives (TRUE, its size in *pcbRead), the time-out
// passes (FALSE, ERROR_TIMEOUT), or the queue has no writer left because its
// registration was stopped or the queue closed (FALSE, ERROR_PIPE_NOT_CONNECTED;
// at once for every later read). A record larger than cbBuffer fails with
// ERROR_INSUFFICIENT_BUFFER and is dropped.
BOOL ReadMsgQueue(HANDLE hQueue, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbRead, DWORD dwTimeout,
                  DWORD* pdwFlags);
// Closes the queue; a read pending on it fails.
BOOL CloseMsgQueue(HANDLE hQueue);
// Registers a queue for power records; NULL on failure (no such queue, or the
// device block says the power manager is unavailable).
HANDLE RequestPowerNotifications(HANDLE hQueue, DWORD dwFlags);
// Cancels a registration; a read pending on its queue then fails. ERROR_SUCCESS
// or ERROR_INVALID_HANDLE (cancelled already).
DWORD StopPowerNotifications(HANDLE hRegistration);

// ---------------------------------------------------------------- notification LEDs
typedef struct NLED_SETTINGS_INFO {
    UINT LedNum;           // LED number
    INT OffOnBlink;        // 0 off, 1 on, 2 blink
    LONG TotalCycleTime;   // microseconds
    LONG OnTime;           // microseconds
    LONG OffTime;          // microseconds
    INT MetaCycleOn;       // blink cycles on
    INT MetaCycleOff;      // blink cycles off
} NLED_SETTINGS_INFO;

#define NLED_SETTINGS_INFO_ID 2

// NLED_SETTINGS_INFO_ID with an NLED_SETTINGS_INFO: recorded in the device block, TRUE.
BOOL NLedSetDevice(UINT nDeviceId, void* pInput);

// ---------------------------------------------------------------- keys
// The terminal's "no key click" flag; desktop Windows has no such flag and
// reads the bit differently, so its keybd_event stand-in takes it off.
#ifndef KEYEVENTF_SILENT
#define KEYEVENTF_SILENT 0x0004
#endif

// ---------------------------------------------------------------- stand-ins
// Calls that desktop Windows has, but not as the terminal makes them.
// PlatformWin.h gives the core these in place of the system's own.

// "BAR1:" opens the board of the device block (share mode 0 is exclusive in
// this process; ERROR_FILE_NOT_FOUND while the block refuses it). "COMn:"
// opens the port \\.\COMn for overlapped I/O, so that a WaitCommEvent pending
// on one thread never holds up a WriteFile on another, as on the terminal;
// reads never block and writes give up after 2000 ms. Other names go to the
// system.
HANDLE OvCreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                     DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate);
// Closes a board or port handle, or any other handle through the system. A
// port may be closed while another thread waits on it: the wait then fails.
BOOL OvCloseHandle(HANDLE hObject);
// The board answers both forms of its control codes and records every call
// in the device block; other handles go to the system.
BOOL OvDeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut,
                       LPDWORD pcbReturned, LPOVERLAPPED pOverlapped);
// On a port: reads what is queued, up to cbToRead bytes, without blocking.
BOOL OvReadFile(HANDLE hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead, LPOVERLAPPED pOverlapped);
// On a port: writes all bytes, giving up (FALSE, the count so far) after 2000 ms.
BOOL OvWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten, LPOVERLAPPED pOverlapped);
// On a port: blocks until an event of the mask happens, or until another
// thread sets the mask (TRUE, *pdwEvents = 0). Fails at once while the mask is
// 0, and fails when the port is closed meanwhile. One waiter at a time.
BOOL OvWaitCommEvent(HANDLE hFile, LPDWORD pdwEvents, LPOVERLAPPED pOverlapped);
// On a port: sets the mask and releases a WaitCommEvent pending on it.
BOOL OvSetCommMask(HANDLE hFile, DWORD dwEventMask);
// keybd_event without the terminal's silent flag.
void OvKeybdEvent(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
// The terminal ignores the access mask of a key; desktop Windows grants only
// what is asked. An access of 0 asks for reading (open) or reading and
// writing (create).
LSTATUS OvRegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS OvRegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwReserved, LPWSTR pszClass, DWORD dwOptions,
                          REGSAM samDesired, LPSECURITY_ATTRIBUTES pSecurity, PHKEY phkResult,
                          LPDWORD pdwDisposition);

#endif // !_WIN32_WCE

#endif // OV_WIN_SYSTEM_H
