// The one header through which the library's core reaches the operating
// system. The core calls the system's own functions by their own names; each
// target compiles exactly one implementation of them:
//  - Windows CE and desktop Windows: the system headers, plus thin stand-ins
//    for the CE-only calls on desktop Windows (win/PlatformWin.h);
//  - every other system: the desktop substitute (posix/PlatformPosix.h).
// PlatformContract.h states what the core may rely on from each call, for
// both; PlatformCommon.h adds the portable helpers built on those calls.
#ifndef OV_PLATFORM_H
#define OV_PLATFORM_H

#if defined(_WIN32)
#include "win/PlatformWin.h"
#else
#include "posix/PlatformPosix.h"
#endif

#include "PlatformContract.h"
#include "PlatformCommon.h"

#endif // OV_PLATFORM_H
