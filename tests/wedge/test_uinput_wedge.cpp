// The wedge's kernel keyboard: barcodes scanned by the simulated engine come
// out of a uinput device as the key events a console or a Wayland desktop
// reads. Runs only where /dev/uinput exists and shows its devices; the test
// grabs the device, so that nothing reaches the desktop of the machine.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "DesktopReplay.h"
#include "ReplayLoop.h"
#include "ScannerFixture.h"
#include "UinputKeyboard.h"

using namespace ovtest;

namespace {

const int kArriveMs = 15000;

// What a United States console keymap makes of the keys this test types.
struct ConsoleKey {
    unsigned code;
    char plain;
    char shifted;
};
const ConsoleKey kConsoleKeys[] = {
    {KEY_LEFTBRACE, '[', '{'}, {KEY_A, 'a', 'A'}, {KEY_Z, 'z', 'Z'},
    {KEY_1, '1', '!'},         {KEY_ENTER, '\r', '\r'}, {KEY_SPACE, ' ', ' '},
};

class UinputWedge : public ScannerFixture {
protected:
    void SetUp() override
    {
        if (access("/dev/uinput", W_OK) != 0)
            GTEST_SKIP() << "NOT RUN: /dev/uinput is missing or not writable here, so the uinput keyboard was not tested";
        std::string error;
        keyboard = ovwedge::UinputKeyboard::Create("ovscan wedge test", &error);
        ASSERT_NE(keyboard, nullptr) << error;
        const std::string node = keyboard->DeviceNode();
        if (node.empty() || !WaitUntil([&] { return access(node.c_str(), R_OK) == 0; }, 5000))
            GTEST_SKIP() << "NOT RUN: the uinput keyboard has no readable event node here (" << node
                         << "), so its keys could not be read back";
        m_fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_fd, 0) << node;
        ASSERT_EQ(libevdev_new_from_fd(m_fd, &m_reader), 0);
        ASSERT_EQ(libevdev_grab(m_reader, LIBEVDEV_GRAB), 0) << "the test keeps the keys to itself";

        simOptions.initialised = true;
        ScannerFixture::SetUp();
        if (HasFatalFailure())
            return;
        Open();
        OVPlatformClearEvents();
        m_replay = std::make_unique<ovwedge::DesktopReplay>(keyboard.get(), nullptr);
        m_pump = std::thread([this] { ReplayUntilStopped(*m_replay, m_stop); });
    }

    void TearDown() override
    {
        m_stop = true;
        if (m_pump.joinable())
            m_pump.join();
        m_replay.reset();
        if (m_reader != nullptr)
            libevdev_free(m_reader);
        if (m_fd >= 0)
            close(m_fd);
        if (sim != nullptr)
            ScannerFixture::TearDown();
    }

    // The text the device's key presses give, read until it has n characters.
    std::string ReadText(size_t n)
    {
        std::string text;
        bool shift = false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kArriveMs);
        while (text.size() < n && Clock::now() < deadline) {
            input_event event;
            const int result = libevdev_next_event(m_reader, LIBEVDEV_READ_FLAG_NORMAL, &event);
            if (result == -EAGAIN) {
                pollfd readable = {m_fd, POLLIN, 0};
                poll(&readable, 1, 100);
                continue;
            }
            if (result != LIBEVDEV_READ_STATUS_SUCCESS || event.type != EV_KEY)
                continue;
            if (event.code == KEY_LEFTSHIFT) {
                shift = event.value != 0;
                continue;
            }
            if (event.value != 1)
                continue;  // releases and repeats
            char typed = '?';
            for (const ConsoleKey& key : kConsoleKeys) {
                if (key.code == event.code)
                    typed = shift ? key.shifted : key.plain;
            }
            text += typed;
        }
        return text;
    }

    std::unique_ptr<ovwedge::UinputKeyboard> keyboard;

private:
    int m_fd = -1;                                     // the device's event node, read by the test
    libevdev* m_reader = nullptr;                      // decodes and grabs it
    std::unique_ptr<ovwedge::DesktopReplay> m_replay;  // used by m_pump alone
    std::atomic<bool> m_stop{false};                   // ends m_pump
    std::thread m_pump;                                // replays the library's events
};

TEST_F(UinputWedge, TheKeysOfABarcodeComeOutOfTheKernelKeyboard)
{
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    ASSERT_EQ(OVScannerSetDelay(0, 0), 1);
    ASSERT_EQ(OVScannerSetPrefix1('['), 1);
    ASSERT_EQ(OVScannerSetPrefix2(0), 1);
    ASSERT_EQ(OVScannerSetSuffix1('\r'), 1);
    ASSERT_EQ(OVScannerSetSuffix2(0), 1);
    sim->QueueRawBarcode('b', "]A0", "aZ! 1");
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    const std::string expected = "[aZ! 1\r";
    EXPECT_EQ(ReadText(expected.size()), expected);
}

}  // namespace
