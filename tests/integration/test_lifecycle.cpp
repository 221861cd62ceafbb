// Open, engine initialisation and close against the simulated engine.
#include "ScannerFixture.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ovtest;

namespace {

// Drives the scanner through opening, engine initialisation and closing, and checks what the
// simulated engine received, what the exports returned and which resources came back. An open
// probes PWRMOD; a reading of 1 ends the initialisation, another number leads straight to these
// seven commands, and silence repeats the probe ten times first. Later fixtures close the scanner
// from its own callback, from another thread or during an open. Their callbacks share state
// through globals, which must be set before the scan starts. Thread and descriptor counts are
// compared with a baseline taken after a first open and close.
const std::vector<std::string> kInitialisation = {
    "<SYN>M<CR>PRECA2.<CR><LF>",
    "<SYN>M<CR>PREBK2995C805C81.<CR><LF>",
    "<SYN>M<CR>SUFCA2.<CR><LF>",
    "<SYN>M<CR>SUFBK29903.<CR><LF>",
    "<SYN>M<CR>SHWNRD0.<CR><LF>",
    "<SYN>M<CR>PWRLPT3.<CR><LF>",
    "<SYN>M<CR>PWRMOD1.<CR><LF>",
};
const std::string kProbe = "<SYN>M<CR>PWRMOD?.<CR><LF>";

// Linux lists one entry in /proc/self/task for each thread of the process, so counting the entries
// that do not start with a dot counts the threads, the simulator's and the test's included.
int ThreadCount()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n;
}

// A thread that has returned may still be listed for a moment while the
// system tears it down: wait (bounded) for the count to settle.
int ThreadCountSettlingAt(int expected)
{
    int n = ThreadCount();
    // At most 100 waits of 10 ms, about one second. The last count is returned even if it never
    // matched, so the caller still has to compare it.
    for (int i = 0; i < 100 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadCount();
    }
    return n;
}

// Leaves the opening to each test, because the frames and the time of the open itself are what is
// measured.
class Lifecycle : public ScannerFixture {};

// The engine does not yet read 1 here, so the probe is followed by the whole initialisation, in
// this order.
TEST_F(Lifecycle, FirstOpenProbesOnceThenSendsTheSevenCommands)
{
    Open();
    std::vector<std::string> expected = {kProbe};
    expected.insert(expected.end(), kInitialisation.begin(), kInitialisation.end());
    EXPECT_EQ(SentFrames(), expected);
    EXPECT_EQ(sim->Value("PWRMOD"), "1");
    EXPECT_EQ(sim->Value("SHWNRD"), "0");
    EXPECT_TRUE(sim->PoweredOn());
    // One probe and seven commands make eight transactions.
    EXPECT_EQ(sim->WakePulses(), 8) << "every transaction starts with a wake pulse";
}

// The first open left PWRMOD at 1 in the engine, so the second open's probe reads 1 and nothing
// more is sent.
TEST_F(Lifecycle, SecondOpenReplacesTheFirstAndStopsAfterOneProbe)
{
    Open();
    // Without this the log would still hold the first open's eight frames.
    sim->ClearLog();
    Open();
    EXPECT_EQ(SentFrames(), std::vector<std::string>{kProbe});
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(OVScannerClose(0), 1) << "no object left";
    EXPECT_FALSE(sim->PoweredOn());
}

// A value of 2 shows that it is an answer, not a particular number, that ends the probing: the
// commands follow after one probe instead of ten.
TEST_F(Lifecycle, ProbeReadingAnotherNumberSendsTheCommandsAtOnce)
{
    sim->SetValue("PWRMOD", "2");
    Open();
    std::vector<std::string> expected = {kProbe};
    expected.insert(expected.end(), kInitialisation.begin(), kInitialisation.end());
    EXPECT_EQ(SentFrames(), expected);
}

TEST_F(Lifecycle, SilentEngineIsProbedTenTimesAndOpenStillSucceeds)
{
    sim->SetSilent(true);
    auto start = Clock::now();
    Open();
    std::vector<std::string> expected(10, kProbe);
    expected.insert(expected.end(), kInitialisation.begin(), kInitialisation.end());
    EXPECT_EQ(SentFrames(), expected);
    // The sum is 2500 ms for the probes, 21350 ms for the commands and 200 ms more, 24050 ms in
    // all. The bound sits just below it.
    EXPECT_GE(ElapsedMs(start), 24000.0) << "10 x (50 + 200) + 7 x (50 + 3000) + 200";
    // The scanner is usable after such an open, and a set returns 1 although the engine still says
    // nothing.
    EXPECT_EQ(OVScannerSetDefault(), 1);
}

