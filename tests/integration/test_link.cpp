// Frames, transactions and the reader, through the exports, against the
// simulated engine on a pseudo-terminal.
#include "ScannerFixture.h"

#include <atomic>
#include <mutex>
#include <chrono>
#include <sys/resource.h>
#include <thread>

using namespace ovtest;

namespace {

// Measures what the scanner exports put on the line and what they hand back. A test first prepares
// the engine (a stored value, a reply text or status, a delay, silence or raw bytes), then calls
// an export and compares the frames the engine logged and the caller's variables with what it
// expects. Several exports return 1 even when no answer came, so result variables start with a
// marker such as -1 or "untouched" that shows whether anything was written. Lower time bounds
// prove that a wait ran its course, upper ones that it was cut short. The engine's values and
// frame log last from call to call within a test.
double CpuMs()
{
    rusage usage;
    // RUSAGE_SELF adds up all threads of the process, so work done by a background reader is
    // counted as well as the test's own thread.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Adds nothing to the base fixture; the tests call no OVScannerOpen themselves and rely on the
// scanner being open already.
class Link : public OpenScannerFixture {};

TEST_F(Link, SetCommandSendsTheFrameOfEachKind)
{
    struct Case {
        int settingId;
        std::string frame;
    };
    // Ids 5, 0, 186 and -7 stand for no command text, yet they are neither refused nor skipped: a
    // frame with an empty command goes out and the call still returns 1.
    const std::vector<Case> cases = {
        {9, "<SYN>M<CR>SHOTGN.<CR><LF>"},
        {26, "<SYN>M<CR>MNUSAV.<CR><LF>"},
        {80, "<SYN>M<CR>C11CK2.<CR><LF>"},
        {20, "<SYN>M<CR>REVINF.<CR><LF>"},
        {5, "<SYN>M<CR>.<CR><LF>"},
        {0, "<SYN>M<CR>.<CR><LF>"},
        {186, "<SYN>M<CR>.<CR><LF>"},
        {-7, "<SYN>M<CR>.<CR><LF>"},
    };
    for (const Case& c : cases) {
        // The log is compared as a whole list, so it must hold this case's frame alone.
        sim->ClearLog();
        EXPECT_EQ(OVScannerSetCommand(c.settingId), 1) << c.settingId;
        EXPECT_EQ(SentFrames(), std::vector<std::string>{c.frame}) << c.settingId;
    }
}

TEST_F(Link, TriggerFramesStillWaitForAReply)
{
    // These two ids send bare trigger frames without the menu prefix and the closing dot. The
    // engine answers neither, so the call sits out its wait of at least 3000 ms and still returns
    // 1.
    for (int id : {17, 18}) {
        sim->ClearLog();
        auto start = Clock::now();
        EXPECT_EQ(OVScannerSetCommand(id), 1);
        EXPECT_GE(ElapsedMs(start), 3000.0);
        EXPECT_EQ(SentFrames(), std::vector<std::string>{id == 17 ? "<SYN>T<CR>" : "<SYN>U<CR>"});
    }
}

TEST_F(Link, SetDefaultSendsTheFactoryDefaultCommandAlone)
{
    // A value other than the default is stored first, so that reading "0" afterwards proves the
    // engine carried out the reset.
    sim->SetValue("SHOTGN", "1");
    EXPECT_EQ(OVScannerSetDefault(), 1);
    EXPECT_EQ(SentFrames(), std::vector<std::string>{"<SYN>M<CR>DEFALT.<CR><LF>"});
    EXPECT_EQ(sim->Value("SHOTGN"), "0");
    // Id 185 leads to the same frame as OVScannerSetDefault; the log was not cleared, so only its
    // last entry is looked at.
    EXPECT_EQ(OVScannerSetCommand(185), 1);
    EXPECT_EQ(SentFrames().back(), "<SYN>M<CR>DEFALT.<CR><LF>");
}

TEST_F(Link, CommandStringPassesTheWholeReplyBack)
{
    OVWCHAR reply[OVSCANNER_REPLY_CHARS] = {};
    EXPECT_EQ(OVScannerSetCommandString(u"SHOTGN1", reply), 1);
    EXPECT_EQ(Narrow(reply), "SHOTGN1");
    EXPECT_EQ(OVScannerSetCommandString(u"SHOTGN?", reply), 1);
    EXPECT_EQ(Narrow(reply), "SHOTGN1");
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{"<SYN>M<CR>SHOTGN1.<CR><LF>", "<SYN>M<CR>SHOTGN?.<CR><LF>"}));
    // A null reply buffer is allowed: the frame is still sent and the call returns 1.
    EXPECT_EQ(OVScannerSetCommandString(u"", nullptr), 1);
    EXPECT_EQ(SentFrames().back(), "<SYN>M<CR>.<CR><LF>");
}

