// The desktop substitute of the system calls the core makes, for systems
// other than Windows. Names, arguments and results are those of the terminal's
// own calls; this header states what the core may rely on from each. Behind
// it, one file per substitute device: SerialLine.cpp (COM2: over a tty),
// Board.cpp (BAR1:), Registry.cpp (a .reg text file), WindowsInput.cpp
// (windows, keys, clipboard, sound, LEDs, message box), Power.cpp (message
// queues and power notifications), with Kernel.cpp (threads, events, locks,
// time), Text.cpp (code page and formatting) and EventLog.cpp (what the host
// reads through ovplatform.h).
//
// Unless said otherwise a call returns at once, may be made from any thread,
// and reports failure through its result with the reason for GetLastError.
#ifndef OV_PLATFORM_POSIX_H
#define OV_PLATFORM_POSIX_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------- types

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef int INT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef size_t SIZE_T;
typedef char16_t WCHAR;  // one UTF-16 unit, as on the terminal
typedef char CHAR;

typedef void* HANDLE;
typedef void* HWND;
typedef void* HLOCAL;
typedef void* HMODULE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef struct OVRegistryKey* HKEY;
typedef HKEY* PHKEY;
typedef void* LPSECURITY_ATTRIBUTES;  // never used: always NULL
typedef void* LPOVERLAPPED;           // never used: always NULL
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID pParameter);

#define TRUE 1
#define FALSE 0

// A UTF-16 literal, the same bytes as on the terminal.
#define TEXT(quote) u##quote

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu

// ---------------------------------------------------------------- errors

DWORD GetLastError();
void SetLastError(DWORD dwError);

#define ERROR_SUCCESS 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_OUTOFMEMORY 14
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_PARAMETER 87
#define ERROR_PIPE_NOT_CONNECTED 233
#define ERROR_MORE_DATA 234
#define ERROR_TIMEOUT 1460

// ---------------------------------------------------------------- devices and files

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x80

// Opens a device by its CE name: "COM2:" opens the entry COM2 of the directory
// named by the environment variable OVSCANNER_DEVICES (a tty, normally through
// a symbolic link), in raw mode; "BAR1:" is the built-in board unless that
// directory has a BAR1 entry or the host installed a driver (ovplatform.h).
// Only names of letters and one digit followed by ':' are accepted. Share mode
// 0 is exclusive: a second open of the same device, from this or another
// process, fails with ERROR_SHARING_VIOLATION. A missing entry fails with
// ERROR_FILE_NOT_FOUND. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                   DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate);

// Closes any handle of this header except message queues (CloseMsgQueue) and
// power registrations (StopPowerNotifications). Closing a thread handle does
// not stop the thread. A serial handle may be closed while another thread
// waits on it: the wait then fails.
BOOL CloseHandle(HANDLE hObject);

// Serves one control call of the BAR1: board; every call is logged for the
// host. The result is the driver's success flag.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut,
                     LPDWORD pcbReturned, LPOVERLAPPED pOverlapped);

// Reads what a serial line has queued, up to cbToRead bytes; never blocks: with
// nothing queued it returns TRUE and 0 bytes. Fails once the line hung up.
BOOL ReadFile(HANDLE hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead, LPOVERLAPPED pOverlapped);

// Writes all bytes to a serial line, blocking while the line's output queue is
// full; gives up (FALSE, the count so far) after 2000 ms without progress or
// when the line hung up.
BOOL WriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten, LPOVERLAPPED pOverlapped);

// ---------------------------------------------------------------- serial lines

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define CBR_9600 9600

#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_TOGGLE 3

#define EV_RXCHAR 0x0001
#define EV_BREAK 0x0040
#define EV_ERR 0x0080

#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6

// Line settings of a serial port.
typedef struct DCB {
    DWORD DCBlength;            // size of this structure, bytes
    DWORD BaudRate;             // bits per second
    DWORD fBinary : 1;          // raw binary mode (always on for a tty here)
    DWORD fParity : 1;          // parity checking on input
    DWORD fOutxCtsFlow : 1;     // CTS output flow control
    DWORD fOutxDsrFlow : 1;     // DSR output flow control (not supported by a tty)
    DWORD fDtrControl : 2;      // DTR_CONTROL_ value
    DWORD fDsrSensitivity : 1;  // not supported by a tty
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;            // XON/XOFF on output
    DWORD fInX : 1;             // XON/XOFF on input
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;      // RTS_CONTROL_ value
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;              // data bits, 5 to 8
    BYTE Parity;                // a ...PARITY value
    BYTE StopBits;              // a ...STOPBIT(S) value
    CHAR XonChar;
    CHAR XoffChar;
    CHAR ErrorChar;
    CHAR EofChar;
    CHAR EvtChar;
    WORD wReserved1;
} DCB;

