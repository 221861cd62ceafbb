// The Windows half of the platform: the system's own headers, and for a
// desktop Windows system the few calls that only Windows CE has, declared
// with the same names, arguments and results. On the terminal itself these
// come from the CE headers and this file adds nothing.
#ifndef OV_PLATFORM_WIN_H
#define OV_PLATFORM_WIN_H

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
    DWORD dwMaxMessages;  // messages the queue holds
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

HANDLE CreateMsgQueue(LPCWSTR pszName, MSGQUEUEOPTIONS* pOptions);
BOOL ReadMsgQueue(HANDLE hQueue, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbRead, DWORD dwTimeout,
                  DWORD* pdwFlags);
BOOL CloseMsgQueue(HANDLE hQueue);
HANDLE RequestPowerNotifications(HANDLE hQueue, DWORD dwFlags);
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

BOOL NLedSetDevice(UINT nDeviceId, void* pInput);

// ---------------------------------------------------------------- sound and keys
#define SND_ASYNC 0x00000001u
#define SND_FILENAME 0x00020000u
BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE hModule, DWORD dwFlags);

// The terminal's "no key click" flag; desktop Windows has no such flag and
// reads the bit differently, so its keybd_event stand-in takes it off.
#ifndef KEYEVENTF_SILENT
#define KEYEVENTF_SILENT 0x0004
#endif

#endif // !_WIN32_WCE

#endif // OV_PLATFORM_WIN_H