TEST_F(Link, ANullCommandTextIsTheEmptyOneAsInTheSetupExports)
{
    OVWCHAR empty[OVSCANNER_REPLY_CHARS] = u"untouched";
    OVWCHAR null[OVSCANNER_REPLY_CHARS] = u"untouched";
    EXPECT_EQ(OVScannerSetCommandString(u"", empty), 1);
    EXPECT_EQ(OVScannerSetCommandString(nullptr, null), 1);
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{"<SYN>M<CR>.<CR><LF>", "<SYN>M<CR>.<CR><LF>"}));
    EXPECT_EQ(Narrow(null), Narrow(empty)) << "the same frame gets the same answer";
}

// Text that leads with no command of the table, and the version query, expect
// no echo: their answer is the engine's first reply, whatever it begins with,
// even another command's name.
TEST_F(Link, ATransactionThatExpectsNoEchoTakesTheFirstReplyWhateverItBeginsWith)
{
    sim->SetVersionText("PAP232 firmware 2.0");
    const struct {
        const char16_t* command;
        const char* reply;  // what the engine answers that text with; nullptr: its version text
    } cases[] = {
        {u"C39?", "C39ENA1"},
        {u"shotgn?", "SHOTGN0"},
        {u"XYZ", "PAP232"},
        {u"REVINF", nullptr},
    };
    // "C39?" is too short to lead with a six-letter command and "shotgn?" differs in case, so
    // neither counts as one. REVINF does have an id, but its answer is the version text and not an
    // echo of its name.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.command));
        if (c.reply != nullptr)
            sim->SetCommandReply(Narrow(c.command), std::string(c.reply));
        OVWCHAR reply[OVSCANNER_REPLY_CHARS] = u"untouched";
        auto start = Clock::now();
        EXPECT_EQ(OVScannerSetCommandString(c.command, reply), 1);
        EXPECT_EQ(Narrow(reply), c.reply != nullptr ? c.reply : "PAP232 firmware 2.0");
        EXPECT_LT(ElapsedMs(start), 4000.0) << "answered, not timed out (5 s)";
    }

    OVWCHAR version[OVSCANNER_REPLY_CHARS] = u"untouched";
    EXPECT_EQ(OVScannerGetVersion(version), 1);
    EXPECT_EQ(Narrow(version), "PAP232 firmware 2.0");
}

// Text that leads with a command's six letters still expects its echo: the
// echo of another command is an earlier transaction's late answer.
TEST_F(Link, CommandTextThatLeadsWithACommandDropsAnotherCommandsEcho)
{
    sim->SetCommandReply("C39ENA", std::string("AOSMPT3000"));
    OVWCHAR reply[OVSCANNER_REPLY_CHARS] = u"untouched";
    // The engine answers with AOSMPT3000, which does not echo C39ENA, so it is dropped. The call
    // returns 1 as it does without a reply; only the untouched buffer tells the difference.
    EXPECT_EQ(OVScannerSetCommandString(u"C39ENA?", reply), 1);
    EXPECT_EQ(Narrow(reply), "untouched");
    sim->SetCommandReply("C39ENA", std::string("C39ENA1"));
    EXPECT_EQ(OVScannerSetCommandString(u"C39ENA?", reply), 1);
    EXPECT_EQ(Narrow(reply), "C39ENA1");
}

TEST_F(Link, CommandStringWithoutReplyLeavesTheReplyAlone)
{
    sim->SetSilent(true);
    OVWCHAR reply[OVSCANNER_REPLY_CHARS] = u"untouched";
    auto start = Clock::now();
    EXPECT_EQ(OVScannerSetCommandString(u"SHOTGN?", reply), 1);
    // The wait for a command string is at least 5000 ms, longer than the 3000 ms of the trigger
    // frames.
    EXPECT_GE(ElapsedMs(start), 5000.0);
    EXPECT_EQ(Narrow(reply), "untouched");
}

