// Why an open failed, as the platform tells it: each bad configuration gets
// its own reason in the host interface and the event log, leaves nothing open
// (no line, the engine's power off), and a good open works right after it.
// Also: which of the ways of naming COM2 wins.
#include "ScannerFixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace ovtest;

namespace {

// While set, the ttys of this process refuse to be switched to 9600 baud, as
// a device that cannot do the engine's speed would.
std::atomic<bool> g_refuse9600{false};

}  // namespace

// Takes the place of the C library's for the library in this process.
extern "C" int tcsetattr(int fd, int actions, const struct termios* pSettings)
{
    using Real = int (*)(int, int, const struct termios*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    struct termios now;
    if (g_refuse9600.load() && pSettings != nullptr && cfgetospeed(pSettings) == B9600 &&
        tcgetattr(fd, &now) == 0 && cfgetospeed(&now) != B9600) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, actions, pSettings);
}

namespace {

struct Failure {
    int reason = OVPLATFORM_OPEN_OK;
    std::string text;
};

Failure LastFailure()
{
    OVWCHAR text[512] = {0};
    Failure failure;
    failure.reason = OVPlatformGetOpenFailure(text, 512);
    failure.text = Narrow(text);
    return failure;
}

class OpenFailures : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        OVPlatformSetCodePage(NULL);  // OVSCANNER_CODEPAGE must count
        unsetenv("OVSCANNER_COM2");
        unsetenv("OVSCANNER_CODEPAGE");
    }

    void TearDown() override
    {
        g_refuse9600.store(false);
        unsetenv("OVSCANNER_COM2");
        unsetenv("OVSCANNER_CODEPAGE");
        OVPlatformSetPort("COM2", NULL);
        ScannerFixture::TearDown();
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
};

TEST_F(OpenFailures, EachBadConfigurationHasItsOwnReasonAndLeavesNothingOpen)
{
    std::filesystem::create_directories(Path("a-directory"));
    std::ofstream(Path("a-file")) << "not a tty\n";
    std::filesystem::create_symlink(Path("gone"), Path("dangling"));
    const std::string pty = sim->PtyPath();
    int holder = -1;

    struct Case {
        const char* what;
        std::function<void()> configure;
        int reason;
        const char* words;  // what the reason must say
    };
    const Case cases[] = {
        {"nothing names COM2", [] { unsetenv("OVSCANNER_DEVICES"); }, OVPLATFORM_OPEN_NO_PORT,
         "no port configured: set OVSCANNER_COM2"},
        {"no such file", [&] { setenv("OVSCANNER_COM2", Path("missing").c_str(), 1); },
         OVPLATFORM_OPEN_NO_SUCH_FILE, "no such file"},
        {"a dangling link", [&] { setenv("OVSCANNER_COM2", Path("dangling").c_str(), 1); },
         OVPLATFORM_OPEN_NO_SUCH_FILE, "is a link to"},
        {"a directory", [&] { setenv("OVSCANNER_COM2", Path("a-directory").c_str(), 1); },
         OVPLATFORM_OPEN_NOT_A_TERMINAL, "is a directory"},
        {"a regular file", [&] { setenv("OVSCANNER_COM2", Path("a-file").c_str(), 1); },
         OVPLATFORM_OPEN_NOT_A_TERMINAL, "is a regular file"},
        {"/dev/null", [] { setenv("OVSCANNER_COM2", "/dev/null", 1); }, OVPLATFORM_OPEN_NOT_A_TERMINAL,
         "not a terminal"},
        {"held by another program",
         [&] {
             holder = open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
         },
         OVPLATFORM_OPEN_PORT_BUSY, "held by another program"},
        {"a tty that refuses the line settings",
         [&] {
             // The earlier opens left the pseudo-terminal at 9600 baud.
             int fd = open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             struct termios settings;
             ASSERT_EQ(tcgetattr(fd, &settings), 0);
             cfsetspeed(&settings, B38400);
             ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
             close(fd);
             g_refuse9600.store(true);
         },
         OVPLATFORM_OPEN_LINE_SETTINGS,
         "refused the line settings 9600 baud, 8 data bits, no parity, 1 stop bit"},
        {"a code page that does not exist", [] { setenv("OVSCANNER_CODEPAGE", "klingon", 1); },
         OVPLATFORM_OPEN_CODE_PAGE, "OVSCANNER_CODEPAGE=klingon names no code page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.configure();
        OVPlatformClearEvents();
        EXPECT_EQ(OVScannerOpen(0), -1);
        Failure failure = LastFailure();
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_NE(failure.text.find(c.words), std::string::npos) << failure.text;
        EXPECT_EQ(failure.text.rfind("COM2:", 0), 0u) << "says which port: " << failure.text;
        std::vector<Event> logged = EventsOfKind(DrainEvents(), OVPLATFORM_EVENT_OPEN_FAILED);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].arg[0], static_cast<uint32_t>(c.reason));
        EXPECT_EQ(Narrow(logged[0].text), failure.text);
        EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_CLOSED);
        EXPECT_FALSE(sim->PoweredOn()) << "the failed open switched the engine off again";
        EXPECT_EQ(OVScannerClose(0), -1);

        // Put right, the next open works and forgets the reason.
        if (holder >= 0)
            close(holder);
        holder = -1;
        g_refuse9600.store(false);
        unsetenv("OVSCANNER_COM2");
        unsetenv("OVSCANNER_CODEPAGE");
        setenv("OVSCANNER_DEVICES", sim->DevicesDir().c_str(), 1);
        EXPECT_EQ(OVScannerOpen(0), 1);
        EXPECT_EQ(OVPlatformGetOpenFailure(NULL, 0), OVPLATFORM_OPEN_OK);
        EXPECT_EQ(OVPlatformGetLineState("COM2:"), OVPLATFORM_LINE_OPEN);
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_CLOSED);
    }
}

