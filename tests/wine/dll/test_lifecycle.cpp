// Open and close of ovscanner.dll against the simulated engine on COM2.
#include "ScannerTest.h"

#include <atomic>
#include <future>
#include <thread>

using namespace ovwine;

namespace {

class Lifecycle : public ScannerTest {};

class LifecycleInitialisedEngine : public ScannerTest {
protected:
    LifecycleInitialisedEngine() { engineOptions = "initialised"; }
};

// COM2 can be opened by someone else: no handle of the library holds it.
bool PortIsFree()
{
    HANDLE port = CreateFileW(L"\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(port);
    return true;
}

TEST_F(Lifecycle, FirstOpenProbesThenSendsTheInitialisationByteForByte)
{
    Open();
    std::vector<std::string> expected = {kProbe};
    expected.insert(expected.end(), kInitialisation.begin(), kInitialisation.end());
    EXPECT_EQ(host.Frames(), expected);
    EXPECT_EQ(host.Value("PWRMOD"), "1");
    BoardLines lines = devices.Lines();
    EXPECT_EQ(lines.power, 1u);
    EXPECT_EQ(lines.trigger, 1u) << "released";
    EXPECT_EQ(lines.wake, 0u);
    EXPECT_EQ(devices.BoardHandles(), 1);
}

TEST_F(Lifecycle, SecondOpenReplacesTheFirstAndOnlyProbes)
{
    Open();
    host.ClearLog();
    Open();
    EXPECT_EQ(host.Frames(), std::vector<std::string>{kProbe});
    EXPECT_EQ(devices.BoardHandles(), 1) << "the first scanner's board handle was closed";
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(OVScannerClose(0), 1) << "no scanner left";
    EXPECT_EQ(devices.Lines().power, 0u);
    EXPECT_EQ(devices.BoardHandles(), 0);
}

TEST_F(Lifecycle, OpenWithoutTheBoardFailsAndTouchesNoPort)
{
    devices.SetBoardRefused(true);
    EXPECT_EQ(OVScannerOpen(0), -1);
    EXPECT_TRUE(host.Frames().empty());
    EXPECT_TRUE(PortIsFree());
    EXPECT_EQ(OVScannerSetDefault(), -1);
    EXPECT_EQ(OVScannerClose(0), -1) << "the failed scanner stays until the next open";

    devices.SetBoardRefused(false);
    Open();
    EXPECT_EQ(devices.Lines().power, 1u);
}

TEST_F(Lifecycle, CloseEndsEveryThreadReleasesThePortAndPowersOff)
{
    Open();
    EXPECT_EQ(LibraryThreads(), 3) << "reader, power-state watcher and feedback";
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(LibraryThreads(), 0);
    EXPECT_TRUE(PortIsFree());
    EXPECT_EQ(devices.Lines().power, 0u);
    EXPECT_EQ(devices.BoardHandles(), 0);
}

// The close must end the reader whatever it is doing: blocked in
// WaitCommEvent, in the middle of a frame, or just woken by input. A reader
// that did not end within its time would be left running, with its port.
TEST_F(LifecycleInitialisedEngine, FiftyOpenCloseCyclesNeverLeaveTheReaderBehind)
{
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(OVScannerOpen(0), 1);
        if (cycle % 3 == 1)
            host.SendRaw("b]A0123");  // part of a barcode: the reader holds a frame open
        if (cycle % 3 == 2)
            host.SendRaw("SHOTGN0");  // part of a reply that no one waits for
        ASSERT_EQ(OVScannerClose(0), 1);
        ASSERT_EQ(LibraryThreads(), 0);
        ASSERT_EQ(devices.BoardHandles(), 0);
    }
    EXPECT_TRUE(PortIsFree());
}

// Opens and closes of several threads take turns on this half's events and
// locks too: of two opens at once the second replaces the first, one close
// closes what is left, and cycles of two threads leave nothing behind.
TEST_F(LifecycleInitialisedEngine, OpensAndClosesOfTwoThreadsTakeTurns)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        std::atomic<int> opened{0};
        auto open = [&] {
            started.wait();
            if (OVScannerOpen(0) == 1)
                ++opened;
        };
        std::thread first(open), second(open);
        go.set_value();
        first.join();
        second.join();
        EXPECT_EQ(opened.load(), 2);
        EXPECT_EQ(devices.BoardHandles(), 1) << "one scanner is left";
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(LibraryThreads(), 0);
        EXPECT_EQ(devices.BoardHandles(), 0);
    }
    auto cycles = [] {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(OVScannerOpen(0), 1);
            EXPECT_EQ(OVScannerClose(0), 1);
        }
    };
    std::thread first(cycles), second(cycles);
    first.join();
    second.join();
    EXPECT_EQ(LibraryThreads(), 0);
    EXPECT_EQ(devices.BoardHandles(), 0);
    EXPECT_TRUE(PortIsFree());
}

}  // namespace