TEST_F(Lifecycle, CloseReleasesThePortAndPowersTheEngineOff)
{
    // Taken before the first open, as the count to wait for once that open's threads have ended.
    int threadsAtStart = ThreadCount();
    Open();
    ASSERT_EQ(OVScannerClose(0), 1);  // runtimes may start threads of their own on the first use
    int threadsBefore = ThreadCountSettlingAt(threadsAtStart);  // the first open's threads are gone
    Open();
    EXPECT_TRUE(sim->PoweredOn());
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_FALSE(sim->PoweredOn());
    EXPECT_EQ(ThreadCountSettlingAt(threadsBefore), threadsBefore) << "every thread of the scanner has ended";
    // The port is free again: another open succeeds.
    Open();
}

// Puts the reader into five different situations and checks that close returns in bounded time and
// leaves none of the scanner's threads behind.
TEST_F(Lifecycle, CloseEndsTheReaderInEveryState)
{
    struct State {
        const char* name;
        std::function<void(ovsim::Simulator*)> enter;
    };
    // The mid-frame bytes stop before the closing 0x03, so the reader is left holding an
    // unfinished barcode. The hang-up comes last because it uses up the simulator.
    const std::vector<State> states = {
        {"idle", [](ovsim::Simulator*) {}},
        {"mid-frame", [](ovsim::Simulator* s) { s->SendRaw({'b', ']', 'A', '0', '1', '2'}); }},
        {"asleep", [](ovsim::Simulator*) { OVPlatformPowerBroadcast(1, 0x00200000); }},
        {"silent", [](ovsim::Simulator* s) { s->SetSilent(true); }},
        {"hung up", [](ovsim::Simulator* s) { s->HangUp(); }},
    };
    // Threads that a runtime starts on the first use (a sanitizer's, for
    // instance) must not count as the scanner's; the first open's own threads
    // are gone before the count is taken.
    int threadsAtStart = ThreadCount();
    Open();
    ASSERT_EQ(OVScannerClose(0), 1);
    ThreadCountSettlingAt(threadsAtStart);
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        sim->ResetFaults();
        int threadsBefore = ThreadCount();
        Open();
        // Taken as a difference, since the process also runs threads that are not the scanner's.
        // With 5 threads before and 7 after the open, the scanner has 2.
        int scannerThreads = ThreadCount() - threadsBefore;
        state.enter(sim);
        // Gives the reader time to notice the new state before the threads are counted and the
        // scanner is closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        int threadsInState = ThreadCount();  // a hang-up also ends the engine's own threads
        auto start = Clock::now();
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_LT(ElapsedMs(start), 2500.0);
        // The expected count starts from the state, not from before the open. If a hang-up took 7
        // threads down to 6 and the scanner has 2, then 4 must remain.
        EXPECT_EQ(ThreadCountSettlingAt(threadsInState - scannerThreads), threadsInState - scannerThreads)
            << "every thread of the scanner has ended";
        // The simulator that hung up is replaced by a new one, so that the test does not end with
        // a dead line.
        if (std::string(state.name) == "hung up") {
            sim->Stop();
            StartSim();
        }
    }
}

// ---------------------------------------------------------------- a callback that outlives close

// A callback that blocks on its first barcode for longer than close waits for
// the reader, or that closes the scanner itself.
struct BlockingCallback {
    // The flags and results are atomic because the callback writes them on the reader's thread
    // while the test polls them from its own.
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> returned{false};
    int blockMs = 2600;
    bool closeFromInside = false;
    std::atomic<int> closeResult{0};
    std::atomic<double> closeMs{0};
};
// Global because the scan callback gets no context pointer through which a test could pass its
// state.
BlockingCallback g_blocking;

