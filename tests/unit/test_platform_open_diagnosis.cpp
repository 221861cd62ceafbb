// Why a tty would not open, as the desktop platform words it: each failing
// step and system error gets its reason, its error for the core and words
// that say what to do. The failures a test cannot cause on a pseudo-terminal
// (a tty of a group, a device gone) are given as the system would report
// them; a child process plays the other program that holds a tty.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/posix/OpenDiagnosis.h"

namespace {

using ovplatform::OpenRefusal;

struct stat Device(mode_t permissions, gid_t gid)
{
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_mode = S_IFCHR | permissions;
    info.st_gid = gid;
    return info;
}

// A group this process is not in: the one a user has yet to join.
gid_t ForeignGroup()
{
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    gid_t gid = 1;
    while (gid == getegid() || std::find(groups.begin(), groups.end(), gid) != groups.end())
        ++gid;
    return gid;
}

struct RefusalCase {
    const char* what;
    OpenRefusal refusal;  // as made
    DWORD error;          // what the core is told
    uint32_t reason;      // what the host is told
    std::string words;    // what the text must say
};

void ExpectRefusal(const RefusalCase& c)
{
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.refusal.error, c.error);
    EXPECT_EQ(c.refusal.reason, c.reason);
    EXPECT_NE(c.refusal.text.find(c.words), std::string::npos) << c.refusal.text;
}

TEST(OpenDiagnosis, EachRefusedOpenOfADeviceSaysWhatToDo)
{
    const RefusalCase cases[] = {
        {"only the owner may read and write", ovplatform::DeviceRefusal(EACCES, Device(0600, getegid())),
         ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
         "only its owner may open the tty (mode 600); give it to the dialout group"},
        {"the group may only read", ovplatform::DeviceRefusal(EPERM, Device(0640, getegid())),
         ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED, "only its owner may open the tty (mode 640)"},
        {"a group the user is not in", ovplatform::DeviceRefusal(EACCES, Device(0660, ForeignGroup())),
         ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED, "; join it (sudo usermod -aG "},
        {"a group joined after this session began", ovplatform::DeviceRefusal(EACCES, Device(0660, getegid())),
         ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
         "; you joined it, but this session started before: log in again"},
        {"no device behind the node (ENXIO)", ovplatform::DeviceRefusal(ENXIO, Device(0660, 0)),
         ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE, "has no device behind it: is the adapter plugged in?"},
        {"no device behind the node (ENODEV)", ovplatform::DeviceRefusal(ENODEV, Device(0660, 0)),
         ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE, "has no device behind it"},
        {"the node went away", ovplatform::DeviceRefusal(ENOENT, Device(0660, 0)), ERROR_FILE_NOT_FOUND,
         OVPLATFORM_OPEN_NO_SUCH_FILE, "has no device behind it"},
        {"the tty is in exclusive use", ovplatform::DeviceRefusal(EBUSY, Device(0660, 0)),
         ERROR_SHARING_VIOLATION, OVPLATFORM_OPEN_PORT_BUSY, "is held by another program"},
        {"any other error names the call", ovplatform::DeviceRefusal(EIO, Device(0660, 0)), ERROR_ACCESS_DENIED,
         OVPLATFORM_OPEN_OTHER, std::string("open failed: ") + strerror(EIO)},
        {"raw mode refused", ovplatform::RawModeRefusal(EINVAL), ERROR_ACCESS_DENIED,
         OVPLATFORM_OPEN_LINE_SETTINGS, std::string("refused raw mode (") + strerror(EINVAL) + ")"},
        {"a FIFO", ovplatform::NotADeviceRefusal(S_IFIFO | 0600), ERROR_FILE_NOT_FOUND,
         OVPLATFORM_OPEN_NOT_A_TERMINAL, "is not a device, not a serial port"},
        {"a device that is no terminal", ovplatform::NotATerminalRefusal(), ERROR_FILE_NOT_FOUND,
         OVPLATFORM_OPEN_NOT_A_TERMINAL, "is a device but not a terminal"},
    };
    for (const RefusalCase& c : cases)
        ExpectRefusal(c);
}

TEST(OpenDiagnosis, APathThatCannotBeLookedAtSaysWhy)
{
    const std::string dir = ovsupport::MakeTempDir("ovplatform-diagnosis", ovsupport::TempRoot());
    ASSERT_FALSE(dir.empty());
    std::filesystem::create_symlink(dir + "/gone", dir + "/dangling");
    std::ofstream(dir + "/a-file") << "not a directory\n";

    const RefusalCase cases[] = {
        {"nothing there", ovplatform::PathRefusal(dir + "/missing", ENOENT), ERROR_FILE_NOT_FOUND,
         OVPLATFORM_OPEN_NO_SUCH_FILE, "no such file: is the adapter plugged in?"},
        {"a link to nothing names its target", ovplatform::PathRefusal(dir + "/dangling", ENOENT),
         ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE, "is a link to " + dir + "/gone, which does not exist"},
        {"a directory of the path is closed", ovplatform::PathRefusal(dir + "/locked/COM2", EACCES),
         ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED, "permission denied on a directory of the path"},
        {"a file where a directory should be", ovplatform::PathRefusal(dir + "/a-file/COM2", ENOTDIR),
         ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE, std::string("stat failed: ") + strerror(ENOTDIR)},
    };
    for (const RefusalCase& c : cases)
        ExpectRefusal(c);
    ovsupport::RemoveTempDir(dir);
}

// The holder is found among the processes, this one left out, and named by
// its number and command.
TEST(OpenDiagnosis, ABusyTtyNamesTheOtherProgramThatHoldsIt)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    struct stat info;
    ASSERT_EQ(stat(slave.c_str(), &info), 0);

    int mine = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    EXPECT_EQ(ovplatform::HolderOf(info.st_rdev), "") << "this process is no other program";

    int opened[2];
    int release[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(release[1]);  // so that the test closing its end is seen
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        char byte = fd >= 0 ? 1 : 0;
        if (write(opened[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0)
            _exit(1);
        _exit(0);  // once the test closes its end of release
    }
    close(opened[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(opened[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1) << "the child could not open " << slave;

    // Some systems hide even a child's descriptors; nothing can be named there.
    const bool bVisible = access(("/proc/" + std::to_string(child) + "/fd").c_str(), R_OK | X_OK) == 0;
    if (bVisible) {
        std::string command;
        std::getline(std::ifstream("/proc/self/comm"), command);  // a forked child keeps it
        const std::string holder = "pid " + std::to_string(child) + " (" + command + ")";
        EXPECT_EQ(ovplatform::HolderOf(info.st_rdev), holder);
        OpenRefusal busy = ovplatform::BusyRefusal(info.st_rdev);
        EXPECT_EQ(busy.reason, static_cast<uint32_t>(OVPLATFORM_OPEN_PORT_BUSY));
        EXPECT_EQ(busy.text, "is held by another program (" + holder + "): close it, or find it with fuser");
    }

    close(release[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(ovplatform::BusyRefusal(info.st_rdev).text, "is held by another program: close it, or find it with fuser");
    close(opened[0]);
    close(mine);
    close(master);
    if (!bVisible)
        GTEST_SKIP() << "this system hides the descriptors of other processes";
}

}  // namespace
