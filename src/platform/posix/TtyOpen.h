// One attempt to open a path as a serial line: the tty in raw mode, locked by
// the share mode, with what the path was; or why it would not open.
#ifndef OV_TTY_OPEN_H
#define OV_TTY_OPEN_H

#include "OpenDiagnosis.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ovplatform {

// What a path was when the line opened it, to tell a pseudo-terminal made
// anew behind a link from the old one's number given to somebody else.
struct PathIdentity {
    dev_t device = 0;     // st_dev of the path itself (not followed)
    ino_t inode = 0;      // st_ino of the path itself
    int64_t changedNs = 0;  // its st_ctim, nanoseconds
    bool bPseudoTerminal = false;  // the tty behind it is a pseudo-terminal's far end
};

// The outcome of OpenTty.
struct TtyOpen {
    int fd = -1;            // the open tty, non-blocking; -1 when it failed
    OpenRefusal refusal;    // why it failed; empty when it opened
    PathIdentity identity;  // what the path was when opened
};

// Opens `path` as a tty. Share mode 0 keeps every other opener out, in this
// process or another.
TtyOpen OpenTty(const std::string& path, DWORD dwShareMode);

}  // namespace ovplatform

#endif  // OV_TTY_OPEN_H