// Holds up the reader on the first barcode, either by sleeping or by closing the scanner. Later
// barcodes are counted and return at once, so a count above 1 shows a delivery that should not
// have happened.
void BlockOnFirstBarcode(int, const OVWCHAR*)
{
    if (++g_blocking.calls != 1)
        return;
    g_blocking.inside = true;
    if (g_blocking.closeFromInside) {
        auto start = Clock::now();
        g_blocking.closeResult = OVScannerClose(0);
        g_blocking.closeMs = ElapsedMs(start);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_blocking.blockMs));
    }
    // Set last in both branches, so a test that has seen it can read closeResult and closeMs as
    // final.
    g_blocking.returned = true;
}

// Brings the scanner to the point where its reader is stuck in the callback with more frames
// waiting. The tests then close from outside, or find the close already made from inside.
class CallbackOutlivesClose : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        Open();
        ASSERT_EQ(OVScannerSetWindow(m_window.Handle()), 1);
        // Feedback is switched on for good reads and no-reads, so that a reader which went on
        // after close would leave LED or sound events to be seen.
        ASSERT_EQ(OVScannerSetSoundType(OVSCANNER_SOUND_GOODREAD, OVSCANNER_FEEDBACK_LED_WAVE), 1);
        ASSERT_EQ(OVScannerSetSoundType(OVSCANNER_SOUND_NOREAD, OVSCANNER_FEEDBACK_LED_WAVE), 1);
        ASSERT_EQ(OVScannerScanStart(BlockOnFirstBarcode), 1);
        // Two barcodes and a no-read in one read: the second and the no-read
        // wait behind the callback that blocks.
        sim->SendRaw({'b', ']', 'A', '0', 'O', 'N', 'E', 0x03, 'b', ']', 'A', '0', 'T', 'W', 'O', 0x03,
                      0x9C, ']', 'A', '0', 'N', 'R', 0x03});
        // The tests may begin only once the callback is running, or close would come before the
        // situation they are about.
        ASSERT_TRUE(WaitUntil([] { return g_blocking.inside.load(); }, 3000));
    }

    HostWindow m_window;
};

TEST_F(CallbackOutlivesClose, NothingIsDeliveredLitShownOrWrittenAfterCloseReturns)
{
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_FALSE(g_blocking.returned.load()) << "close returned within its bound, before the callback";
    // Events and messages up to the end of close are legitimate and are thrown away here. What
    // turns up later must come from the old reader.
    DrainEvents();
    m_window.Drain(0);

    // The callback has to return first, because the reader could touch the waiting barcode and
    // no-read only after that.
    ASSERT_TRUE(WaitUntil([] { return g_blocking.returned.load(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what the reader would do next
    std::vector<Event> after = DrainEvents(100);
    for (uint32_t kind : {OVPLATFORM_EVENT_LED, OVPLATFORM_EVENT_SOUND, OVPLATFORM_EVENT_MESSAGEBOX,
                          OVPLATFORM_EVENT_KEY, OVPLATFORM_EVENT_CLIPBOARD, OVPLATFORM_EVENT_CONTROL})
        EXPECT_TRUE(EventsOfKind(after, kind).empty()) << "event kind " << kind;
    EXPECT_TRUE(m_window.Drain(0).empty()) << "no message after close";
    EXPECT_EQ(g_blocking.calls.load(), 1) << "the second barcode is not delivered";
    EXPECT_FALSE(sim->PoweredOn());

    // COM2: and BAR1: were released: the next open works and scans.
    Open();
    ASSERT_EQ(OVScannerSetWindow(m_window.Handle()), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "AGAIN"));
    // With no callback the barcode arrives as a window message whose lParam points to the text, so
    // this scan does not depend on the blocking callback.
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    Message m;
    ASSERT_TRUE(WaitMessage(m_window.Handle(), &m, 3000));
    EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(m.lParam)), "AGAIN");
}

TEST_F(CallbackOutlivesClose, AnOpenWhileTheOldCallbackStillRunsSucceeds)
{
    EXPECT_EQ(OVScannerClose(0), 1);
    ASSERT_FALSE(g_blocking.returned.load());
    EXPECT_EQ(OVScannerOpen(0), 1) << "COM2: is free although the old reader has not ended";
    ASSERT_TRUE(WaitUntil([] { return g_blocking.returned.load(); }, 3000));
    // Leaves the old reader time to finish while the new scanner is open, which is when it could
    // disturb the new port.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int ms = -1;
    // A full query and reply over the new port is the proof: it fails if the old reader closed the
    // port or took the reply.
    EXPECT_EQ(OVScannerGetTimeOut(&ms), 1) << "the old reader left the new scanner's port alone";
    EXPECT_EQ(g_blocking.calls.load(), 1);
}

class CloseFromTheCallback : public CallbackOutlivesClose {
protected:
    // The flag must be set before the base SetUp, which starts the scan and waits until the
    // callback has already been entered.
    void SetUp() override
    {
        g_blocking.closeFromInside = true;
        CallbackOutlivesClose::SetUp();
    }
};

// Here the thread that calls close is the one close would normally wait for, so waiting for its
// end could not succeed.
TEST_F(CloseFromTheCallback, ReturnsAndTheNextOpenWorks)
{
    ASSERT_TRUE(WaitUntil([] { return g_blocking.returned.load(); }, 5000)) << "close from the callback returned";
    EXPECT_EQ(g_blocking.closeResult.load(), 1);
    EXPECT_LT(g_blocking.closeMs.load(), 2000.0) << "close does not wait for the thread it runs on";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g_blocking.calls.load(), 1);
    EXPECT_FALSE(sim->PoweredOn());

    Open();
    ASSERT_EQ(OVScannerSetWindow(m_window.Handle()), 1);
    // Empties the window's queue so that the next message waited for is the one for NEXT.
    m_window.Drain(0);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "NEXT"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    Message m;
    ASSERT_TRUE(WaitMessage(m_window.Handle(), &m, 3000));
    EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(m.lParam)), "NEXT");
    EXPECT_EQ(OVScannerClose(0), 1);
}

