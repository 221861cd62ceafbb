// ovscan-sim seen from a serial terminal of our own: the path it prints, its
// answers, its barcodes and each fault flag.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "LineBytes.h"
#include "TempDir.h"
#include "ToolRunner.h"

namespace {

using ovtest::Clock;
using ovtest::PtyClient;
using ovtest::RunTool;
using ovtest::SimProcess;
using ovtest::ToolResult;

using ovsupport::kAck;
using ovsupport::kEnq;
using ovsupport::kEtx;
using ovsupport::kNak;
// The bytes that end a reply. ReadUntil stops at whichever comes first and returns it as the last
// byte, so back() of a reply is its status.
const std::vector<uint8_t> kStatus = {kAck, kNak, kEnq};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Wraps text in a menu frame, which adds six bytes: SYN, M and CR before it, '.', CR and LF after
// it. "C39ENA?" is 7 characters and goes out as 13 bytes; the timing test near the end counts on
// this.
std::vector<uint8_t> Menu(const std::string& text)
{
    return Bytes("\x16M\r" + text + ".\r\n");
}

const std::vector<uint8_t> kTriggerOn = {ovsupport::kSyn, 'T', ovsupport::kCr};

// Gives a test a fresh folder, one simulator and one terminal client on its line. Tests that need
// several runs or other arguments make their own SimProcess and PtyClient locals and use just the
// folder. TearDown runs before the members are destroyed, so a simulator the test did not stop can
// outlive the folder.
class OvscanSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = ovsupport::MakeTempDir("ovscan-sim-test");
        ASSERT_FALSE(m_tmp.empty());
    }
    void TearDown() override { ovsupport::RemoveTempDir(m_tmp); }

    // Starts the simulator and connects to it.
    void Start(const std::vector<std::string>& args)
    {
        // The order matters: Pty() gives the path that the started simulator printed, and the
        // client opens that path.
        ASSERT_TRUE(m_sim.Start(args)) << "ovscan-sim did not start";
        ASSERT_TRUE(m_line.Open(m_sim.Pty())) << m_sim.Pty();
    }

    // Sends one menu frame and returns the reply up to and including its status byte, or nothing
    // when the time runs out. The '.' that follows the status is left on the line, so a test that
    // compares the next reply whole must read it first, or that reply begins with '.'.
    std::vector<uint8_t> Ask(const std::string& text, int timeoutMs = 3000)
    {
        EXPECT_TRUE(m_line.Write(Menu(text)));
        return m_line.ReadUntil(kStatus, timeoutMs);
    }

    // Pulls the trigger and returns one barcode frame, ETX included. An empty result means that no
    // barcode came in the time given.
    std::vector<uint8_t> Scan(int timeoutMs = 3000)
    {
        EXPECT_TRUE(m_line.Write(kTriggerOn));
        return m_line.ReadUntil({kEtx}, timeoutMs);
    }

    std::string m_tmp;
    SimProcess m_sim;
    PtyClient m_line;
};

