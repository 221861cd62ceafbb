// The calls that only the terminal's system (Windows CE) has, with the types
// and constants they use, for every other system: the desktop substitute and
// desktop Windows include this after their basic types. On the terminal the
// system headers declare all of it. Each call meets the rules of
// PlatformContract.h; the including half says where records come from and what
// an LED change does.
#ifndef OV_CE_ONLY_CALLS_H
#define OV_CE_ONLY_CALLS_H

// ---------------------------------------------------------------- events

#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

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

// ---------------------------------------------------------------- keys

// The terminal's "no key click" flag of keybd_event.
#ifndef KEYEVENTF_SILENT
#define KEYEVENTF_SILENT 0x0004
#endif

#endif // OV_CE_ONLY_CALLS_H
