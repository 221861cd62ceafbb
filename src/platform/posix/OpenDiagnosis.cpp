// The reasons of a refused tty open. Each says what failed and what to do
// about it, naming the holder or the group where the system can tell them.
#include "OpenDiagnosis.h"

#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <stdio.h>
#include <unistd.h>

namespace ovplatform {
namespace {

OpenRefusal Refused(DWORD error, uint32_t reason, const std::string& text)
{
    OpenRefusal refusal;
    refusal.error = error;
    refusal.reason = reason;
    refusal.text = text;
    return refusal;
}

// The core's error for a system error of the open.
DWORD OpenError(int error)
{
    // Errors that mean nothing usable is at the path become "not found" and a device in use a
    // sharing violation. Any error not listed, EIO for example, reaches the core as
    // ERROR_ACCESS_DENIED.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// The group that owns a device, by name ("dialout"); its number when it has none.
std::string GroupName(gid_t gid)
{
    struct group entry;
    struct group* pFound = nullptr;
    char buffer[1024];
    // A group without an entry also returns 0, with pFound null, so both tests are needed. The
    // name lies in `buffer` and is copied into the returned string before the buffer goes.
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &pFound) == 0 && pFound != nullptr)
        return pFound->gr_name;
    return std::to_string(gid);
}

// Whether this process has the group: a user added to it since logging in has not.
bool InGroup(gid_t gid)
{
    gid_t groups[256];
    // On failure getgroups returns -1, so the loop is skipped and the effective group alone
    // decides.
    int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid)
            return true;
    // POSIX leaves open whether getgroups lists the effective group, so it is compared separately.
    return getegid() == gid;
}

// Whether the process numbered `pid` (a /proc entry) has the device open.
bool Holds(const char* pszPid, dev_t device)
{
    std::string fdDir = std::string("/proc/") + pszPid + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (fds == nullptr)
        return false;  // another user's process: not ours to look into
    bool bHolds = false;
    while (struct dirent* fd = readdir(fds)) {
        struct stat info;
        // stat follows the descriptor's link to the open file, and the device numbers are
        // compared, so a tty opened through another path or a symbolic link still matches. st_rdev
        // means something only for device files, hence S_ISCHR first. A descriptor closed
        // meanwhile fails stat and is passed over.
        if (fd->d_name[0] != '.' && stat((fdDir + "/" + fd->d_name).c_str(), &info) == 0 &&
            S_ISCHR(info.st_mode) && info.st_rdev == device) {
            bHolds = true;
            break;
        }
    }
    closedir(fds);
    return bHolds;
}

// The command name of a process, from /proc; empty when it cannot be read.
std::string CommandOf(const char* pszPid)
{
    std::string command;
    if (FILE* comm = fopen((std::string("/proc/") + pszPid + "/comm").c_str(), "r")) {
        char text[64] = {0};
        // fgets keeps the line's newline; strcspn cuts the name before it.
        if (fgets(text, sizeof text, comm) != nullptr)
            command = std::string(text, strcspn(text, "\n"));
        fclose(comm);
    }
    return command;
}

}  // namespace

OpenRefusal PathRefusal(const std::string& path, int error)
{
    char target[512];
    // readlink reads the link itself, so it works when the target is missing; it gives -1 when the
    // path is no link. It writes no terminating NUL, so the text below is built from `n`.
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // Must come before the plain ENOENT case, which would otherwise hide that the link exists and
    // only its target is missing.
    if (error == ENOENT && n > 0)
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE,
                       "is a link to " + std::string(target, static_cast<size_t>(n)) +
                           ", which does not exist: is the adapter plugged in, is the engine running?");
    if (error == ENOENT)
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE,
                       "no such file: is the adapter plugged in? ls /dev/serial/by-id lists the serial "
                       "adapters by stable names");
    if (error == EACCES)
        return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
                       "permission denied on a directory of the path");
    // What is left, such as ELOOP or ENOTDIR, keeps the system's words, while OpenError picks the
    // core's error.
    return Refused(OpenError(error), OVPLATFORM_OPEN_NO_SUCH_FILE, SystemReason("stat", error));
}

OpenRefusal NotADeviceRefusal(mode_t mode)
{
    const char* pszWhat = S_ISDIR(mode) ? "is a directory" : S_ISREG(mode) ? "is a regular file" : "is not a device";
    return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NOT_A_TERMINAL,
                   std::string(pszWhat) + ", not a serial port: name the tty itself, such as /dev/ttyUSB0");
}

OpenRefusal DeviceRefusal(int error, const struct stat& info)
{
    const bool bDenied = error == EACCES || error == EPERM;
    // The group needs both read and write. Mode 0620 leaves only the write bit of the two, so it
    // is refused here and printed as "620", one octal digit per shift; 0660 goes on to the next
    // case.
    if (bDenied && (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
                       "permission denied: only its owner may open the tty (mode " +
                           std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
                           std::to_string(info.st_mode & 7) +
                           "); give it to the dialout group (a udev rule) or run as its owner");
    if (bDenied) {
        std::string group = GroupName(info.st_gid);
        return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
                       "permission denied: the tty belongs to the group " + group +
                           (InGroup(info.st_gid)
                                ? "; you joined it, but this session started before: log in again"
                                : "; join it (sudo usermod -aG " + group + " $USER) and log in again"));
    }
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node.
    if (error == EBUSY)
        return BusyRefusal(info.st_rdev);
    if (error == ENXIO || error == ENODEV || error == ENOENT)
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE,
                       "has no device behind it: is the adapter plugged in?");
    return Refused(OpenError(error), OVPLATFORM_OPEN_OTHER, SystemReason("open", error));
}

OpenRefusal NotATerminalRefusal()
{
    return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NOT_A_TERMINAL,
                   "is a device but not a terminal: name the engine's serial port, such as /dev/ttyUSB0");
}

OpenRefusal BusyRefusal(dev_t device)
{
    std::string holder = HolderOf(device);
    // With no holder found the parentheses are left out, and the advice to use fuser still stands.
    return Refused(ERROR_SHARING_VIOLATION, OVPLATFORM_OPEN_PORT_BUSY,
                   "is held by another program" + (holder.empty() ? std::string() : " (" + holder + ")") +
                       ": close it, or find it with fuser");
}

OpenRefusal RawModeRefusal(int error)
{
    // The core gets the same error whatever the cause; `error` shows only in the text.
    return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_LINE_SETTINGS,
                   "refused raw mode (" + std::string(strerror(error)) + "): is it a serial port?");
}

std::string SystemReason(const char* pszCall, int error)
{
    return std::string(pszCall) + " failed: " + strerror(error);
}

// Walks the numbered entries of /proc and asks Holds about each. The answer is a snapshot:
// processes may come and go during the walk.
std::string HolderOf(dev_t device)
{
    std::string holders;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return holders;
    while (struct dirent* process = readdir(processes)) {
        const char* pszPid = process->d_name;
        // The digit test drops entries that are no process, and also "self", which would lead back
        // to this process under another name. This process is left out because only other holders
        // are wanted. Holds comes last, as it walks a whole descriptor directory.
        if (pszPid[0] < '1' || pszPid[0] > '9' || atoi(pszPid) == getpid() || !Holds(pszPid, device))
            continue;
        // A process that ends before its name is read appears with empty parentheses, as in "pid
        // 1234 ()".
        holders += std::string(holders.empty() ? "" : ", ") + "pid " + pszPid + " (" + CommandOf(pszPid) + ")";
    }
    closedir(processes);
    return holders;
}

}  // namespace ovplatform