TEST_F(Lifecycle, CloseDuringSuspendClosesTheScanner)
{
    Open();
    EXPECT_EQ(OVPlatformPowerBroadcast(1, 0x00200000), 1);
    // The suspend takes effect some time after the broadcast returns, so this polls for up to
    // about a second until the exports answer -1.
    for (int i = 0; i < 100 && OVScannerScanStop() != -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OVScannerScanStop(), -1);
    // Close still finds the suspended scanner and returns 1, although the other exports already
    // answer as if none were open.
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(OVScannerClose(0), 1);
}

class FailedOpen : public ScannerFixture {
protected:
    // Expects the open to fail, then checks that the failed object stays: close answers -1 each
    // time instead of the 1 given when there is no object. After the repair a new open replaces
    // it. The caller must have broken the board or the port beforehand.
    void ExpectFailedObjectThenRecovery(const std::function<void()>& repair)
    {
        EXPECT_EQ(OVScannerOpen(0), -1);
        EXPECT_EQ(OVScannerClose(0), -1) << "the failed object stays";
        EXPECT_EQ(OVScannerScanStop(), -1);
        EXPECT_EQ(OVScannerClose(0), -1);
        EXPECT_FALSE(sim->PoweredOn()) << "the engine is powered off again";
        repair();
        Open();
        EXPECT_EQ(OVScannerClose(0), 1);
    }
};

TEST_F(FailedOpen, BoardMissing)
{
    // A link to a path that does not exist makes the board impossible to open. Removing the link
    // is the whole repair.
    std::filesystem::create_symlink("/nonexistent/bar1", sim->DevicesDir() + "/BAR1");
    ExpectFailedObjectThenRecovery([&] { std::filesystem::remove(sim->DevicesDir() + "/BAR1"); });
}

TEST_F(FailedOpen, PortMissing)
{
    std::string com2 = sim->DevicesDir() + "/COM2";
    // Read before the removal, as the repair needs the target to make the same link again.
    std::string target = std::filesystem::read_symlink(com2);
    std::filesystem::remove(com2);
    ExpectFailedObjectThenRecovery([&] { std::filesystem::create_symlink(target, com2); });
}

