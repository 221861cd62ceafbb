// The desktop substitute of the system calls the core makes, for systems
// other than Windows. Names, arguments and results are those of the terminal's
// own calls, and each meets the rules of ../PlatformContract.h; the comments
// here say only what is this half's own: where each device comes from and what
// the host sees. Behind it, the files of each substitute device: for COM2:,
// SerialCalls.cpp (the calls) on the handle of SerialLine.cpp, TtyOpen.cpp
// (the open) with OpenDiagnosis.cpp (why it failed), LineReconnect.cpp (a line
// that hung up, brought back), LineSettings.cpp (its termios) and Ports.cpp
// (which tty it is); Board.cpp (BAR1:); Registry.cpp (the registry calls,
// over the .reg text of RegFile.cpp); WindowsInput.cpp (windows, keys,
// clipboard); Sound.cpp, Leds.cpp, MessageBox.cpp; Power.cpp (message queues
// and power notifications). With them Handles.cpp (the handle table and
// CreateFileW's names), Kernel.cpp (threads, events, locks, time), Text.cpp
// and CodePage.cpp (code page and formatting), EventLog.cpp (what the host
// reads through ovplatform.h), and for the notes to the host OpenFailure.cpp,
// ReplyStatus.cpp and EngineAnswer.cpp.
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
#define ERROR_BUSY 170
#define ERROR_PIPE_NOT_CONNECTED 233
#define ERROR_MORE_DATA 234
#define ERROR_TIMEOUT 1460

// ---------------------------------------------------------------- devices and files

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x80

// "COM2:" (in any case) opens the entry COM2 of the directory named by the environment
// variable OVSCANNER_DEVICES (a tty, normally through a symbolic link), in raw
// mode; "BAR1:" is the built-in board unless that directory has a BAR1 entry
// or the host installed a driver (ovplatform.h). Only names of letters and one
// digit followed by ':' are accepted. Share mode 0 keeps out other processes
// too.
HANDLE CreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                   DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate);

BOOL CloseHandle(HANDLE hObject);

// Every call is logged for the host.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut,
                     LPDWORD pcbReturned, LPOVERLAPPED pOverlapped);

// A tty tells a hang-up: the other side closed, or the adapter was pulled.
BOOL ReadFile(HANDLE hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead, LPOVERLAPPED pOverlapped);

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

// The settings are the tty's termios (LineSettings.h). A speed the tty lacks
// is refused, and so is what it does not take: a pseudo-terminal keeps 8 data
// bits and no parity whatever it is asked. Modem lines that a pseudo-terminal
// lacks are not an error here; GetCommState then reports the last request.
BOOL GetCommState(HANDLE hFile, DCB* pDcb);
BOOL SetCommState(HANDLE hFile, DCB* pDcb);
BOOL SetupComm(HANDLE hFile, DWORD cbInQueue, DWORD cbOutQueue);
BOOL SetCommMask(HANDLE hFile, DWORD dwEventMask);
BOOL WaitCommEvent(HANDLE hFile, LPDWORD pdwEvents, LPOVERLAPPED pOverlapped);
BOOL ClearCommError(HANDLE hFile, LPDWORD pdwErrors, COMSTAT* pStat);
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// A pseudo-terminal has no modem lines: this fails there.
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
// Every open looks at the file afresh, parsing it again only when it has
// changed since this process last read or wrote it (another inode, size or
// time); the open key answers queries from what it found. A file that is no
// registry reads as having no keys, a damaged one as far as its lines read;
// the next change keeps either aside first. Creating a key writes the file; so
// does every RegSetValueExW, which looks at the file afresh under the writers'
// lock, changes it and replaces it in one step (temporary file, then rename).
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwOptions, DWORD dwAccess, PHKEY phkResult);
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwReserved, LPWSTR pszClass, DWORD dwOptions,
                        DWORD dwAccess, LPSECURITY_ATTRIBUTES pSecurity, PHKEY phkResult, LPDWORD pdwDisposition);
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR pszValueName, LPDWORD pdwReserved, LPDWORD pdwType, LPBYTE pData,
                         LPDWORD pcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR pszValueName, DWORD dwReserved, DWORD dwType, const BYTE* pData,
                       DWORD cbData);
LSTATUS RegCloseKey(HKEY hKey);

// ---------------------------------------------------------------- threads, events, locks, time

#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

#define THREAD_PRIORITY_NORMAL 0
#define STILL_ACTIVE 259

HANDLE CreateThread(LPSECURITY_ATTRIBUTES pSecurity, SIZE_T cbStack, LPTHREAD_START_ROUTINE pfnStart,
                    LPVOID pParameter, DWORD dwCreationFlags, LPDWORD pdwThreadId);
// Always FALSE with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);
// A number of the calling thread, unique among the threads of the process alive at once.
DWORD GetCurrentThreadId();
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD pdwExitCode);
// Unnamed only (pszName NULL).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES pSecurity, BOOL bManualReset, BOOL bInitialState, LPCWSTR pszName);
DWORD WaitForSingleObject(HANDLE hObject, DWORD dwMilliseconds);
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();

typedef struct CRITICAL_SECTION {
    void* pImpl;  // the lock behind it, made by InitializeCriticalSection
} CRITICAL_SECTION;
void InitializeCriticalSection(CRITICAL_SECTION* pSection);
void EnterCriticalSection(CRITICAL_SECTION* pSection);
void LeaveCriticalSection(CRITICAL_SECTION* pSection);
void DeleteCriticalSection(CRITICAL_SECTION* pSection);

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

// The windows are those the host created (ovplatform.h); the host reads their
// messages and sets the foreground window.
BOOL PostMessageW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// pszWindow must be NULL.
HWND FindWindowW(LPCWSTR pszClass, LPCWSTR pszWindow);
HWND GetForegroundWindow();
// Logged for the host.
void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
// Map type 0 only, on the United States keyboard.
UINT MapVirtualKeyW(UINT uCode, UINT uMapType);

#define CF_UNICODETEXT 13
#define LMEM_FIXED 0

// The clipboard's text is logged for the host.
BOOL OpenClipboard(HWND hOwner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT uFormat, HANDLE hData);
BOOL CloseClipboard();
HLOCAL LocalAlloc(UINT uFlags, SIZE_T cbBytes);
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

// The system code page is Windows-1252 here; narrowing turns a unit it lacks
// into '?'.
int MultiByteToWideChar(UINT uCodePage, DWORD dwFlags, LPCSTR pSource, int cbSource, LPWSTR pDest, int cchDest);
size_t wcstombs(char* pDest, const WCHAR* pszSource, size_t cbDest);
int wsprintfW(LPWSTR pszDest, LPCWSTR pszFormat, ...);
long _wtol(const WCHAR* pszText);

// ---------------------------------------------------------------- notes for the host

// Kept for the host: the status per thread (OVPlatformGetReplyStatus and
// OVPlatformGetRefusal), the engine's answer at open as a state
// (OVPlatformGetEngineAnswer) and an OVPLATFORM_EVENT_ENGINE event.
void NoteReplyStatus(int nStatus, const WCHAR* pszSent);
void NoteEngineAtOpen(int nAnswered, int nAsked);

// ---------------------------------------------------------------- the calls only the terminal's system has

// EventModify, the power notifications and NLedSetDevice (CeOnlyCalls.h).
// Here power records come from the host (OVPlatformPowerBroadcast) and LED
// changes are logged for it.
#include "../CeOnlyCalls.h"

#endif // OV_PLATFORM_POSIX_H
