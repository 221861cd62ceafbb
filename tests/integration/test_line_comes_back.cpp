// An engine that comes and goes: the tty behind COM2 hangs up (the adapter
// pulled, the engine's pseudo-terminal closed) and a new one appears behind
// the same link. The platform logs both, tells the line's state, reopens the
// line under the same handle with the library's settings, and scanning goes
// on without a close and an open. Close stays prompt throughout.
#include "ScannerFixture.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

using namespace ovtest;

namespace {

class LineComesBack : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_link = m_dir + "/engine";
        PointLinkAt(sim->PtyPath());
        setenv("OVSCANNER_COM2", m_link.c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("OVSCANNER_COM2");
        OVPlatformSetPort("COM2", NULL);
        ScannerFixture::TearDown();
        if (m_second)
            m_second->Stop();
    }

    // Makes the link anew, in one step, as udev remakes a by-id link.
    void PointLinkAt(const std::string& target)
    {
        const std::string fresh = m_link + ".new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(target, fresh);
        std::filesystem::rename(fresh, m_link);
    }

    // A second engine, its board left to the first one's driver.
    ovsim::Simulator* StartSecondEngine()
    {
        ovsim::SimOptions options;
        options.initialised = true;
        options.installBoard = false;
        m_second = std::make_unique<ovsim::Simulator>(options);
        EXPECT_TRUE(m_second->Start()) << m_second->LastError();
        return m_second.get();
    }

    static bool IsLineEvent(const Event& e, int state)
    {
        return e.kind == OVPLATFORM_EVENT_LINE && e.arg[0] == static_cast<uint32_t>(state);
    }

    // Scans one barcode on an engine and expects it at the window.
    static void ExpectScan(ovsim::Simulator* engine, HostWindow* window, const std::string& data)
    {
        ASSERT_TRUE(engine->QueueBarcode(9, data));
        engine->Trigger();
        Message message;
        ASSERT_TRUE(WaitMessage(window->Handle(), &message, 5000)) << data;
        EXPECT_EQ(message.msg, static_cast<uint32_t>(WM_SCAN_DATA));
        EXPECT_EQ(Narrow(reinterpret_cast<const OVWCHAR*>(message.lParam)), data);
    }

    std::string m_link;                            // what OVSCANNER_COM2 names
    std::unique_ptr<ovsim::Simulator> m_second;   // the engine that comes back
};

TEST_F(LineComesBack, AHungUpLineIsReopenedBehindTheSameLinkAndScanningGoesOn)
{
    HostWindow window;
    Open();
    OVScannerSetWindow(window.Handle());
    ExpectScan(sim, &window, "BEFORE");
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_OPEN);

    sim->HangUp();
    std::vector<Event> lost = EventsUntil([](const Event& e) { return IsLineEvent(e, OVPLATFORM_LINE_LOST); }, 5000);
    ASSERT_FALSE(lost.empty());
    ASSERT_TRUE(IsLineEvent(lost.back(), OVPLATFORM_LINE_LOST));
    EXPECT_NE(Narrow(lost.back().text).find(m_link), std::string::npos) << Narrow(lost.back().text);
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_LOST);

    // The old pseudo-terminal's number may go to any program's next one: the
    // line stays lost until the link is made anew.
    ovsim::Simulator* second = StartSecondEngine();
    ASSERT_NE(second, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_LOST);

    PointLinkAt(second->PtyPath());
    std::vector<Event> back = EventsUntil([](const Event& e) { return IsLineEvent(e, OVPLATFORM_LINE_OPEN); }, 5000);
    ASSERT_FALSE(back.empty());
    ASSERT_TRUE(IsLineEvent(back.back(), OVPLATFORM_LINE_OPEN));
    EXPECT_NE(Narrow(back.back().text).find("9600 baud, 8 data bits, no parity, 1 stop bit"), std::string::npos)
        << Narrow(back.back().text);
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_OPEN);

    // The settings are the library's, on the new tty.
    int fd = open(second->PtyPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {  // a user other than root is kept out by the line's exclusive mode
        struct termios settings;
        ASSERT_EQ(tcgetattr(fd, &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        close(fd);
    }

    // No close and open: the same scanner scans and answers on the new line.
    ExpectScan(second, &window, "AFTER");
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = {0};
    EXPECT_EQ(OVScannerGetVersion(version), 1);
    EXPECT_FALSE(Narrow(version).empty());

    Clock::time_point start = Clock::now();
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_LT(ElapsedMs(start), 1500.0);
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_CLOSED);
}

TEST_F(LineComesBack, CloseIsPromptWhileTheLineIsLost)
{
    Open();
    sim->HangUp();
    ASSERT_TRUE(WaitUntil([] { return OVPlatformGetLineState("COM2") == OVPLATFORM_LINE_LOST; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the reader is between tries
    Clock::time_point start = Clock::now();
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_LT(ElapsedMs(start), 1500.0);
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_CLOSED);

    // The path back after the close opens nothing by itself; a new open works.
    ovsim::Simulator* second = StartSecondEngine();
    ASSERT_NE(second, nullptr);
    PointLinkAt(second->PtyPath());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_CLOSED);
    EXPECT_EQ(OVScannerOpen(0), 1);
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_OPEN);
}

TEST_F(LineComesBack, APseudoTerminalNamedDirectlyStaysLost)
{
    // Its number is free for the next pseudo-terminal any program makes,
    // which is not this engine's.
    ASSERT_EQ(OVPlatformSetPort("COM2", sim->PtyPath().c_str()), 1);
    Open();
    sim->HangUp();
    ASSERT_TRUE(WaitUntil([] { return OVPlatformGetLineState("COM2") == OVPLATFORM_LINE_LOST; }, 5000));
    ovsim::Simulator* second = StartSecondEngine();
    ASSERT_NE(second, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(OVPlatformGetLineState("COM2"), OVPLATFORM_LINE_LOST) << "now " << second->PtyPath();
    EXPECT_EQ(OVScannerClose(0), 1);
}

}  // namespace
