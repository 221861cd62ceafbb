// What the device SDK's headers declare, for the check of the device's source
// list (cmake/device-check.cmake) on a machine without that SDK: the Windows
// headers, and the calls that only Windows CE has as the desktop builds
// declare them. Every source of the list is compiled with this in front.
#include <windows.h>
#include <mmsystem.h>
#include "../../src/platform/CeOnlyCalls.h"

// The widths of the terminal: 32-bit pointers and longs, unsigned char,
// 16-bit wchar_t (a negative array size stops the compile).
typedef char OvDeviceCheckPointer[sizeof(void*) == 4 ? 1 : -1];
typedef char OvDeviceCheckLong[sizeof(long) == 4 ? 1 : -1];
typedef char OvDeviceCheckChar[static_cast<char>(-1) > 0 ? 1 : -1];
typedef char OvDeviceCheckWchar[sizeof(wchar_t) == 2 ? 1 : -1];
