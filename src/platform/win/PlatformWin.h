// The Windows half of the platform, as the core sees it: the system, the
// calls that only Windows CE has (WinSystem.h), and on desktop Windows the
// stand-ins in place of the system calls that the terminal makes differently.
// The core keeps calling every function by its own name.
#ifndef OV_PLATFORM_WIN_H
#define OV_PLATFORM_WIN_H

#include "WinSystem.h"

#if !defined(_WIN32_WCE)
#define CreateFileW OvCreateFileW
#define CloseHandle OvCloseHandle
#define DeviceIoControl OvDeviceIoControl
#define ReadFile OvReadFile
#define WriteFile OvWriteFile
#define WaitCommEvent OvWaitCommEvent
#define SetCommMask OvSetCommMask
#define keybd_event OvKeybdEvent
#define GetTickCount OvGetTickCount
#define RegOpenKeyExW OvRegOpenKeyExW
#define RegCreateKeyExW OvRegCreateKeyExW
#endif // !_WIN32_WCE

// The notes for the host (PlatformContract.h). The terminal has no host to
// tell, and on desktop Windows the application reads GetLastError and the
// exports' results as on the terminal: they do nothing here.
inline void NoteReplyStatus(int, const WCHAR*) {}
inline void NoteEngineAtOpen(int, int) {}

#endif // OV_PLATFORM_WIN_H