// State of a serial port's queues.
typedef struct COMSTAT {
    DWORD fFlags;    // hold and EOF flags: always 0 here
    DWORD cbInQue;   // bytes received and not yet read
    DWORD cbOutQue;  // bytes written and not yet sent
} COMSTAT;

// Reads the line's current settings from the tty.
BOOL GetCommState(HANDLE hFile, DCB* pDcb);
// Applies baud rate, byte size, parity, stop bits, flow control and the RTS
// and DTR control to the tty; FALSE when the tty refuses any of them (a speed
// it does not have, for instance). Modem lines that a pseudo-terminal lacks are
// not an error here.
BOOL SetCommState(HANDLE hFile, DCB* pDcb);
// Accepted; the tty's own queues are used.
BOOL SetupComm(HANDLE hFile, DWORD cbInQueue, DWORD cbOutQueue);
// Sets the events that WaitCommEvent waits for. A WaitCommEvent pending on
// another thread returns at once, TRUE with an event mask of 0.
BOOL SetCommMask(HANDLE hFile, DWORD dwEventMask);
// Blocks, without using the processor, until an event of the mask happens:
// input queued (EV_RXCHAR; also when input was already queued at the call),
// or another thread's SetCommMask (TRUE, *pdwEvents = 0). Fails at once when
// the mask is 0, and fails when the line hangs up (the other side closed, the
// adapter was pulled) or the handle is closed meanwhile.
BOOL WaitCommEvent(HANDLE hFile, LPDWORD pdwEvents, LPOVERLAPPED pOverlapped);
// Clears the line's error state and reports its queues; pdwErrors and pStat may be NULL.
BOOL ClearCommError(HANDLE hFile, LPDWORD pdwErrors, COMSTAT* pStat);
// Discards queued input (PURGE_RXCLEAR) and/or output (PURGE_TXCLEAR); the
// abort flags are accepted (nothing here is overlapped).
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// Sets or clears DTR or RTS; fails on a line without modem lines (a pseudo-terminal).
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunction);

// ---------------------------------------------------------------- registry

typedef LONG LSTATUS;

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

// The registry is one .reg text file (OVSCANNER_REGISTRY; see ovplatform.h).
// Key and value names compare without regard to ASCII case. Every open reads
// the file afresh; the open key answers queries from what it read. Results are
// ERROR_ codes. A damaged or unreadable file reads as having no keys.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwOptions, DWORD dwAccess, PHKEY phkResult);
// Opens the key, creating it (and writing the file) when it is missing.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwReserved, LPWSTR pszClass, DWORD dwOptions,
                        DWORD dwAccess, LPSECURITY_ATTRIBUTES pSecurity, PHKEY phkResult, LPDWORD pdwDisposition);
// Copies a value's type and data. pType and pData may be NULL. When *pcbData
// is too small: ERROR_MORE_DATA, nothing copied, *pcbData = the size needed.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR pszValueName, LPDWORD pdwReserved, LPDWORD pdwType, LPBYTE pData,
                         LPDWORD pcbData);
// Stores a value with its exact type and data bytes: the file is read afresh,
// changed and replaced in one step (temporary file, then rename), so that a
// reader never sees half a file.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR pszValueName, DWORD dwReserved, DWORD dwType, const BYTE* pData,
                       DWORD cbData);
LSTATUS RegCloseKey(HKEY hKey);

// ---------------------------------------------------------------- threads, events, locks, time

#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

#define THREAD_PRIORITY_NORMAL 0
#define STILL_ACTIVE 259

// Starts a thread that runs pfnStart(pParameter) at once. The handle can be
// waited on and must be closed; closing it does not end the thread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES pSecurity, SIZE_T cbStack, LPTHREAD_START_ROUTINE pfnStart,
                    LPVOID pParameter, DWORD dwCreationFlags, LPDWORD pdwThreadId);
// A thread cannot be ended safely from outside on this system: always FALSE
// with ERROR_NOT_SUPPORTED. Ask the thread to end and release its waits instead.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);
// The thread's return value, or STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD pdwExitCode);
// An event, manual- or auto-reset; unnamed only (pszName NULL).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES pSecurity, BOOL bManualReset, BOOL bInitialState, LPCWSTR pszName);
// Blocks until the event is signalled (an auto-reset event is then reset) or
// the thread has ended, or until dwMilliseconds pass: WAIT_OBJECT_0,
// WAIT_TIMEOUT, or WAIT_FAILED for a handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE hObject, DWORD dwMilliseconds);
// Sleeps at least dwMilliseconds; 0 yields.
void Sleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary start, monotonic, wrapping at 2^32.
DWORD GetTickCount();