TEST_F(Link, CommandTextLongerThan255CharactersIsNotSent)
{
    std::u16string longest(255, u'A');
    OVWCHAR reply[OVSCANNER_REPLY_CHARS] = u"untouched";
    EXPECT_EQ(OVScannerSetCommandString(longest.c_str(), reply), 1);
    ASSERT_EQ(sim->ReceivedFrames().size(), 1u);
    // SYN, M and CR lead the text, and a dot, CR and LF follow it: 3 + 255 + 3 = 261 bytes.
    EXPECT_EQ(sim->ReceivedFrames()[0].size(), 3u + 255u + 3u);
    sim->ClearLog();
    std::u16string tooLong(256, u'A');
    auto start = Clock::now();
    // Too long a text also returns 1, so the return value does not tell that nothing was sent; the
    // empty log does.
    EXPECT_EQ(OVScannerSetCommandString(tooLong.c_str(), reply), 1);
    EXPECT_LT(ElapsedMs(start), 1000.0) << "refused at once";
    EXPECT_TRUE(sim->ReceivedFrames().empty());
}

TEST_F(Link, NakAndEnqCountAsAnswers)
{
    // 0x15 is NAK and 0x05 is ENQ. Either one ends the transaction with 1, for a setter and a
    // getter alike; only silence gives -1.
    for (uint8_t status : {0x15, 0x05}) {
        sim->SetReplyStatus(status);
        EXPECT_EQ(OVScannerSetTimeOut(3000), 1) << int(status);
        int ms = -1;
        EXPECT_EQ(OVScannerGetTimeOut(&ms), 1) << int(status);
    }
    sim->SetSilent(true);
    EXPECT_EQ(OVScannerSetTimeOut(3000), -1);
}

TEST_F(Link, RepliesSplitOverSeveralReadsAreReassembled)
{
    sim->SetSplitWrites(4, 30);
    sim->SetValue("SHOTGN", "1");
    int on = -1;
    EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
    EXPECT_EQ(on, 1);
}

// Guards g_seen, which the barcode callback fills and the test reads.
std::mutex g_seenLock;
std::vector<std::pair<int, std::string>> g_seen;

void RecordBarcode(int symbology, const OVWCHAR* text)
{
    std::lock_guard<std::mutex> lock(g_seenLock);
    g_seen.emplace_back(symbology, Narrow(text));
}

TEST_F(Link, EveryFrameOfOneReadIsHandedOver)
{
    void* window = OVPlatformCreateWindow(u"TestWindow");
    ASSERT_EQ(OVScannerSetWindow(window), 1);
    // With a callback set, the barcodes go to it and not to the window, so the first window
    // message is the no-read. As that frame is the last of the write, its arrival also means both
    // barcodes have been recorded.
    ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);
    // A stray reply, two barcodes and a no-read, all in one write.
    sim->SendRaw(Bytes("SHOTGN0\x06.b]A0FIRST\x03" "j]C0SECOND\x03\x9c]A0NR\x03"));
    Message m;
    ASSERT_TRUE(WaitMessage(window, &m, 3000));
    EXPECT_EQ(m.msg, unsigned(WM_SCAN_NOREAD));
    std::lock_guard<std::mutex> lock(g_seenLock);
    // The leading byte of a frame picks the symbology: b gives 12 and j gives 9. The code
    // identifier after it (]A0, ]C0) is cut off the text.
    EXPECT_EQ(g_seen, (std::vector<std::pair<int, std::string>>{{12, "FIRST"}, {9, "SECOND"}}));
    OVPlatformDestroyWindow(window);
}