TEST_F(FailedOpen, PortHeldByAnotherProcess)
{
    // The pipe tells the parent when the child has the port. Without it the open could run first
    // and succeed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string com2 = sim->DevicesDir() + "/COM2";
    pid_t child = fork();
    if (child == 0) {
        // Another program holding the port: open it exclusively and wait.
        int fd = open(com2.c_str(), O_RDWR | O_NOCTTY);
        // The exclusive lock is what makes the port count as taken; the descriptor stays open
        // until the child is killed.
        flock(fd, LOCK_EX | LOCK_NB);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        // Leaves without the exit handlers and destructors of the parent, which the child
        // inherited with the fork.
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ExpectFailedObjectThenRecovery([&] {
        kill(child, SIGKILL);
        // Waiting for the child's end matters, since its lock is released when the process goes;
        // an open right after the kill could still find the port held.
        waitpid(child, nullptr, 0);
    });
}

// A board whose power line never comes on.
int DeadPowerControl(void*, uint32_t code, const void*, uint32_t, void* out, uint32_t cbOut)
{
    // Code 3 reads the power line, and here it reports success with a value of 0. Codes 1, 2, 6
    // and 7 succeed without any effect, and everything else fails.
    if (code == 3 && out != nullptr && cbOut == 4) {
        *static_cast<uint32_t*>(out) = 0;
        return 1;
    }
    return code == 2 || code == 6 || code == 7 || code == 1;
}

class PowerNeverOn : public ScannerFixture {
protected:
    void SetUp() override
    {
        // The simulator must not install its own board, because the test supplies a driver in its
        // place.
        simOptions.installBoard = false;
        ScannerFixture::SetUp();
    }
    void TearDown() override
    {
        // Done in TearDown as well as in the test, so that the driver is gone even when an
        // assertion ended the test early.
        OVPlatformSetBoardDriver(nullptr);
        ScannerFixture::TearDown();
    }
};

TEST_F(PowerNeverOn, OpenFailsAfterABoundedPoll)
{
    OVPlatformBoardDriver driver = {nullptr, [](void*) { return 1; }, [](void*) {}, DeadPowerControl};
    OVPlatformSetBoardDriver(&driver);
    auto start = Clock::now();
    EXPECT_EQ(OVScannerOpen(0), -1);
    EXPECT_LT(ElapsedMs(start), 5000.0);
    auto reads = 0;
    for (const Event& e : EventsOfKind(DrainEvents(), OVPLATFORM_EVENT_CONTROL))
        reads += e.arg[0] == 3;
    // More than two reads show that the open kept polling instead of looking once; the upper limit
    // shows that it gave up.
    EXPECT_GT(reads, 2);
    EXPECT_LE(reads, 210);
    EXPECT_EQ(OVScannerClose(0), -1);
    OVPlatformSetBoardDriver(nullptr);  // the built-in board follows what is written
    Open();
}

// ---------------------------------------------------------------- open and close racing with other threads

int DescriptorCount()
{
    // Entries in /proc/self/fd stand for open descriptors. Reading the directory opens one more,
    // which is taken off the result: 13 entries mean 12 descriptors.
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n - 1;  // the directory's own
}

// Threads and descriptors of the process once a first open and close have
// let the runtimes start what they start on first use.
struct Resources {
    int threads = 0;
    int descriptors = 0;
};

// Takes the baseline after a complete open and close, then lets each test end by comparing against
// it. Objects of the test that hold a descriptor, such as a window, must be gone before that
// comparison.
class LifecycleRaces : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        int threadsAtStart = ThreadCount();
        Open();
        ASSERT_EQ(OVScannerClose(0), 1);
        m_before.threads = ThreadCountSettlingAt(threadsAtStart);
        m_before.descriptors = DescriptorCount();
    }

    // No scanner is left, its engine is off, and everything it held is back.
    void ExpectClosedAndNothingLeft()
    {
        // Checks for a scanner before calling close, because close returns 1 with or without one
        // and would hide a scanner left open.
        EXPECT_EQ(OVScannerScanStop(), -1) << "no scanner left";
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_FALSE(sim->PoweredOn());
        EXPECT_EQ(ThreadCountSettlingAt(m_before.threads), m_before.threads) << "every thread of a scanner has ended";
        EXPECT_EQ(DescriptorCount(), m_before.descriptors) << "every descriptor of a scanner is closed";
        Open();  // the process can open again
        EXPECT_EQ(OVScannerClose(0), 1);
    }

    Resources m_before;
};

// What a close from the callback saw.
struct ClosingCallback {
    std::atomic<bool> entered{false};
    std::atomic<int> closeResult{0};
    std::atomic<bool> closeReturned{false};
    // Waits (bounded) before closing until this holds, when set.
    std::function<bool()> closeOnceTrue;
};
ClosingCallback g_closing;

