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

// EventModify, the power notifications, NLedSetDevice and KEYEVENTF_SILENT
// (CeOnlyCalls.h). Here queues live in this process and records, like LED
// changes, go through the device block (DeviceBlock.h); desktop Windows reads
// the silent bit of keybd_event differently, so its stand-in takes it off.
#include "../CeOnlyCalls.h"

// ---------------------------------------------------------------- stand-ins
// Calls that desktop Windows has, but not as the terminal makes them.
// PlatformWin.h gives the core these in place of the system's own; each meets
// the rules of PlatformContract.h, and the comments here say only how.

// "BAR1:" opens the board of the device block (share mode 0 is exclusive in
// this process; ERROR_FILE_NOT_FOUND while the block refuses it). "COMn:"
// opens the port \\.\COMn for overlapped I/O, so that a WaitCommEvent pending
// on one thread never holds up a WriteFile on another; "COM2:", the engine's,
// is the port that the registry value or OVSCANNER_COM2 names
// (PortChoice.cpp). Other names go to the system.
HANDLE OvCreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                     DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate);
// A board or port handle here, any other through the system.
BOOL OvCloseHandle(HANDLE hObject);
// The board records every call in the device block; other handles go to the
// system.
BOOL OvDeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut,
                       LPDWORD pcbReturned, LPOVERLAPPED pOverlapped);
// On a port: asks the driver only for what ClearCommError reports queued.
BOOL OvReadFile(HANDLE hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead, LPOVERLAPPED pOverlapped);
// On a port: one overlapped write after another, each bounded by the port's
// time-outs, until all is written or none went out for SERIAL_WRITE_STALL_MS.
BOOL OvWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten, LPOVERLAPPED pOverlapped);
// On a port: one overlapped wait, released also by a mask change or the close
// whatever the driver does with them.
BOOL OvWaitCommEvent(HANDLE hFile, LPDWORD pdwEvents, LPOVERLAPPED pOverlapped);
// On a port: sets the mask and releases a WaitCommEvent pending on it.
BOOL OvSetCommMask(HANDLE hFile, DWORD dwEventMask);
// The system's tick count, started at OVSCANNER_TICK_START when that is set
// (read at the first call), so that a test can place the 2^32 wrap.
DWORD OvGetTickCount();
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