TEST_F(Link, TheReaderRecoversFromGarbageAndUnterminatedFloods)
{
    // Neither block holds a terminator, so 3072 bytes pile up without completing a frame. The
    // query that follows must still find its reply.
    sim->SendRaw(std::vector<uint8_t>(1024, 'x'));
    sim->SendRaw(std::vector<uint8_t>(2048, 'y'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim->SetValue("SHOTGN", "1");
    int on = -1;
    EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
    EXPECT_EQ(on, 1);
    // Garbage that happens to end in a status byte is a (bad) reply of its own;
    // the transaction after it gets its own reply.
    sim->SendRaw(Bytes("\x01\x02garbage\x15"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    on = -1;
    EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
    EXPECT_EQ(on, 1);
}

TEST_F(Link, TransactionsOfTwoThreadsEachGetTheirOwnReply)
{
    sim->SetValue("C39ENA", "1");
    sim->SetValue("SHOTGN", "0");
    std::atomic<int> wrong{0};
    auto enableReader = [&] {
        for (int i = 0; i < 8; ++i) {
            int on = -1;
            OVScannerGetSymboleEnable(12, &on);
            // A query without an answer leaves -1, which counts as wrong too: here every one of
            // the 16 queries must be answered.
            wrong += on != 1;
        }
    };
    auto multiScanReader = [&] {
        for (int i = 0; i < 8; ++i) {
            int on = -1;
            OVScannerGetMultiScan(&on);
            wrong += on != 0;
        }
    };
    std::thread a(enableReader), b(multiScanReader);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Link, ALateReplyFromASlowEngineCompletesNoOtherTransaction)
{
    sim->SetValue("C39ENA", "1");
    sim->SetValue("AOSMPT", "4321");
    // Each answer comes after its query gave up, while the next one waits.
    sim->SetReplyDelayMs(2600);
    int on = -1;
    EXPECT_EQ(OVScannerGetSymboleEnable(12, &on), 1);
    EXPECT_EQ(on, -1) << "no answer in time";
    int ms = -1;
    int result = OVScannerGetTimeOut(&ms);
    // Both outcomes are right, giving up or getting the true value. What must not happen is
    // success with a number taken from the late C39ENA answer.
    EXPECT_TRUE(result == -1 || ms == 4321) << "GetTimeOut answered " << ms << " (" << result << ")";
    // Once the late answers have come and gone, every read-back is its own again.
    sim->SetReplyDelayMs(0);
    // Longer than the 2600 ms delay, so answers still on their way arrive while no transaction is
    // waiting for them.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(OVScannerGetTimeOut(&ms), 1);
    EXPECT_EQ(ms, 4321);
    EXPECT_EQ(OVScannerGetSymboleEnable(12, &on), 1);
    EXPECT_EQ(on, 1);
}

TEST_F(Link, UnderABacklogOfBarcodesEveryReadBackIsItsOwn)
{
    void* window = OVPlatformCreateWindow(u"TestWindow");
    ASSERT_EQ(OVScannerSetWindow(window), 1);
    sim->SetValue("C39ENA", "1");
    sim->SetValue("AOSMPT", "4321");
    // Barcodes faster than they are delivered: the replies queue up behind them.
    std::string flood;
    for (int i = 0; i < 600; ++i)
        flood += "b]A0BACKLOG-" + std::to_string(i) + "\x03";
    std::atomic<bool> flooding{true};
    std::thread feeder([&] {
        // The flag is looked at only between rounds, so the join below may last for the rest of a
        // 1500 ms sleep. At most 3 x 600 = 1800 barcodes are sent.
        for (int round = 0; round < 3 && flooding; ++round) {
            sim->SendRaw(Bytes(flood));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
    });
    std::atomic<int> wrong{0}, answered{0};
    auto timeOutReader = [&] {
        for (int i = 0; i < 6; ++i) {
            int ms = -1;
            if (OVScannerGetTimeOut(&ms) == 1) {
                ++answered;
                wrong += ms != 4321;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the other thread's turn
        }
    };
    auto enableReader = [&] {
        for (int i = 0; i < 6; ++i) {
            int on = -1;
            OVScannerGetSymboleEnable(12, &on);
            // The return value cannot be used here, since this getter returns 1 without an answer
            // too; a changed variable is the sign. Unanswered queries are tolerated under the
            // backlog, wrong values are not.
            answered += on != -1;
            wrong += on != -1 && on != 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    std::thread a(timeOutReader), b(enableReader);
    a.join();
    b.join();
    flooding = false;
    feeder.join();
    EXPECT_EQ(wrong.load(), 0) << answered.load() << " read-backs answered";
    // Barcodes may still be queued, so the scanner lets go of the window before it is destroyed.
    OVScannerSetWindow(nullptr);
    OVPlatformDestroyWindow(window);
}

TEST_F(Link, AnIdleScannerUsesNoProcessor)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double before = CpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Less than 100 ms of processor time in a second of sleep, under a tenth of one core; a
    // polling loop without a pause would use close to 1000 ms.
    EXPECT_LT(CpuMs() - before, 100.0);
}

TEST_F(Link, AHungUpLineDoesNotTurnTheReaderIntoABusyLoop)
{
    // Reads on a hung-up terminal return at once instead of blocking, so a reader that simply
    // tried again would spin.
    sim->HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double before = CpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(CpuMs() - before, 150.0);
    // Closing must still succeed when the line is already gone.
    EXPECT_EQ(OVScannerClose(0), 1);
}

}  // namespace