void CloseOnFirstBarcode(int, const OVWCHAR*)
{
    // The exchange lets a single call through, even if another barcode is delivered while the
    // first is still closing.
    if (g_closing.entered.exchange(true))
        return;
    // The result of the wait is not used: after five seconds the close is made anyway, so the
    // callback cannot hang for good.
    if (g_closing.closeOnceTrue)
        WaitUntil(g_closing.closeOnceTrue, 5000);
    g_closing.closeResult = OVScannerClose(0);
    // Stored after closeResult, so whoever has seen this flag reads the finished result.
    g_closing.closeReturned = true;
}

// Call it before the scan is started. The condition is a plain std::function, not an atomic, so it
// must not change while a callback could be reading it.
void ResetClosingCallback(std::function<bool()> closeOnceTrue)
{
    g_closing.entered = false;
    g_closing.closeResult = 0;
    g_closing.closeReturned = false;
    g_closing.closeOnceTrue = std::move(closeOnceTrue);
}

// A complete frame, closed by 0x03, that SendRaw can push at the reader without a trigger or a
// queued barcode.
const std::vector<uint8_t> kBarcodeBytes = {'b', ']', 'A', '0', 'C', 'L', 'O', 'S', 'E', 0x03};

// Outputs for the calls in the table below, whose lambdas can then do without captures. The test
// fills them with known values first, to see whether a call wrote to them.
OVWCHAR g_reply[OVSCANNER_REPLY_CHARS];
int g_number[6];

// An export that another thread has in progress, waiting for its engine,
// when the scanner is closed under it.
struct InFlightCase {
    const char* name;
    bool closeFromCallback;                       // the callback closes, else the application's thread
    std::function<void(ovsim::Simulator*)> hold;  // keeps the engine's answer back
    std::function<int()> call;
    int result;          // what the export returns once the close ended its wait
    double firstWaitMs;  // when its first wait would end without the close: its time-out, or the held reply
    std::string onlyFrame;  // the one frame it sends: nothing more once the close began
};