// Run as root, tests/examples/check_permission_denied.sh opens as another user.
TEST_F(OpenFailures, PermissionDeniedSaysWhoMayOpenTheTty)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens any tty";
    ASSERT_EQ(chmod(sim->PtyPath().c_str(), 0), 0);
    EXPECT_EQ(OVScannerOpen(0), -1);
    Failure failure = LastFailure();
    EXPECT_EQ(failure.reason, OVPLATFORM_OPEN_PERMISSION_DENIED);
    EXPECT_NE(failure.text.find("permission denied: only its owner may open the tty (mode 000)"), std::string::npos)
        << failure.text;
}

// A board driver that refuses the open, or whose power line never comes on.
struct RefusingBoard {
    bool bOpens = false;  // pfnOpen's answer
    static int Open(void* pContext) { return static_cast<RefusingBoard*>(pContext)->bOpens ? 1 : 0; }
    static void Close(void*) {}
    static int Control(void*, uint32_t, const void*, uint32_t, void* pOut, uint32_t cbOut)
    {
        if (pOut != nullptr)
            memset(pOut, 0, cbOut);  // every read finds the power line off
        return 1;
    }
};

TEST_F(OpenFailures, TheBoardRefusingAndAnEngineThatNeverPowersAreToldApart)
{
    RefusingBoard board;
    OVPlatformBoardDriver driver{&board, RefusingBoard::Open, RefusingBoard::Close, RefusingBoard::Control};
    OVPlatformSetBoardDriver(&driver);

    EXPECT_EQ(OVScannerOpen(0), -1);
    Failure refused = LastFailure();
    EXPECT_EQ(refused.reason, OVPLATFORM_OPEN_BOARD_REFUSED);
    EXPECT_NE(refused.text.find("BAR1:"), std::string::npos) << refused.text;

    board.bOpens = true;
    EXPECT_EQ(OVScannerOpen(0), -1);
    Failure unpowered = LastFailure();
    EXPECT_EQ(unpowered.reason, OVPLATFORM_OPEN_NO_POWER);
    EXPECT_NE(unpowered.text.find("never powered"), std::string::npos) << unpowered.text;
    EXPECT_EQ(EventsOfKind(DrainEvents(), OVPLATFORM_EVENT_OPEN_FAILED).size(), 2u)
        << "a power poll that keeps failing is logged once";

    OVPlatformBoardDriver simBoard = sim->BoardDriver();
    OVPlatformSetBoardDriver(&simBoard);
    EXPECT_EQ(OVScannerOpen(0), 1);
    EXPECT_EQ(OVPlatformGetOpenFailure(NULL, 0), OVPLATFORM_OPEN_OK);
}

TEST_F(OpenFailures, TheHostsPortWinsOverTheVariableWhichWinsOverTheDevicesDirectory)
{
    const std::string link = sim->DevicesDir() + "/COM2";
    // Only the variable names the engine: the devices directory is elsewhere.
    setenv("OVSCANNER_DEVICES", Path("a-directory-without-com2").c_str(), 1);
    setenv("OVSCANNER_COM2", link.c_str(), 1);
    EXPECT_EQ(OVScannerOpen(0), 1);
    EXPECT_EQ(OVScannerClose(0), 1);

    // The host's port wins over the variable.
    setenv("OVSCANNER_COM2", Path("missing").c_str(), 1);
    ASSERT_EQ(OVPlatformSetPort("com2:", sim->PtyPath().c_str()), 1);
    EXPECT_EQ(OVScannerOpen(0), 1);
    EXPECT_EQ(OVScannerClose(0), 1);

    // Forgotten, the variable counts again; the reason names where the path came from.
    ASSERT_EQ(OVPlatformSetPort("COM2", NULL), 1);
    EXPECT_EQ(OVScannerOpen(0), -1);
    Failure failure = LastFailure();
    EXPECT_NE(failure.text.find("from OVSCANNER_COM2"), std::string::npos) << failure.text;

    EXPECT_EQ(OVPlatformSetPort("LPT1", "/dev/null"), 0);
    EXPECT_EQ(OVPlatformSetPort(NULL, "/dev/null"), 0);
}

}  // namespace
