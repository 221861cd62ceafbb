// Why a tty would not open, in words a user can act on: one reason for each
// step of the open that can fail, with what the system tells about the
// device (who else holds it, its group and whether the user is in it).
#ifndef OV_OPEN_DIAGNOSIS_H
#define OV_OPEN_DIAGNOSIS_H

#include "PlatformInternal.h"

#include "ovplatform.h"

#include <sys/stat.h>

#include <string>

namespace ovplatform {

// A refused open: what the core and the host are told.
struct OpenRefusal {
    DWORD error = ERROR_SUCCESS;           // what GetLastError reports to the core
    uint32_t reason = OVPLATFORM_OPEN_OK;  // the OVPLATFORM_OPEN_ value
    std::string text;                      // what failed and what to do
};

// stat() of the path failed with `error` (a dangling link is named as one).
OpenRefusal PathRefusal(const std::string& path, int error);
// The path names something other than a character device (st_mode `mode`).
OpenRefusal NotADeviceRefusal(mode_t mode);
// open() of the device `info` failed with `error`.
OpenRefusal DeviceRefusal(int error, const struct stat& info);
// The device opened but is no terminal (/dev/null).
OpenRefusal NotATerminalRefusal();
// Another opener holds the device: its lock, or the tty's exclusive mode.
OpenRefusal BusyRefusal(dev_t device);
// The tty would not go into raw mode (tcsetattr's `error`).
OpenRefusal RawModeRefusal(int error);

// "open failed: <the system's words>".
std::string SystemReason(const char* pszCall, int error);

// The other processes that have the device open, from /proc:
// "pid 1234 (minicom)", comma-separated; empty when none can be seen.
std::string HolderOf(dev_t device);

}  // namespace ovplatform

#endif  // OV_OPEN_DIAGNOSIS_H