// Starts an export on a second thread, waits until it is stuck waiting for the engine, and closes
// the scanner under it. The export must return early, write no output and send no further frame.
TEST_F(LifecycleRaces, AnExportInProgressEndsBeforeCloseFreesWhatItUses)
{
    auto silent = [](ovsim::Simulator* s) { s->SetSilent(true); };
    // The two Code 39 chains would go on to five more commands each if they were not stopped, so a
    // single C39SSX frame shows that the close ended the chain and not just one wait.
    const std::vector<InFlightCase> cases = {
        {"a chain of six queries", false, silent,
         [] { return OVScannerGetSetupCode39(&g_number[0], &g_number[1], &g_number[2], &g_number[3], &g_number[4],
                                             &g_number[5]); },
         1, 2000.0, "<SYN>M<CR>C39SSX?.<CR><LF>"},
        {"the scan time-out read-back", false, silent, [] { return OVScannerGetTimeOut(&g_number[0]); }, -1, 2000.0,
         "<SYN>M<CR>AOSMPT?.<CR><LF>"},
        {"command text, closed from the callback", true, silent,
         [] { return OVScannerSetCommandString(u"C39ENA?", g_reply); }, 1, 5000.0, "<SYN>M<CR>C39ENA?.<CR><LF>"},
        {"a chain of six sets, closed from the callback", true, silent,
         [] { return OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48); }, 1, 3000.0, "<SYN>M<CR>C39SSX1.<CR><LF>"},
        // Last: its reply still comes, after the close, 1.5 s after its frame.
        {"command text, reply held 1.5 s", false, [](ovsim::Simulator* s) { s->SetReplyDelayMs(1500); },
         [] { return OVScannerSetCommandString(u"C39ENA?", g_reply); }, 1, 1500.0, "<SYN>M<CR>C39ENA?.<CR><LF>"},
    };
    // Held by pointer so that it can be destroyed before the descriptors are compared at the end.
    auto window = std::make_unique<HostWindow>();
    for (const InFlightCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ResetFaults();
        Open();
        ResetClosingCallback(nullptr);
        if (c.closeFromCallback) {
            ASSERT_EQ(OVScannerSetWindow(window->Handle()), 1);
            ASSERT_EQ(OVScannerScanStart(CloseOnFirstBarcode), 1);
        }
        // The engine is held back only after the open, which would otherwise spend its own
        // initialisation waiting. The log is cleared next, so that the first frame counted is the
        // export's.
        c.hold(sim);
        sim->ClearLog();
        std::u16string unchanged = u"unchanged";
        // Copies nine characters and the terminator, so that the text can be read back as a
        // string.
        std::copy(unchanged.c_str(), unchanged.c_str() + unchanged.size() + 1, g_reply);
        std::fill(std::begin(g_number), std::end(g_number), 77);

        std::atomic<int> result{0};
        std::atomic<double> exportMs{0};
        std::thread caller([&] {
            auto start = Clock::now();
            result = c.call();
            exportMs = ElapsedMs(start);
        });
        // Once its frame has arrived the export is waiting for the reply, so the close below falls
        // into that wait.
        ASSERT_TRUE(sim->WaitForFrames(1, 3000)) << "the export sent its frame";
        if (c.closeFromCallback) {
            sim->SendRaw(kBarcodeBytes);
            caller.join();
            ASSERT_TRUE(WaitUntil([] { return g_closing.closeReturned.load(); }, 5000));
            EXPECT_EQ(g_closing.closeResult.load(), 1);
        } else {
            EXPECT_EQ(OVScannerClose(0), 1);
            caller.join();
        }
        EXPECT_EQ(result.load(), c.result);
        // The limit is the time the first wait would take by itself, for instance 2000 ms for a
        // query, so finishing sooner can only be the close's doing.
        EXPECT_LT(exportMs.load(), c.firstWaitMs) << "the close ended the export's wait for the engine";
        EXPECT_EQ(Narrow(g_reply), "unchanged");
        EXPECT_EQ(g_number[0], 77) << "no reply, no output";
        EXPECT_EQ(SentFrames(), std::vector<std::string>{c.onlyFrame}) << "nothing is sent once the close began";
        EXPECT_EQ(OVScannerSetCommandString(u"C39ENA?", g_reply), -1) << "an export after the close";
        EXPECT_FALSE(sim->PoweredOn());
    }
    window.reset();  // its descriptor is the test's
    // The last case left a reply delay of 1.5 s, which the open in the final check would otherwise
    // run into.
    sim->ResetFaults();
    ExpectClosedAndNothingLeft();
}

TEST_F(LifecycleRaces, OpensAndClosesOfTwoThreadsTakeTurns)
{
    const int kCycles = 8;  // each thread's; every open of the pair replaces the other's scanner
    // Both results must be 1 in any interleaving. A thread may find its scanner already replaced
    // or closed by the other, and close returns 1 with no object as well.
    auto cycles = [] {
        for (int i = 0; i < kCycles; ++i) {
            EXPECT_EQ(OVScannerOpen(0), 1);
            EXPECT_EQ(OVScannerClose(0), 1);
        }
    };
    std::thread first(cycles), second(cycles);
    first.join();
    second.join();
    ExpectClosedAndNothingLeft();
}

TEST_F(LifecycleRaces, TwoOpensAtOnceLeaveOneScannerThatOneCloseCloses)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A starting gate: both threads wait on the same shared future, so their opens begin as
        // nearly together as possible.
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
        EXPECT_EQ(opened.load(), 2) << "the second open replaced the first one's scanner";
        EXPECT_EQ(OVScannerScanStop(), 1) << "a scanner is open";
        EXPECT_EQ(OVScannerClose(0), 1);
        // If the first open's scanner had been left beside the second, one close could not have
        // brought this to -1.
        EXPECT_EQ(OVScannerScanStop(), -1) << "the one close closed it";
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_FALSE(sim->PoweredOn());
    }
    ExpectClosedAndNothingLeft();
}

// A close from the callback while another thread's close or open is taking
// that callback's scanner out: neither waits for the other.
struct CallbackBesideLifecycleCase {
    const char* name;
    std::function<int()> call;
    int scanStopAfter;  // a scanner is left (1: the open's new one) or not (-1)
};