TEST_F(OvscanSim, PrintsItsPathAndAHintThenAnswersLikeTheEngine)
{
    Start({});
    // A pseudo-terminal's path is a character device, which tells it from a plain file or a
    // folder.
    struct stat info;
    ASSERT_EQ(stat(m_sim.Pty().c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    std::string hint;
    ASSERT_TRUE(m_sim.Child().ReadLine(&hint, 5000));
    EXPECT_NE(hint.find("ovscan --port " + m_sim.Pty()), std::string::npos) << hint;
    EXPECT_NE(hint.find("OVSCANNER_DEVICES="), std::string::npos) << hint;

    // Query, set, query: the first answer shows the starting value 1, the last shows that the 0
    // was stored. These are the three frames counted at the end, and as nothing pulled the trigger
    // the barcode count is 0.
    EXPECT_EQ(Ask("C39ENA?"), Bytes("C39ENA1\x06"));
    EXPECT_EQ(m_line.ReadUntil({'.'}, 1000), Bytes("."));  // the engine's '.' after the status
    EXPECT_EQ(Ask("C39ENA0"), Bytes("C39ENA0\x06"));
    m_line.ReadUntil({'.'}, 1000);
    EXPECT_EQ(Ask("C39ENA?"), Bytes("C39ENA0\x06"));

    ToolResult r = m_sim.Stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("3 frames received, 0 barcodes sent"), std::string::npos) << r.err;
}

TEST_F(OvscanSim, TriggerFramesScanTheQueuedBarcodesInOrder)
{
    const std::string file = m_tmp + "/codes.txt";
    // Holds what the reader of the list has to cope with: a remark, an empty line, leading spaces,
    // a CR before the newline and a symbology name with a space. Two barcodes must come out of it,
    // after the one given by --barcode.
    std::ofstream(file) << "# from a file\n\n  20:4006381333931\r\ncode 39:HELLO\n";
    Start({"--initialised", "--barcode", "code128:OV\\x1D42", "--barcodes", file});
    // The simulator turns the typed \x1D into one byte. The literal is split here because C++
    // would otherwise take 42 as more digits of the escape.
    EXPECT_EQ(Scan(), Bytes("j]C0OV\x1D" "42\x03"));
    EXPECT_EQ(Scan(), Bytes("d]E04006381333931\x03"));
    EXPECT_EQ(Scan(), Bytes("b]A0HELLO\x03"));
    EXPECT_TRUE(Scan(300).empty());  // the queue is empty
}

TEST_F(OvscanSim, RepeatStartsTheListAgain)
{
    // Five scans of a list of two: the third and the fifth must begin it again.
    Start({"--initialised", "--repeat", "--barcode", "9:ONE", "--barcode", "9:TWO"});
    for (const char* expected : {"ONE", "TWO", "ONE", "TWO", "ONE"}) {
        std::vector<uint8_t> scanned = Scan();
        EXPECT_EQ(scanned, Bytes(std::string("j]C0") + expected + "\x03"));
        // The list is topped up between two checks of a tenth of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

TEST_F(OvscanSim, ScanEverySendsWithoutATrigger)
{
    Start({"--initialised", "--scan-every", "50", "--barcode", "9:A1", "--barcode", "9:B2"});
    // With no stop byte the read lasts the whole 1500 ms, some thirty periods of 50 ms. It would
    // therefore also catch a barcode sent twice or a third frame.
    std::vector<uint8_t> got = m_line.ReadUntil({}, 1500);
    EXPECT_EQ(got, Bytes("j]C0A1\x03j]C0B2\x03"));
}

// A period with nothing to send says so rather than passing in silence.
TEST_F(OvscanSim, ScanEveryWithNothingToSendSaysSo)
{
    struct Case {
        std::vector<std::string> args;
        std::string sent;  // what the line carries
        std::string err;   // what standard error says
    };
    // The first case never has a barcode; the second runs out after one. Each has its own message,
    // and the line must carry just what was queued.
    const Case cases[] = {
        {{"--scan-every", "50"}, "", "--scan-every 50 has no barcode to send: queue some with --barcode"},
        {{"--scan-every", "50", "--barcode", "9:A1"}, "j]C0A1\x03", "the last queued barcode is sent"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--initialised"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim;
        ASSERT_TRUE(sim.Start(args));
        PtyClient line;
        ASSERT_TRUE(line.Open(sim.Pty()));
        EXPECT_EQ(line.ReadUntil({}, 600), Bytes(c.sent)) << c.err;
        ToolResult r = sim.Stop();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A list that starts again never runs out.
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--initialised", "--scan-every", "50", "--barcode", "9:A1", "--repeat"}));
    PtyClient line;
    ASSERT_TRUE(line.Open(sim.Pty()));
    // About six periods with one barcode: without --repeat the list would have run out and the
    // message would be there.
    line.ReadUntil({}, 300);
    EXPECT_EQ(sim.Stop().err.find("--scan-every"), std::string::npos);
}

TEST_F(OvscanSim, VersionTextIsTheReplyToRevinf)
{
    Start({"--version-text", "Bench engine 3"});
    // The text stands alone before the status; the command is not echoed as it is for C39ENA.
    EXPECT_EQ(Ask("REVINF"), Bytes("Bench engine 3\x06"));
}

// ------------------------------------------------------------------ faults

TEST_F(OvscanSim, SilentReadsFramesAndAnswersNothing)
{
    Start({"--silent"});
    EXPECT_TRUE(Ask("C39ENA?", 500).empty());
    // The count shows that the frame was read, so the silence is not a frame that got lost.
    EXPECT_NE(m_sim.Stop().err.find("1 frames received"), std::string::npos);
}

TEST_F(OvscanSim, StatusFlagsChangeTheStatusByte)
{
    struct Case {
        const char* flag;
        uint8_t status;
    };
    // Each flag needs a simulator of its own. Only the last byte is compared, so what comes before
    // the status is left open.
    for (Case c : {Case{"--nak", kNak}, Case{"--enq", kEnq}}) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start({c.flag}));
        PtyClient line;
        ASSERT_TRUE(line.Open(sim.Pty()));
        line.Write(Menu("C39ENA?"));
        std::vector<uint8_t> reply = line.ReadUntil(kStatus, 3000);
        ASSERT_FALSE(reply.empty()) << c.flag;
        EXPECT_EQ(reply.back(), c.status) << c.flag;
    }
}

TEST_F(OvscanSim, NoDotSendsNothingAfterTheStatus)
{
    Start({"--no-dot"});
    EXPECT_EQ(Ask("C39ENA?"), Bytes("C39ENA1\x06"));
    // Reads without a stop byte, so that anything at all after the status would show.
    EXPECT_TRUE(m_line.ReadUntil({}, 300).empty());
}

TEST_F(OvscanSim, DelayHoldsEachReplyBack)
{
    Start({"--delay", "300"});
    auto start = Clock::now();
    EXPECT_EQ(Ask("C39ENA?"), Bytes("C39ENA1\x06"));
    // The clock starts before the query is written; the bound is 20 ms under the 300 asked for.
    EXPECT_GE(ovtest::SecondsSince(start), 0.28);
}

TEST_F(OvscanSim, SplitSpreadsAReplyOverPausedWrites)
{
    // Three pieces with 100 ms between them: the 11 bytes of the reply need two pauses, 200 ms,
    // against a bound of 180. Pieces may be read together, so two reads are enough.
    Start({"--split", "3:100"});
    m_line.Write(Menu("AOSMPT?"));
    auto start = Clock::now();
    int reads = 0;
    EXPECT_EQ(m_line.ReadUntil(kStatus, 3000, &reads), Bytes("AOSMPT3000\x06"));
    EXPECT_GE(ovtest::SecondsSince(start), 0.18);  // two pauses
    EXPECT_GE(reads, 2);
}

TEST_F(OvscanSim, PaceSendsAtLineSpeed)
{
    Start({"--pace", "--version-text", std::string(40, 'V')});
    m_line.Write(Menu("REVINF"));
    auto start = Clock::now();
    std::vector<uint8_t> reply = m_line.ReadUntil(kStatus, 3000);
    // The 40 characters of the version text and the status byte. At 9600 baud a byte is 10 bits,
    // 1.04 ms, so the 40 after the first take about 42 ms.
    EXPECT_EQ(reply.size(), 41u);
    EXPECT_GE(ovtest::SecondsSince(start), 0.035);  // 41 bytes at 1.04 ms each, less the first
}

// ------------------------------------------------------------------ output

TEST_F(OvscanSim, TraceIsWrittenAtExit)
{
    const std::string trace = m_tmp + "/session.vcd";
    Start({"--trace", trace});
    EXPECT_FALSE(Ask("C39ENA?").empty());
    // The trace is written as the simulator ends, so it must be stopped before the file is read.
    ASSERT_EQ(m_sim.Stop().exitCode, 0);
    std::ifstream file(trace);
    std::stringstream text;
    text << file.rdbuf();
    const std::string vcd = text.str();
    // rfind from position 0 can match only at the start, so this asks whether the file begins with
    // $date.
    EXPECT_EQ(vcd.rfind("$date", 0), 0u);
    EXPECT_NE(vcd.find("$timescale 1 us $end"), std::string::npos);
    EXPECT_NE(vcd.find("$enddefinitions $end"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 ( tx_to_engine [7] $end"), std::string::npos);
    EXPECT_EQ(vcd.find("$var wire 8"), std::string::npos);  // no vectors: PulseView takes wires only
    // A change to 0 of the wire whose identifier is &. The newlines on both sides make it a whole
    // line, not part of a longer value or name.
    EXPECT_NE(vcd.find("\n0&\n"), std::string::npos);  // a start bit on txd: the query
    EXPECT_NE(vcd.find("\n0'\n"), std::string::npos);  // and on rxd: the reply
}

TEST_F(OvscanSim, LinkNamesThePseudoTerminalWhileItRuns)
{
    const std::string link = m_tmp + "/engine";
    Start({"--link", link});
    std::string hint;
    ASSERT_TRUE(m_sim.Child().ReadLine(&hint, 5000));
    EXPECT_NE(hint.find("ovscan --port " + link), std::string::npos) << hint;
    // The link leads to the same terminal whose path was printed; the hint offers the link
    // instead.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), m_sim.Pty());
    PtyClient byLink;
    ASSERT_TRUE(byLink.Open(link));
    byLink.Write(Menu("C39ENA?"));
    EXPECT_EQ(byLink.ReadUntil(kStatus, 3000), Bytes("C39ENA1\x06"));
    m_sim.Stop();
    // symlink_status looks at the link itself. A plain exists() would follow it and report false
    // for a link left behind whose terminal is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(OvscanSim, LinkDoesNotReplaceAFile)
{
    const std::string path = m_tmp + "/taken";
    std::ofstream(path) << "keep me";
    // Run to its end rather than through Start, as the simulator must refuse before it serves a
    // terminal.
    ToolResult r = RunTool(OVSCAN_SIM_PATH, {"--link", path}, {}, 10000);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("not a symbolic link"), std::string::npos) << r.err;
    std::ifstream file(path);
    std::string kept;
    std::getline(file, kept);
    EXPECT_EQ(kept, "keep me");
}

TEST_F(OvscanSim, BadArgumentsExitWithTheReasonAndTheLimits)
{
    const std::string file = m_tmp + "/bad.txt";
    std::ofstream(file) << "9:GOOD\nnot a barcode\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 1 is for a wrong argument or a malformed barcode, 2 for a barcode list that cannot
    // be read, 5 for a trace or link that cannot be made.
    const std::vector<Case> cases = {
        {{"--barcode", "nosuch:123"}, 1, "no symbology \"nosuch\" in the table; it has "},
        {{"--barcode", "999:123"}, 1, "no symbology \"999\""},
        {{"--barcode", "9"}, 1, "expected SYM:DATA"},
        {{"--barcode", "9:bad\\x4"}, 1, "broken escape"},
        {{"--barcodes", file}, 1, file + ":2: expected SYM:DATA"},
        {{"--split", "3"}, 1, "PIECES from 1 to 1024 and MS from 0 to 60000"},
        {{"--scan-every", "0"}, 1, "from 1 to 3600000"},
        {{"--delay", "600001"}, 1, "from 0 to 600000"},
        {{"--delay"}, 1, "--delay needs a value"},
        {{"--fast"}, 1, "unknown option --fast"},
        {{"--barcodes", m_tmp + "/missing.txt"}, 2, "cannot read"},
        {{"--barcodes", m_tmp}, 2, "is a directory, not a file"},
        {{"--trace", m_tmp + "/no/such/dir/t.vcd"}, 5, "the folder " + m_tmp + "/no/such/dir does not exist"},
        {{"--trace", m_tmp}, 5, "is a directory, not a file"},
        {{"--link", m_tmp + "/no/such/dir/engine"}, 5, "does not exist"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool(OVSCAN_SIM_PATH, c.args, {}, 10000);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one error: " << r.err;
        // A started simulator prints its path first, so empty output shows that it stopped before
        // that.
        EXPECT_EQ(r.out, "") << c.message;  // no engine was started
    }
    // The valid names are listed with their numbers.
    ToolResult r = RunTool(OVSCAN_SIM_PATH, {"--barcode", "nosuch:1"});
    EXPECT_NE(r.err.find("code128 (9)"), std::string::npos) << r.err;
    // Counts what is in the folder: none of the refused runs may leave a trace, a link or anything
    // else there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tmp), {}), 1);  // bad.txt alone
}

TEST_F(OvscanSim, RefusesWhatAnEngineDoesNotTake)
{
    Start({});
    struct Case {
        const char* sent;
        uint8_t status;
    };
    // NAK answers a known command with a value it does not take, ENQ a command that is not known.
    // Numbers are tried at the bound and just past it: 300000 and 300001, 80 and 81. C39ENA0 comes
    // first because the check after the loop expects that 0 to have survived the refused 2 and
    // banana.
    const Case cases[] = {
        {"C39ENA0", kAck},      {"C39ENA2", kNak},      {"C39ENAbanana", kNak}, {"AOSMPT300000", kAck},
        {"AOSMPT300001", kNak}, {"AOSMPT-1", kNak},     {"AOSMPT1.5", kNak},    {"C39MAX80", kAck},
        {"C39MAX81", kNak},     {"ISBUL1LEFT", kAck},   {"XYZABC1", kEnq},      {"hello", kEnq},
        {"C39ENA?", kAck},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> reply = Ask(c.sent);
        ASSERT_FALSE(reply.empty()) << c.sent;
        EXPECT_EQ(reply.back(), c.status) << c.sent;
        // Takes the '.' off the line before the next case.
        m_line.ReadUntil({'.'}, 1000);
    }
    // What was refused changed nothing.
    EXPECT_EQ(Ask("C39ENA?"), Bytes("C39ENA0\x06"));
}

TEST_F(OvscanSim, LenientStoresAnyValue)
{
    Start({"--lenient"});
    EXPECT_EQ(Ask("C39ENAbanana"), Bytes("C39ENAbanana\x06"));
    m_line.ReadUntil({'.'}, 1000);
    EXPECT_EQ(Ask("C39ENA?"), Bytes("C39ENAbanana\x06"));
    m_line.ReadUntil({'.'}, 1000);
    // An unknown command is still refused when lenient, but with NAK, where the strict simulator
    // answers ENQ.
    EXPECT_EQ(Ask("XYZABC1").back(), kNak);
}

TEST_F(OvscanSim, AReplyComesNoSoonerThanItsFrameCouldCrossTheLine)
{
    // A frame of 261 bytes takes 272 ms at 9600 baud, one of 32 bytes 33 ms;
    // neither reply can be quicker.
    Start({"--delay", "0"});
    // 6 characters of command, 249 of value and 6 of framing make the 261 bytes; the short frame
    // is 6 + 20 + 6 = 32. At 10 bits a byte, 2610 bits at 9600 baud take 271.9 ms.
    const std::string value(249, '1');
    auto start = Clock::now();
    std::vector<uint8_t> reply = Ask("ISBUL1" + std::string(20, 'A'));
    ASSERT_FALSE(reply.empty());
    const double shortFrame = ovtest::SecondsSince(start);
    start = Clock::now();
    // The '.' of the first reply is still unread and comes at the front of this one. It is no
    // status byte, so it does not end the read early and the time measured stays true.
    reply = Ask("C39ENA" + value);  // refused, but still answered after it arrived
    ASSERT_FALSE(reply.empty());
    EXPECT_GE(ovtest::SecondsSince(start), 0.27);
    EXPECT_GE(shortFrame, 0.033);
}

TEST_F(OvscanSim, StopSignalsLeaveNothingBehind)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ovtest::ChildProcess sim;
        // TMPDIR points into the test's folder, so the simulator's own temporary folder can be
        // counted there beside the link.
        ASSERT_TRUE(sim.Start(OVSCAN_SIM_PATH, {"--link", m_tmp + "/engine"}, {"TMPDIR=" + m_tmp}));
        std::string pty;
        // Waiting for the path ensures that the simulator is up, with its files made, before they
        // are counted and the signal is sent.
        ASSERT_TRUE(sim.ReadLine(&pty, 10000));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tmp), {}), 2);  // the link and ovsim-…
        sim.Signal(signal);
        ToolResult r = sim.Finish(10000);
        EXPECT_EQ(r.exitCode, 0) << signal;
        // Also the starting point of the next signal: the count of 2 holds only if this run
        // removed both entries.
        EXPECT_TRUE(std::filesystem::is_empty(m_tmp)) << signal;
    }
}

// Needs no folder or simulator, hence no fixture. "--barcode " is searched for with its space,
// since "--barcodes" alone would otherwise satisfy it.
TEST(OvscanSimHelp, ListsEveryFlagWithExamples)
{
    ToolResult r = RunTool(OVSCAN_SIM_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* flag : {"--barcode ", "--barcodes", "--scan-every", "--silent", "--delay", "--nak", "--enq",
                             "--split", "--no-dot", "--pace", "--initialised", "--lenient", "--trace", "--link",
                             "--version", "Examples:", "Exit codes:"})
        EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
}

}  // namespace