// A recursive lock, as on the terminal. Initialize before use, Delete after.
typedef struct CRITICAL_SECTION {
    void* pImpl;  // the lock behind it, made by InitializeCriticalSection
} CRITICAL_SECTION;
void InitializeCriticalSection(CRITICAL_SECTION* pSection);
void EnterCriticalSection(CRITICAL_SECTION* pSection);
void LeaveCriticalSection(CRITICAL_SECTION* pSection);
void DeleteCriticalSection(CRITICAL_SECTION* pSection);

// Atomic operations with full barriers; each returns the previous value
// (Increment and Decrement: the new value).
LONG InterlockedExchange(volatile LONG* pTarget, LONG value);
LONG InterlockedCompareExchange(volatile LONG* pTarget, LONG exchange, LONG comparand);
LONG InterlockedIncrement(volatile LONG* pTarget);
LONG InterlockedDecrement(volatile LONG* pTarget);
void* InterlockedExchangePointer(void* volatile* pTarget, void* pValue);
void* InterlockedCompareExchangePointer(void* volatile* pTarget, void* pExchange, void* pComparand);

// ---------------------------------------------------------------- windows and input

#define WM_ACTIVATE 0x0006
#define WM_USER 0x0400
#define WA_ACTIVE 1

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

#define KEYEVENTF_KEYUP 0x0002

// Posts a message to a window the host created; FALSE, doing nothing, for any
// other handle (NULL included) or when the window's queue is full.
BOOL PostMessageW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The first host window of that class (pszWindow must be NULL); NULL if none.
HWND FindWindowW(LPCWSTR pszClass, LPCWSTR pszWindow);
// What the host set as the foreground window; NULL if none.
HWND GetForegroundWindow();
// One key event, logged for the host.
void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
// Map type 0: the United States keyboard's scan code of a virtual key, 0 when it has none.
UINT MapVirtualKeyW(UINT uCode, UINT uMapType);

#define CF_UNICODETEXT 13
#define LMEM_FIXED 0

// The clipboard: one owner at a time; SetClipboardData takes a LocalAlloc
// block holding NUL-terminated UTF-16 text and owns it from then on (NULL on
// failure: the caller still owns the block). The text is logged for the host.
BOOL OpenClipboard(HWND hOwner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT uFormat, HANDLE hData);
BOOL CloseClipboard();
HLOCAL LocalAlloc(UINT uFlags, SIZE_T cbBytes);
// NULL on success.
HLOCAL LocalFree(HLOCAL hMemory);

// ---------------------------------------------------------------- sound, LEDs, message box

#define SND_ASYNC 0x00000001u
#define SND_NODEFAULT 0x00000002u
#define SND_FILENAME 0x00020000u

// Logged for the host (path and flags) and TRUE; nothing is played.
BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hModule, DWORD dwFlags);

#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define IDOK 1

// Logged for the host (text and style); returns IDOK at once.
int MessageBoxW(HWND hWnd, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType);

// ---------------------------------------------------------------- text

#define CP_ACP 0

// Widens 8-bit text of the system code page (Windows-1252 here) into UTF-16.
// cbSource -1: up to and including the NUL. cchDest 0: returns the units
// needed. Returns the units written, 0 on failure (buffer too small).
int MultiByteToWideChar(UINT uCodePage, DWORD dwFlags, LPCSTR pSource, int cbSource, LPWSTR pDest, int cchDest);
// Narrows UTF-16 to the system code page, up to the NUL or cbDest bytes; a
// unit the code page lacks becomes '?'. Returns the bytes written without the NUL.
size_t wcstombs(char* pDest, const WCHAR* pszSource, size_t cbDest);
// Formats as the terminal's wsprintfW: %d %i %u %x %X %c %s (UTF-16 text) %%,
// with '-', '0' and a width; at most 1024 units with the NUL. Returns the units
// written without the NUL.
int wsprintfW(LPWSTR pszDest, LPCWSTR pszFormat, ...);
// A decimal number as the C library's atol: leading white space, one sign,
// digits up to the first other unit; 0 when there are none.
long _wtol(const WCHAR* pszText);

// ---------------------------------------------------------------- the calls only the terminal's system has

// EventModify, the power notifications and NLedSetDevice (CeOnlyCalls.h).
// Here power records come from the host (OVPlatformPowerBroadcast) and LED
// changes are logged for it.
#include "../CeOnlyCalls.h"

#endif // OV_PLATFORM_POSIX_H