// Lets the callback's close overlap a close or an open made by another thread. That thread waits
// for the reader, whose callback is itself closing, so a callback that waited in turn would lock
// both up.
TEST_F(LifecycleRaces, CloseFromTheCallbackWhileAnotherThreadClosesItsScanner)
{
    const std::vector<CallbackBesideLifecycleCase> cases = {
        {"close", [] { return OVScannerClose(0); }, -1},
        {"open", [] { return OVScannerOpen(0); }, 1},
    };
    auto window = std::make_unique<HostWindow>();
    for (const CallbackBesideLifecycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        ASSERT_EQ(OVScannerSetWindow(window->Handle()), 1);
        // The callback closes once the other thread's call has begun to take
        // its scanner out (the exports see none).
        ResetClosingCallback([] { return OVScannerScanStop() == -1; });
        ASSERT_EQ(OVScannerScanStart(CloseOnFirstBarcode), 1);
        sim->SendRaw(kBarcodeBytes);
        // The other call starts only once the callback is running, which guarantees the overlap.
        ASSERT_TRUE(WaitUntil([] { return g_closing.entered.load(); }, 3000));

        std::atomic<int> result{0};
        std::atomic<bool> callbackFirst{false};
        std::thread other([&] {
            result = c.call();
            // Read on the same thread directly after its call returned, so true means that the
            // callback's close had finished by then.
            callbackFirst = g_closing.closeReturned.load();
        });
        other.join();
        EXPECT_EQ(result.load(), 1);
        EXPECT_TRUE(callbackFirst.load()) << "the callback's close returned without waiting for the other call";
        ASSERT_TRUE(WaitUntil([] { return g_closing.closeReturned.load(); }, 5000));
        EXPECT_EQ(g_closing.closeResult.load(), 1);
        // After an open the new scanner must still answer 1: the callback's close applies to the
        // scanner it was called for, not to whichever one is current.
        EXPECT_EQ(OVScannerScanStop(), c.scanStopAfter) << "the callback's close left another scanner alone";
        EXPECT_EQ(OVScannerClose(0), 1);
    }
    window.reset();  // its descriptor is the test's
    ExpectClosedAndNothingLeft();
}

// Closes the scanner while its open is still waiting for a silent engine, and expects the open to
// stop early but still return 1.
TEST_F(LifecycleRaces, CloseDuringTheOpensEngineInitialisationEndsIt)
{
    struct Closer {
        const char* name;
        bool fromCallback;  // the scan's callback closes, else another application thread
    };
    for (const Closer& closer : {Closer{"the callback", true}, Closer{"another thread", false}}) {
        SCOPED_TRACE(closer.name);
        // An engine that answers nothing: the open's initialisation would wait
        // 10 probes and 7 commands out (about 24 s).
        sim->SetSilent(true);
        std::atomic<int> openResult{0};
        std::thread opener([&] { openResult = OVScannerOpen(0); });
        auto window = std::make_unique<HostWindow>();
        // Success here is also the signal to go on, because it shows that the scanner exists while
        // the opener thread is still inside its call.
        ASSERT_TRUE(WaitUntil([&] { return OVScannerSetWindow(window->Handle()) == 1; }, 5000))
            << "the open's scanner is usable while it initialises the engine";
        auto closeBegan = Clock::now();
        int closeResult = 0;
        if (closer.fromCallback) {
            ResetClosingCallback(nullptr);
            // The scan is started and its barcode delivered during the initialisation, so the
            // reader must already be at work before the open returns.
            ASSERT_EQ(OVScannerScanStart(CloseOnFirstBarcode), 1);
            sim->SendRaw(kBarcodeBytes);
            ASSERT_TRUE(WaitUntil([] { return g_closing.closeReturned.load(); }, 10000));
            closeResult = g_closing.closeResult.load();
        } else {
            closeResult = OVScannerClose(0);
        }
        opener.join();
        // Ten seconds is far below the 24 or so that the full initialisation would take, so
        // passing means it was cut short.
        EXPECT_LT(ElapsedMs(closeBegan), 10000.0) << "the initialisation gave up once the close was called";
        EXPECT_EQ(openResult.load(), 1);
        EXPECT_EQ(closeResult, 1);
        EXPECT_EQ(OVScannerScanStop(), -1) << "the close came after the open and closed its scanner";
        window.reset();  // its descriptor is the test's
        // The engine answers again from here, which the next round and the open in the final check
        // rely on.
        sim->ResetFaults();
    }
    ExpectClosedAndNothingLeft();
}

}  // namespace
