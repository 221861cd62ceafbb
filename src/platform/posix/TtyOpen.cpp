// Opening a tty for a serial line, step by step: the path looked at, the
// device opened without waiting, checked to be a terminal, locked, and put in
// raw mode. The first step that fails gives its reason (OpenDiagnosis.h).
#include "TtyOpen.h"

#include "LineSettings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace ovplatform {
namespace {

TtyOpen Failed(const OpenRefusal& refusal)
{
    TtyOpen result;
    result.refusal = refusal;
    return result;
}

bool MakeRaw(int fd)
{
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return false;
    SetRawMode(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// The far ends of pseudo-terminals (/dev/pts/N) have these majors.
bool IsPseudoTerminal(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

PathIdentity IdentityOf(const std::string& path, const struct stat& target)
{
    PathIdentity identity;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    }
    identity.bPseudoTerminal = IsPseudoTerminal(target.st_rdev);
    return identity;
}

}  // namespace

TtyOpen OpenTty(const std::string& path, DWORD dwShareMode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return Failed(PathRefusal(path, errno));
    if (!S_ISCHR(info.st_mode))
        return Failed(NotADeviceRefusal(info.st_mode));
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failed(DeviceRefusal(errno, info));
    if (!isatty(fd)) {
        close(fd);
        return Failed(NotATerminalRefusal());
    }
    if (flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        close(fd);
        return Failed(BusyRefusal(info.st_rdev));
    }
    if (!MakeRaw(fd)) {
        int error = errno;
        close(fd);
        return Failed(RawModeRefusal(error));
    }
    if (dwShareMode == 0)
        ioctl(fd, TIOCEXCL);  // where allowed; the lock above is what counts
    TtyOpen result;
    result.fd = fd;
    result.identity = IdentityOf(path, info);
    return result;
}

}  // namespace ovplatform
