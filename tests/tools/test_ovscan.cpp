// ovscan against ovscan-sim over a real pseudo-terminal, as a person or a
// script runs it: what it prints and the exit codes scripts rely on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "ToolRunner.h"

namespace {

using ovtest::RunTool;
using ovtest::SimProcess;
using ovtest::ToolResult;

// Each test keeps ovscan's temporary files in a directory of its own, to see that none are left.
class Ovscan : public ::testing::Test {
protected:
    // Runs before each test. A failed assertion here makes GoogleTest skip the test's body, so no
    // test works with an empty directory name; TearDown still runs.
    void SetUp() override
    {
        // Run hands this directory to ovscan as TMPDIR. The simulator is started without that
        // entry, so its own devices directory does not count when a test asks whether ovscan left
        // something here.
        m_tmp = ovsupport::MakeTempDir("ovscan-test");
        ASSERT_FALSE(m_tmp.empty());
    }
    // The directory goes first and the simulator after it, because m_sim is stopped by its
    // destructor when the fixture object is destroyed, which follows TearDown.
    void TearDown() override { ovsupport::RemoveTempDir(m_tmp); }

    // Returns once the simulator has printed the path of its pseudo-terminal, for which
    // SimProcess::Start waits up to 10 s. Run needs that path, so a test calls this before Run.
    void StartSim(std::vector<std::string> args)
    {
        ASSERT_TRUE(m_sim.Start(args)) << "ovscan-sim did not start";
    }

    // Runs ovscan to its end against m_sim. The arguments are taken by value, so adding the port
    // does not change the list a test loops over.
    ToolResult Run(std::vector<std::string> args)
    {
        // The port goes in front, where it stays an option even when the test's own words contain
        // "--": {"get", "C39ENA"} becomes --port, the simulator's path, get, C39ENA.
        args.insert(args.begin(), {"--port", m_sim.Pty()});
        // This TMPDIR takes the place of an inherited one, since ChildProcess::Start leaves out
        // entries whose name is given here. A run that exceeds RunTool's 60 s is killed and shows
        // as exit code -1.
        return RunTool(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp});
    }

    // Meant for after ovscan has ended: while a scan runs, its private device directory is in here
    // and the answer is false. is_empty throws if the directory itself is gone.
    bool TmpIsEmpty() const { return std::filesystem::is_empty(m_tmp); }

    std::string m_tmp;
    // A test may stop it early to read its log. The Stop in the destructor then finds no child to
    // signal and no open pipe, and returns at once.
    SimProcess m_sim;
};

// ------------------------------------------------------------------ commands

TEST_F(Ovscan, InfoReportsVersionPowerModeTimeOutAndEverySymbology)
{
    // Started without --initialised, so the power mode checked below depends on what opening the
    // port does to the engine and not on how the simulator began.
    StartSim({"--version-text", "OV test engine 7.1"});
    ToolResult r = Run({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The padding and the line end are part of what is looked for, so a changed column or extra
    // text after the version fails here.
    EXPECT_NE(r.out.find("version     OV test engine 7.1\n"), std::string::npos) << r.out;
    // The library's first open initialised the engine, which then reads 1.
    EXPECT_NE(r.out.find("power mode  1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("time-out    3000 ms\n"), std::string::npos) << r.out;
    // A sample of the table, looked for without the on or off state. The states are checked for
    // two rows below, one of each kind.
    const char* rows[] = {"China Post (5)", "Code 39 (12)", "UPC-A (43)", "Matrix 2 of 5 (52)", "UPC-E (53)",
                          "GS1 DataBar Limited (130)"};
    for (const char* row : rows)
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    // Factory values: every switch on except Code 32.
    EXPECT_NE(r.out.find("Code 32 (115)                      off\n"), std::string::npos) << r.out;
    // The number of spaces differs from the Code 32 row because that label is one character
    // longer; both states start in the same column.
    EXPECT_NE(r.out.find("Code 39 (12)                       on\n"), std::string::npos) << r.out;
    EXPECT_TRUE(TmpIsEmpty());
}

// Every Run is a new ovscan process, so a value that survives from one call to the next was kept
// by the simulator and not by the tool.
TEST_F(Ovscan, SetChangesTheEngineAndGetReadsItBack)
{
    StartSim({"--initialised"});
    ToolResult r = Run({"get", "C39ENA"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // The name is given in small letters and comes back in capitals, followed by the value that
    // was set.
    r = Run({"set", "c39ena", "0"});  // any case
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "C39ENA 0\n");
    EXPECT_EQ(Run({"get", "C39ENA"}).out, "0\n");
    // The same setting seen through the other command: C39ENA at 0 has to turn the Code 39 row to
    // off, which ties the menu command to the symbology's switch.
    r = Run({"info"});
    EXPECT_NE(r.out.find("Code 39 (12)                       off\n"), std::string::npos) << r.out;
    // The version text comes without an echo.
    EXPECT_EQ(Run({"get", "REVINF"}).out, "Simulated linear engine 1.0\n");
}

// The exit code tells a script which refusal it was: 5 when the engine answers NAK, 7 when it
// answers ENQ. The numeric and length cases sit outside the limit named in their message, such as
// 300001 against 300000 and 21 characters against 20.
TEST_F(Ovscan, RefusalsAndUnknownCommandsGiveTheirOwnExitCodes)
{
    StartSim({"--initialised"});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // A value outside the range the engine's menu gives its setting is told with that range.
    const Case cases[] = {
        {{"set", "C39ENA", "banana"}, 5, "the engine refused C39ENA banana (NAK): C39ENA takes 0 or 1 (off or on)\n"},
        {{"set", "AOSMPT", "300001"}, 5,
         "refused AOSMPT 300001 (NAK): AOSMPT takes 0 to 300000 (the scan time-out in ms; 0 scans until the trigger "
         "is released)\n"},
        {{"set", "C39MIN", "999"}, 5, "refused C39MIN 999 (NAK): C39MIN takes 0 to 80 (a barcode length in characters)\n"},
        {{"set", "ISBUL1", std::string(21, 'A')}, 5, "(NAK): ISBUL1 takes up to 20 printable characters"},
        {{"raw", "C39VOT10"}, 5, "refused C39VOT10 (NAK): C39VOT takes 0 to 9 (the reads that must agree)\n"},
        {{"raw", "DEFALT1"}, 5, "refused DEFALT1 (NAK): DEFALT takes no value (it acts at once)\n"},
        // A template the catalogue does not describe keeps the plain words.
        {{"set", "PREBK2", "zz"}, 5, "refused PREBK2 zz (NAK): not a value it takes\n"},
        {{"raw", "XYZABC1"}, 7, "does not know XYZABC1 (ENQ)"},
    };
    // One simulator serves all the cases, and the checks do not end the loop, so one wrong message
    // does not hide the next. The expected text is a part of standard error, which lets a case
    // start in the middle of the sentence.
    for (const Case& c : cases) {
        ToolResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The table tried to set C39ENA to "banana". Reading 1 afterwards shows that the refused value
    // did not reach the setting.
    EXPECT_EQ(Run({"get", "C39ENA"}).out, "1\n");  // nothing refused changed anything
}

// The answer to a well-formed command is forced here, so the exit code must come from the engine's
// reply and not from a check of the value.
TEST_F(Ovscan, AnEngineThatAnswersEverythingWithNakOrEnqFails)
{
    for (const char* flag : {"--nak", "--enq"}) {
        // Each flag needs a simulator of its own, so the fixture's m_sim and Run, which is bound
        // to it, stay unused. This one is stopped at the end of its pass.
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--initialised", flag}));
        ToolResult r = RunTool(OVSCAN_PATH, {"--port", sim.Pty(), "set", "C39ENA", "0"}, {"TMPDIR=" + m_tmp});
        EXPECT_EQ(r.exitCode, flag == std::string("--nak") ? 5 : 7) << flag << r.err;
        // A refused set prints nothing on standard output; the confirming line, such as "C39ENA
        // 0", appears when the engine has accepted the value.
        EXPECT_EQ(r.out, "") << flag;
        if (flag == std::string("--nak")) {
            // 0 is a value C39ENA takes: no range is blamed.
            EXPECT_NE(r.err.find("refused C39ENA 0 (NAK): not a value it takes\n"), std::string::npos) << r.err;
        }
    }
}

// raw shows the engine's reply itself with its status after a tab, where get prints the bare value
// and set prints the name and value.
TEST_F(Ovscan, RawPrintsTheWholeReplyAndItsStatus)
{
    StartSim({"--initialised"});
    // A question is answered with the value in place of the question mark: C39ENA? comes back as
    // C39ENA1.
    ToolResult r = Run({"raw", "C39ENA?"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "C39ENA1\tACK\n");
    r = Run({"raw", "SHOTGN1"});
    EXPECT_EQ(r.out, "SHOTGN1\tACK\n");
    // A setting sent through raw is the same setting that get reads, so the two commands can be
    // mixed.
    EXPECT_EQ(Run({"get", "SHOTGN"}).out, "1\n");
    // A refused raw command still prints its reply on standard output, unlike a refused set, and
    // the exit code of 5 carries the failure as well.
    r = Run({"raw", "SHOTGN7"});
    EXPECT_EQ(r.out, "SHOTGN7\tNAK\n");
    EXPECT_EQ(r.exitCode, 5);
}

TEST_F(Ovscan, ScanPrintsEachBarcodeWithItsSymbologyUpToTheCount)
{
    // Three queued, two wanted: the third stays in the engine.
    StartSim({"--initialised", "--barcode", "code128:OV-0042", "--barcode", "EAN-13:A\\x1DB", "--barcode",
              "12:THIRD"});
    // The queue names its symbologies in three ways, code128, EAN-13 and the number 12, and ovscan
    // prints the library's name and number whichever was used.
    ToolResult r = Run({"scan", "--count", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The simulator turns the argument's \x1D into one control byte, and the text format writes
    // that byte back as the visible escape \x1D, so the terminal does not receive it raw.
    EXPECT_EQ(r.out, "Code 128 (9): OV-0042\nEAN-13 (20): A\\x1DB\n");
    // The count of barcodes sent is read from the simulator's log after Stop, which collects
    // standard error until the process has ended.
    ToolResult sim = m_sim.Stop();
    EXPECT_NE(sim.err.find("2 barcodes sent"), std::string::npos) << sim.err;
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(Ovscan, ScanTriggersWithoutWaitingForATriggerReply)
{
    // Each trigger frame used to cost a transaction's whole reply wait.
    StartSim({"--initialised", "--barcode", "9:ONE", "--barcode", "9:TWO", "--barcode", "9:THREE"});
    ToolResult r = Run({"scan", "--count", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Code 128 (9): ONE\nCode 128 (9): TWO\nCode 128 (9): THREE\n");
    // The time runs from the spawn to the exit, so it covers starting, opening the port, three
    // triggers and closing. A wait after each trigger would add up three times and pass this
    // limit.
    EXPECT_LT(r.seconds, 2.5);
}

TEST_F(Ovscan, ScanTimeOutIsWallTimeAndBeforeTheCountExitsSix)
{
    StartSim({"--initialised"});  // nothing to scan; the engine's own time-out is 3 s
    // The wanted count cannot be reached with an empty queue, so the scan can end by its own limit
    // of 1 s alone, well before the engine's 3 s.
    ToolResult r = Run({"scan", "--count", "1", "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("time-out came before 1 barcodes"), std::string::npos) << r.err;
    // The lower bound catches a scan that gives up early, and the upper bound below one that waits
    // for the engine. A test with one of them would accept the other mistake.
    EXPECT_GE(r.seconds, 1.0);
    EXPECT_LT(r.seconds, 2.6);  // 1.1 on an idle machine; waiting out the engine's time-out takes 3 s and more
}

// The simulator needs --verbose here: its log of frames is what shows at the end that no trigger
// was sent.
TEST_F(Ovscan, ListenSendsNoTriggerAndPrintsWhatTheEngineSends)
{
    // The engine scans on its own from the start; some go by before ovscan listens.
    StartSim({"--initialised", "--verbose", "--scan-every", "100", "--barcode", "12:A1", "--barcode", "12:B2",
              "--repeat"});
    ToolResult r = Run({"scan", "--listen", "--count", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The two barcodes take turns without end, and ovscan joins at an unknown point. Either may
    // come first, but they have to alternate.
    EXPECT_TRUE(r.out == "Code 39 (12): A1\nCode 39 (12): B2\n" || r.out == "Code 39 (12): B2\nCode 39 (12): A1\n")
        << r.out;
    // The frames that went by before the library listened are not taken for
    // the ones it hands over.
    r = Run({"scan", "--listen", "--count", "2", "--format", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int seen = 0;
    // The lines are counted in the loop's own step, so the check of seen below also fails when
    // there was no output and the body never ran.
    for (std::string line; std::getline(lines, line); ++seen) {
        // Text and raw bytes are compared together: 4131 in the raw field belongs to A1 and 4232
        // to B2. A text paired with the bytes of another frame matches neither pattern.
        const bool a1 = line.find("\"text\":\"A1\",\"raw\":\"625d4130413103\"}") != std::string::npos;
        const bool b2 = line.find("\"text\":\"B2\",\"raw\":\"625d4130423203\"}") != std::string::npos;
        EXPECT_TRUE(a1 || b2) << line;
    }
    EXPECT_EQ(seen, 2);
    ToolResult sim = m_sim.Stop();
    // The log was written with --verbose, so a trigger frame sent by either of the two runs would
    // appear in it.
    EXPECT_EQ(sim.err.find("<SYN>T<CR>"), std::string::npos) << sim.err;
}

TEST_F(Ovscan, OutputFormatsKeepDifferentBarcodesApart)
{
    // A backslash followed by "x01", and the control character 0x01 itself.
    StartSim({"--initialised", "--barcode", "9:A\\\\x01", "--barcode", "9:A\\x01", "--barcode", "9:q\"\\x7F",
              "--repeat"});
    // Three runs follow, one for each format. Each takes exactly the three queued barcodes, so
    // with --repeat the next run starts again at the first and the order stays fixed.
    ToolResult text = Run({"scan", "--count", "3"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Text stays unambiguous because a backslash in the data is doubled: the four characters \x01
    // print as \\x01, while the single control byte prints as \x01.
    EXPECT_EQ(text.out, "Code 128 (9): A\\\\x01\nCode 128 (9): A\\x01\nCode 128 (9): q\"\\x7F\n");

    ToolResult json = Run({"scan", "--count", "3", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::istringstream lines(json.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // Fatal, because the loop below indexes got from 0 to 2 and would read past its end if a line
    // were missing.
    ASSERT_EQ(got.size(), 3u) << json.out;
    // The raw bytes are the frame as it came: Code ID, AIM identifier, data, ETX.
    const char* const tails[] = {
        "\"symbology\":9,\"name\":\"Code 128\",\"text\":\"A\\\\x01\",\"raw\":\"6a5d4330415c78303103\"}",
        "\"symbology\":9,\"name\":\"Code 128\",\"text\":\"A\\u0001\",\"raw\":\"6a5d433041" "0103\"}",
        "\"symbology\":9,\"name\":\"Code 128\",\"text\":\"q\\\"\\u007F\",\"raw\":\"6a5d433071227f03\"}",
    };
    for (size_t i = 0; i < 3; ++i) {
        // The opening {"time":" is 9 characters long, so the time stamp starts at offset 9 and the
        // dash after its four-digit year is at 9 + 4 = 13.
        EXPECT_EQ(got[i].compare(0, 9, "{\"time\":\""), 0) << got[i];
        EXPECT_EQ(got[i][9 + 4], '-') << got[i];  // 2026-12-23T18:04:05.123Z
        // Before the Z come 10 characters of date, the T, 8 of time and 4 for the point and
        // milliseconds, 23 in all, which puts the Z at 9 + 23 = 32. A stamp without milliseconds
        // would fail.
        EXPECT_EQ(got[i].find("Z\","), 9u + 23) << got[i];
        // The tail ends with the closing brace, so raw must be the last field and nothing may
        // follow it.
        EXPECT_NE(got[i].find(tails[i]), std::string::npos) << got[i];
    }

    ToolResult raw = Run({"scan", "--count", "3", "--raw"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    // The raw format adds a line end and escapes nothing, so the control byte 0x01 and the byte
    // 0x7F come out as themselves and the first backslash stays single.
    EXPECT_EQ(raw.out, std::string("A\\x01\nA\x01\nq\"\x7F\n"));
}

// Bytes above 0x7F reach --raw and the JSON raw field as the engine sent
// them, whichever code page turned them into text.
TEST_F(Ovscan, RawOutputKeepsBytesAboveAscii)
{
    struct Case {
        const char* codePage;
        std::string data;     // the barcode's bytes on the line
        std::string text;     // the text line's UTF-8
        std::string rawHex;   // the JSON raw field: Code ID, AIM id, data, ETX
    };
    // The first and third cases give the same text from different bytes: C3 A9 in UTF-8 and E9 in
    // ISO-8859-1 are the same letter. The raw field has to keep them apart, which it could not do
    // if it were made from the text.
    const Case cases[] = {
        {"UTF-8", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "6a5d4330c3a974c3a903"},
        {"UTF-8", "\xE2\x82\xAC\xC3\x9F", "\xE2\x82\xAC\xC3\x9F", "6a5d4330e282acc39f03"},
        {"ISO-8859-1", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "6a5d4330e974e903"},
    };
    for (const Case& c : cases) {
        std::string escaped;
        // The loop variable is unsigned so that a byte such as 0xC3 is 195 and not negative. A
        // negative value would pass the test for ASCII below and print as more than two hex
        // digits.
        for (unsigned char b : c.data) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            // ASCII goes through as it is and higher bytes as escapes, so C3 A9 74 becomes
            // \xC3\xA9t. The command line thus stays plain ASCII and the simulator rebuilds the
            // bytes.
            escaped += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(hex);
        }
        // A new simulator for each case, since the barcode is fixed at its start. It repeats
        // because two runs below take one barcode each.
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--initialised", "--barcode", "9:" + escaped, "--repeat"}));
        const std::vector<std::string> env = {"TMPDIR=" + m_tmp, std::string("OVSCANNER_CODEPAGE=") + c.codePage};
        const std::vector<std::string> port = {"--port", sim.Pty()};
        // Does the work of the fixture's Run for this pass's simulator, with the code page added
        // to the environment.
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), port.begin(), port.end());
            return RunTool(OVSCAN_PATH, args, env);
        };
        ToolResult raw = run({"scan", "--count", "1", "--raw"});
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        // The comparison is with the bytes sent and not with the converted text, so in the
        // ISO-8859-1 case a UTF-8 result would fail.
        EXPECT_EQ(raw.out, c.data + "\n") << c.codePage;
        ToolResult json = run({"scan", "--count", "1", "--format", "json"});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        EXPECT_NE(json.out.find("\"text\":\"" + c.text + "\",\"raw\":\"" + c.rawHex + "\"}"), std::string::npos)
            << c.codePage << ": " << json.out;
    }
}

// Both ways of scanning are interrupted against the same simulator, one after the other, so the
// second pass also needs the first to have let go of the port.
TEST_F(Ovscan, CtrlCEndsAScanAtOnceAndCleanly)
{
    StartSim({"--initialised", "--verbose"});
    for (std::string mode : {"scan", "listen"}) {
        ovtest::ChildProcess scan;
        std::vector<std::string> args = {"--port", m_sim.Pty(), "scan"};
        if (mode == "listen")
            args.push_back("--listen");
        ASSERT_TRUE(scan.Start(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp}));
        // The signal must not come before ovscan is ready for it. Its message on standard error is
        // the sign that start-up is over, and the directory checked next exists by then.
        ASSERT_TRUE(scan.WaitForErr(mode == "scan" ? "scanning on" : "listening on", 20000));
        EXPECT_FALSE(TmpIsEmpty());  // the private device directory
        // Timed from just before the signal, because the seconds in ToolResult would count
        // start-up as well.
        const auto signalled = ovtest::Clock::now();
        scan.Signal(SIGINT);
        ToolResult r = scan.Finish(30000);
        // ChildProcess reports -1 for a process that a signal ended, so 0 means that ovscan caught
        // the signal and left by its own exit.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // 0.03 s on an idle machine; waiting out the trigger's scan takes 3 s.
        EXPECT_LT(ovtest::SecondsSince(signalled), 2.0) << mode;
        EXPECT_NE(r.err.find("stopping"), std::string::npos) << r.err;
        EXPECT_TRUE(TmpIsEmpty());
    }
    // The engine was told to stop scanning before the port was closed.
    ToolResult sim = m_sim.Stop();
    EXPECT_EQ(sim.exitCode, 0);
    const size_t triggered = sim.err.find("<SYN>T<CR>");
    ASSERT_NE(triggered, std::string::npos) << sim.err;
    // The search starts at the first trigger frame, so a stop frame counts only when it came after
    // a trigger. Stop has been called before, which makes the log complete.
    EXPECT_NE(sim.err.find("<SYN>U<CR>", triggered), std::string::npos) << sim.err;
}

TEST_F(Ovscan, StopSignalsLeaveNothingBehind)
{
    StartSim({"--initialised"});
    // Left to their default action both signals would end the process at once, with exit code -1
    // here and the device directory still in place. The two checks below rule out both.
    for (int signal : {SIGTERM, SIGHUP}) {
        ovtest::ChildProcess scan;
        ASSERT_TRUE(scan.Start(OVSCAN_PATH, {"--port", m_sim.Pty(), "scan", "--listen"}, {"TMPDIR=" + m_tmp}));
        ASSERT_TRUE(scan.WaitForErr("listening on", 20000));
        scan.Signal(signal);
        ToolResult r = scan.Finish(30000);
        EXPECT_EQ(r.exitCode, 0) << signal << r.err;
        EXPECT_TRUE(TmpIsEmpty()) << signal;
    }
}

// ------------------------------------------------------------------ an engine that goes away

TEST_F(Ovscan, AnEngineLostMidScanIsReportedAndExitsEight)
{
    StartSim({"--initialised"});
    ovtest::ChildProcess scan;
    ASSERT_TRUE(scan.Start(OVSCAN_PATH, {"--port", m_sim.Pty(), "scan"}, {"TMPDIR=" + m_tmp}));
    ASSERT_TRUE(scan.WaitForErr("scanning on", 20000));
    // Stopping the simulator closes the engine's side of the pseudo-terminal while ovscan is still
    // scanning on it.
    m_sim.Stop();
    ToolResult r = scan.Finish(30000);
    // No signal was sent to ovscan: without --listen it has to end by itself when the engine is
    // lost. Finish would kill a hanging one after 30 s and report -1.
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_NE(r.err.find("lost the engine"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 10.0);
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(Ovscan, ListenWaitsForTheEngineToComeBackAndGoesOn)
{
    // Both simulators are given this one path with --link, so ovscan can find the second under the
    // name it was started with, even if its pseudo-terminal has another number.
    const std::string link = m_tmp + "/engine";
    auto startSim = [&](SimProcess* sim, const char* barcode) {
        return sim->Start({"--initialised", "--link", link, "--scan-every", "200", "--barcode", barcode, "--repeat"});
    };
    SimProcess first;
    ASSERT_TRUE(startSim(&first, "9:BEFORE"));
    ovtest::ChildProcess listen;
    ASSERT_TRUE(listen.Start(OVSCAN_PATH, {"--port", link, "scan", "--listen"}, {"TMPDIR=" + m_tmp}));
    std::string line;
    // Waiting for a printed barcode shows that the first connection really worked before it is
    // taken away.
    ASSERT_TRUE(listen.ReadLine(&line, 20000));
    EXPECT_EQ(line, "Code 128 (9): BEFORE");
    first.Stop();  // the adapter is pulled
    ASSERT_TRUE(listen.WaitForErr("lost the engine", 10000));
    // Started after ovscan has reported the loss, so the barcodes of the two simulators cannot mix
    // and "is back" can refer to this one alone.
    SimProcess second;  // and plugged in again
    ASSERT_TRUE(startSim(&second, "9:AFTER"));
    ASSERT_TRUE(listen.WaitForErr("is back", 20000));
    // The first simulator repeats its barcode every 200 ms, so several BEFORE lines may still wait
    // in the captured output. They are skipped until a different line comes, and that one must be
    // AFTER.
    while (line == "Code 128 (9): BEFORE")
        ASSERT_TRUE(listen.ReadLine(&line, 20000));
    EXPECT_EQ(line, "Code 128 (9): AFTER");
    listen.Signal(SIGTERM);
    ToolResult r = listen.Finish(30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A pseudo-terminal's number goes to the next program that makes one: a
// listening ovscan that probed the lost name would take that program's line
// (and the library there would be told the port is held by ovscan).
TEST_F(Ovscan, ALostPseudoTerminalIsNeverTakenBackByItsNumber)
{
    SimProcess first;
    ASSERT_TRUE(first.Start({"--initialised"}));
    const std::string pts = first.Pty();
    ovtest::ChildProcess listen;
    ASSERT_TRUE(listen.Start(OVSCAN_PATH, {"--port", pts, "scan", "--listen"}, {"TMPDIR=" + m_tmp}));
    ASSERT_TRUE(listen.WaitForErr("listening on", 20000));
    first.Stop();
    // ovscan was given the numbered path itself and not a link, and says that it gives up on that
    // name. From here on it must leave the number alone.
    ASSERT_TRUE(listen.WaitForErr("never comes back by its number", 20000));
    // The kernel gives out the lowest free number, so one of a few new
    // simulators usually gets it (unless other programs take it first).
    std::vector<std::unique_ptr<SimProcess>> others;
    // Points to the simulator that got the old number, or stays null. The simulators are held by
    // pointer because SimProcess can be neither copied nor moved, and so this address stays good
    // while the vector grows.
    SimProcess* same = nullptr;
    for (int i = 0; i < 16 && same == nullptr; ++i) {
        // The earlier simulators stay alive in the vector and keep their numbers, so every try
        // gets a new one. After 16 tries the test goes on without a match.
        others.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(others.back()->Start({"--initialised"}));
        if (others.back()->Pty() == pts)
            same = others.back().get();
    }
    if (same != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // three of ovscan's looks for its port
        ToolResult stopped = same->Stop();
        // The space in front of the 0 matters: without it, "10 frames received" would match too.
        EXPECT_NE(stopped.err.find(" 0 frames received"), std::string::npos) << stopped.err;
    } else {
        std::printf("no new pseudo-terminal got %s: only the words were checked\n", pts.c_str());
    }
    listen.Signal(SIGTERM);
    ToolResult r = listen.Finish(30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Checked in both branches: even when no simulator got the old number, ovscan must not claim
    // that the engine returned.
    EXPECT_EQ(r.err.find(" is back"), std::string::npos) << r.err;
}

TEST_F(Ovscan, ExitOnLossLeavesTheRestartToASupervisor)
{
    StartSim({"--initialised"});
    ovtest::ChildProcess listen;
    ASSERT_TRUE(listen.Start(OVSCAN_PATH, {"--port", m_sim.Pty(), "scan", "--listen", "--exit-on-loss"},
                             {"TMPDIR=" + m_tmp}));
    // The loss has to happen while ovscan is listening, since a failure to open the port would be
    // another error with another exit code.
    ASSERT_TRUE(listen.WaitForErr("listening on", 20000));
    m_sim.Stop();
    // The same loss that a plain --listen waits out ends the process here, without a signal from
    // the test, with the code 8 of a scan without --listen.
    ToolResult r = listen.Finish(30000);
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_NE(r.err.find("lost the engine"), std::string::npos) << r.err;
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(Ovscan, RegistryFileKeepsTheLibrarySettings)
{
    StartSim({"--initialised"});
    // Kept inside the watched directory on purpose, so the count below covers this file and
    // whatever else ovscan may have left.
    const std::string registry = m_tmp + "/kept.reg";
    ASSERT_EQ(Run({"--registry", registry, "get", "C39ENA"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(registry));  // the close saves prefixes and suffixes
    // Exactly one entry: the registry file itself. A second one would be a temporary file that
    // outlived the run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tmp), {}), 1);
}

// ------------------------------------------------------------------ failures

TEST_F(Ovscan, AnEngineThatDoesNotAnswerIsReportedQuickly)
{
    // The port opens normally but no reply ever comes, so this is the failure of an engine and has
    // its own exit code, 4, apart from a missing port (2) and one in use (3).
    StartSim({"--silent"});
    ToolResult r = Run({"info"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("does not answer"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 15.0);  // not the library's own 24 s open
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(Ovscan, APortHeldByAnotherProgramExitsThree)
{
    StartSim({"--initialised"});
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for a carrier.
    int holder = open(m_sim.Pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes a lock that cannot be had fail at once where it would otherwise block the
    // test.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // as the library itself holds it
    ToolResult r = Run({"info"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    // Closing the descriptor drops the lock. The command after it then succeeds on the same port,
    // so the refusal came from the lock and left no trace.
    close(holder);
    EXPECT_EQ(Run({"get", "C39ENA"}).exitCode, 0);
}

// A port that cannot be opened is told in the library's own words too,
// which name what to do: where adapters are listed, who holds the port.
TEST_F(Ovscan, APortThatCannotBeOpenedIsToldInTheLibrarysWords)
{
    StartSim({"--initialised"});
    int holder = open(m_sim.Pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string link = m_tmp + "/engine";
    // The link exists and its target does not, which must give a message that names the target as
    // well as the exit code of a missing port.
    ASSERT_EQ(symlink("/dev/ovscan-unplugged", link.c_str()), 0);
    struct Case {
        std::string port;
        int exitCode;
        std::string own;      // ovscan's sentence, first
        std::string library;  // what the library says, after it
    };
    // The third case names this test's own process, which holds the lock and whose number the
    // library has to find out and report.
    const Case cases[] = {
        {"/dev/ovscan-no-such-port", 2, "no such port: /dev/ovscan-no-such-port",
         "ls /dev/serial/by-id lists the serial adapters"},
        {link, 2, "no such port: " + link, "is a link to /dev/ovscan-unplugged, which does not exist"},
        {m_sim.Pty(), 3, "is in use by another program",
         "is held by another program (pid " + std::to_string(getpid()) + " ("},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool(OVSCAN_PATH, {"--port", c.port, "get", "C39ENA"}, {"TMPDIR=" + m_tmp});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.port << ": " << r.err;
        const size_t own = r.err.find(c.own);
        // The pattern starts with a line end, so the library's sentence must stand on a line of
        // its own below an earlier one.
        const size_t library = r.err.find("\novscan: the library says: ");
        EXPECT_NE(own, std::string::npos) << r.err;
        ASSERT_NE(library, std::string::npos) << r.err;
        EXPECT_LT(own, library) << r.err;
        // Searched from the library's line onwards, so the same words in ovscan's own sentence
        // would not count.
        EXPECT_NE(r.err.find(c.library, library), std::string::npos) << r.err;
    }
    close(holder);
    // The test made this link itself, so it has to go before the directory can be checked for what
    // ovscan left.
    std::filesystem::remove(link);
    EXPECT_TRUE(TmpIsEmpty());
    EXPECT_EQ(Run({"get", "C39ENA"}).out, "1\n");  // the probe left the port as it was
}

// Each command lets go of the port wholly: a pseudo-terminal keeps the
// exclusive flag while the engine's side is open, and the next ovscan of a
// user who is not root would find the port "in use". Root opens it anyway,
// so the flag itself is read.
TEST_F(Ovscan, APortItLetGoOfIsNotLeftExclusive)
{
    StartSim({"--initialised"});
    const std::vector<std::vector<std::string>> commands = {{"get", "C39ENA"}, {"raw", "C39ENA?"}, {"info"}};
    for (const std::vector<std::string>& command : commands) {
        // The flag is read after every command, because get, raw and info could each leave the
        // port in a different state.
        ToolResult r = Run(command);
        ASSERT_EQ(r.exitCode, 0) << command[0] << ": " << r.err;
        int fd = open(m_sim.Pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << command[0] << ": " << std::strerror(errno);
        // Starts at -1, which is neither answer, so the comparison with 0 below rests on a value
        // the kernel wrote.
        int exclusive = -1;
        if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
            // Saved before close, which may change errno, so that the message tells why the
            // request failed. GTEST_SKIP then leaves the test at once.
            const int error = errno;
            close(fd);
            // qemu-user passes no such request on.
            GTEST_SKIP() << "NOT RUN: this system does not report a tty's exclusive flag (TIOCGEXCL: "
                         << std::strerror(error) << ")";
        }
        EXPECT_EQ(exclusive, 0) << "left exclusive by ovscan " << command[0];
        close(fd);
    }
}

// No simulator is needed, since every path here is turned down for what it is. The cases share
// exit code 2, and the message tells a missing name, a file, a directory and the special devices
// apart.
TEST_F(Ovscan, PortsThatAreNotSerialPortsExitTwo)
{
    const std::string file = m_tmp + "/plain-file";
    std::ofstream(file) << "x";
    struct Case {
        std::string port;
        const char* message;
    };
    const Case cases[] = {
        {"/dev/ovscan-no-such-port", "no such port"},
        {file, "not a character device"},
        {m_tmp, "not a character device"},
        {"/dev/null", "not a terminal"},
        {"/dev/tty", "controlling terminal"},
        {"/dev/ptmx", "pseudo-terminal multiplexer"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool(OVSCAN_PATH, {"--port", c.port, "info"});
        EXPECT_EQ(r.exitCode, 2) << c.port;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.port << ": " << r.err;
    }
}

TEST_F(Ovscan, RegistryPathsThatCannotHoldTheSettingsExitNine)
{
    StartSim({"--initialised"});
    struct Case {
        std::string registry;
        std::string message;
    };
    // The settings file itself may be missing, as the run that creates kept.reg shows, but its
    // folder must exist. A directory or a device in its place is refused.
    const Case cases[] = {
        {m_tmp, "is not a file"},
        {"/dev/null", "is not a file"},
        {m_tmp + "/missing/kept.reg", "the folder " + m_tmp + "/missing does not exist"},
    };
    for (const Case& c : cases) {
        ToolResult r = Run({"--registry", c.registry, "info"});
        EXPECT_EQ(r.exitCode, 9) << c.registry;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.registry << ": " << r.err;
    }
    EXPECT_TRUE(TmpIsEmpty());
    ToolResult sim = m_sim.Stop();
    // The port was good and the simulator was running, so a count of 0 shows that the registry
    // path was refused before anything was sent to the engine.
    EXPECT_NE(sim.err.find("0 frames received"), std::string::npos) << sim.err;
}

TEST_F(Ovscan, UsageErrorsExitOneWithTheLimitsBeforeThePortIsTouched)
{
    // The simulator is there as a witness: most cases name its real port, and its log at the end
    // tells whether one of them sent something.
    StartSim({"--initialised"});
    const std::string port = m_sim.Pty();
    struct Case {
        std::vector<std::string> args;
        std::string message;  // what the one line of error says
    };
    // The values lie just past their limits where there is one: 256 characters against 255, a
    // delay of 1001 against 1000, TCP port 65536 against 65535.
    const std::vector<Case> cases = {
        {{"info"}, "--port PATH is needed"},
        {{"--port", port}, "a command is needed"},
        {{"--port", port, "fly"}, "unknown command fly"},
        {{"--port", port, "get"}, "get takes 1 argument"},
        {{"--port", port, "get", "C39ENA", "x"}, "get takes 1 argument"},
        {{"--port", port, "get", "NOSUCH"}, "unknown menu command NOSUCH"},
        {{"--port", port, "set", "C39ENA", "a b"}, "printable ASCII without spaces, 1 to 249"},
        {{"--port", port, "raw", std::string(256, 'A')}, "1 to 255 characters"},
        {{"--port", port, "info", "--count", "2"}, "belong to scan"},
        {{"--port", port, "scan", "--count", "0"}, "--count takes a whole number from 1 to 1000000, not \"0\""},
        {{"--port", port, "scan", "--count", "99999999999999"}, "from 1 to 1000000"},
        {{"--port", port, "scan", "--count"}, "--count needs a value: a whole number from 1 to 1000000"},
        {{"--port", port, "scan", "--timeout", "soon"}, "--timeout takes a number of seconds from 0.001 to 1000000"},
        {{"--port", port, "scan", "--format", "xml"}, "--format takes text or json, not \"xml\""},
        {{"--port", port, "info", "--listen"}, "belong to scan"},
        {{"--port", port, "scan", "--exit-on-loss"}, "belongs to scan --listen and wedge"},
        {{"--port", port, "wedge", "--count", "1"}, "--count does not work with wedge"},
        {{"--port", port, "wedge", "--keys", "morse"}, "--keys takes x11 or uinput"},
        {{"--port", port, "wedge", "--suffix", "abc"}, "--suffix takes up to 2 characters"},
        {{"--port", port, "wedge", "--prefix", "\\x00"}, "(not \\x00)"},
        {{"--port", port, "wedge", "--delay", "1001"}, "from 0 to 1000"},
        {{"--port", port, "scan", "--paste"}, "belong to wedge"},
        {{"--port", port, "--bogus", "info"}, "unknown option --bogus"},
        {{"--port", port, "info", "--list"}, "--list belongs to get"},
        {{"get", "C39ENA", "--list"}, "get --list takes no menu command"},
        {{"--port", port, "info", "--http-port", "8000"}, "belong to serve"},
        {{"--port", port, "serve", "--http-port", "65536"}, "--http-port takes a TCP port from 0 to 65535"},
        {{"--port", port, "serve", "--listen-address", "0.0.0.0"}, "give --tls-cert and --tls-key, or say why not"},
        {{"--port", port, "serve", "--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
        {{"--port", port, "serve", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--insecure-reason", "lab"},
         "--insecure-reason is for a server without TLS"},
        {{"--port", port, "serve", "--server-name", "evil.example:80"}, "--server-name takes a host name"},
    };
    // RunTool is called directly because Run would add --port, and some cases are about its
    // absence.
    for (const Case& c : cases) {
        // No port from the environment or the user's own configuration file.
        ToolResult r = RunTool(OVSCAN_PATH, c.args,
                               {"TMPDIR=" + m_tmp, "OVSCAN_PORT=", "XDG_CONFIG_HOME=" + m_tmp + "/no-config"});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        // rfind with position 0 can match at the very start alone, so the message has to begin
        // with the program's name.
        EXPECT_EQ(r.err.rfind("ovscan: ", 0), 0u) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
        // Exactly one line end in all of standard error: a usage mistake gives one sentence and
        // not the whole help.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one error: " << r.err;
    }
    EXPECT_TRUE(TmpIsEmpty());
    ToolResult sim = m_sim.Stop();
    EXPECT_NE(sim.err.find("0 frames received"), std::string::npos) << sim.err;
}

// Without --port the port comes from OVSCAN_PORT, and without that from the
// configuration file; the first that names one wins.
TEST_F(Ovscan, ThePortComesFromTheOptionTheVariableOrTheFile)
{
    StartSim({"--initialised"});
    // Kept apart from m_tmp, which serves as ovscan's TMPDIR. The fixture does not know this
    // directory, so the test removes it itself at the end.
    const std::string config = ovsupport::MakeTempDir("ovscan-config");
    ASSERT_FALSE(config.empty());
    std::filesystem::create_directory(config + "/ovscan");
    const std::string file = config + "/ovscan/config";
    // Stands for the source that must lose. If ovscan took it, the run would end with 2 and "no
    // such port" where the case expects 0.
    const std::string missing = "/dev/ovscan-no-such-port";
    struct Case {
        const char* what;
        std::vector<std::string> portOption;  // empty: no --port
        std::string variable;                 // OVSCAN_PORT, empty: unset
        std::string fileText;                 // the configuration file, empty: none
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {"the variable", {}, m_sim.Pty(), "", 0, ""},
        {"the file", {}, "", "# the engine\n\n  port = " + m_sim.Pty() + "  # at the till\n", 0, ""},
        {"the variable over the file", {}, m_sim.Pty(), "port = " + missing + "\n", 0, ""},
        {"--port over the variable", {"--port", m_sim.Pty()}, missing, "", 0, ""},
        {"--port over the file", {"--port", m_sim.Pty()}, "", "port = " + missing + "\n", 0, ""},
        {"a failure names the variable", {}, missing, "", 2, "no such port: " + missing + " (the port of OVSCAN_PORT)"},
        {"a failure names the file", {}, "", "port=" + missing, 2, "(the port of " + file + ")"},
        {"a line the file does not take", {}, "", "device = /dev/ttyUSB0\n", 1,
         file + ":1: \"device = /dev/ttyUSB0\" is not port = PATH"},
        {"a port without a path", {}, "", "port =\n", 1, file + ":1: port = needs a path"},
        {"nothing names one", {}, "", "", 1, "--port PATH is needed, or OVSCAN_PORT"},
    };
    for (const Case& c : cases) {
        // Takes away the file of the case before, so a case without file text really runs without
        // one. remove does not fail when there is nothing to remove.
        std::filesystem::remove(file);
        // The stream is a temporary that closes at the end of its statement, so the text is in the
        // file before ovscan starts.
        if (!c.fileText.empty())
            std::ofstream(file) << c.fileText;
        std::vector<std::string> args = c.portOption;
        args.insert(args.end(), {"get", "C39ENA"});
        // The entries given here replace those of the person running the tests, so their own port
        // and configuration cannot decide a case.
        ToolResult r = RunTool(OVSCAN_PATH, args,
                               {"TMPDIR=" + m_tmp, "OVSCAN_PORT=" + c.variable, "XDG_CONFIG_HOME=" + config});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        if (c.exitCode == 0)
            EXPECT_EQ(r.out, "1\n") << c.what;
    }
    // Without XDG_CONFIG_HOME the file is the one under ~/.config.
    std::filesystem::create_directories(config + "/home/.config/ovscan");
    // A second place under the same test directory, reached through HOME, so the file in the first
    // place cannot answer for it.
    std::ofstream(config + "/home/.config/ovscan/config") << "port = " << m_sim.Pty() << "\n";
    ToolResult r = RunTool(OVSCAN_PATH, {"get", "C39ENA"},
                           {"TMPDIR=" + m_tmp, "OVSCAN_PORT=", "XDG_CONFIG_HOME=", "HOME=" + config + "/home"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    ovsupport::RemoveTempDir(config);
}

// After "--" every word belongs to the command, one that starts with '-' too.
TEST_F(Ovscan, WordsAfterADoubleDashAreTheCommands)
{
    StartSim({"--initialised"});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    // In the first case -5 has to reach the engine and come back as a NAK with exit code 5. Read
    // as an option it would be a usage error with exit code 1, which is what words that are no
    // known command or menu command give, even after the dashes.
    const Case cases[] = {
        {{"set", "AOSMPT", "--", "-5"}, 5, "", "refused AOSMPT -5 (NAK)"},
        {{"raw", "--", "AOSMPT-5"}, 5, "AOSMPT-5\tNAK\n", "refused AOSMPT-5 (NAK)"},
        {{"--", "get", "C39ENA"}, 0, "1\n", ""},
        {{"set", "AOSMPT", "--", "4000"}, 0, "AOSMPT 4000\n", ""},
        {{"get", "--", "--count"}, 1, "", "unknown menu command --count"},
        {{"--", "fly"}, 1, "", "unknown command fly"},
        {{"set", "AOSMPT", "--"}, 1, "", "set takes 2 argument(s)"},
    };
    for (const Case& c : cases) {
        // Run puts --port before the words of the case, so it stands in front of the double dash
        // and is still read as an option.
        ToolResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.err << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.err << ": " << r.err;
    }
}

// The table of every menu command comes without a port, the same from
// settings and get --list, and the manual page carries it.
TEST(OvscanHelp, SettingsListEveryMenuCommandWithoutAPort)
{
    // Neither a port that is not there nor a broken configuration file is touched.
    const std::string config = ovsupport::MakeTempDir("ovscan-config");
    ASSERT_FALSE(config.empty());
    std::filesystem::create_directory(config + "/ovscan");
    // A run that read this file would fail on its only line, so success below shows that the table
    // is printed without looking at it.
    std::ofstream(config + "/ovscan/config") << "not a setting\n";
    const std::vector<std::string> env = {"OVSCAN_PORT=", "XDG_CONFIG_HOME=" + config};
    ToolResult settings = RunTool(OVSCAN_PATH, {"settings"}, env);
    ToolResult list = RunTool(OVSCAN_PATH, {"get", "--list"}, env);
    ToolResult elsewhere = RunTool(OVSCAN_PATH, {"--port", "/dev/ovscan-no-such-port", "settings"}, env);
    // Removed as soon as the three runs are over and before the first check on them, so a fatal
    // failure leaves no directory behind.
    ovsupport::RemoveTempDir(config);
    ASSERT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_EQ(settings.err, "");
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, settings.out);
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    // A port that does not exist makes no difference: the option is accepted and the output stays
    // the same to the byte.
    EXPECT_EQ(elsewhere.out, settings.out);
    const char* rows[] = {"ID   CMD     GROUP", "21   AOSMPT  reading", "0 to 300000 (the scan time-out in ms",
                          "C39MIN  Code 39", "0 to 80 (a barcode length in characters)"};
    for (const char* row : rows)
        EXPECT_NE(settings.out.find(row), std::string::npos) << row;

    ToolResult man = RunTool(OVSCAN_PATH, {"--man"});
    ASSERT_EQ(man.exitCode, 0);
    // The place of the section is kept so that the rows are looked for from there on and a similar
    // line earlier in the page does not count.
    const size_t section = man.out.find(".SH SETTINGS\n");
    ASSERT_NE(section, std::string::npos);
    // Every line of the table, as roff shows it literally.
    std::istringstream lines(settings.out);
    // The first two characters of each table line are dropped, as the page carries the rows
    // without them. A hyphen becomes \- and a backslash \e, so "a-b" is looked for as "a\-b".
    for (std::string line; std::getline(lines, line);) {
        std::string roff;
        for (char c : line.substr(2))
            roff += c == '-' ? std::string("\\-") : c == '\\' ? std::string("\\e") : std::string(1, c);
        // Every row must stand between its own .nf and .fi, which turn line filling off and on
        // again, so the spaces of its columns survive.
        EXPECT_NE(man.out.find(".nf\n" + roff + "\n.fi\n", section), std::string::npos) << line;
    }
}

TEST(OvscanHelp, ShowsExamplesAndExitCodes)
{
    ToolResult r = RunTool(OVSCAN_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* part : {"Examples:", "Exit codes:", "--port /dev/ttyUSB0 scan", "scan --listen", "wedge",
                             "--format", "--exit-on-loss"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// Every option and exit code of the help has its entry in the manual page.
TEST(OvscanHelp, ManualPagesSayWhatTheHelpSays)
{
    // The help text is the source and the page is checked against it, for all three tools. An
    // entry that is in the page alone goes unnoticed here.
    for (const char* tool : {OVSCAN_PATH, OVSCAN_SIM_PATH, OVSCANNER_DEMO_PATH}) {
        ToolResult help = RunTool(tool, {"--help"});
        ToolResult man = RunTool(tool, {"--man"});
        ASSERT_EQ(man.exitCode, 0) << tool;
        EXPECT_EQ(man.out.rfind(".TH ", 0), 0u) << tool;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            // An entry starts after exactly two spaces. A third space marks a continued
            // description, and an o in that place is taken for an example, which begins with the
            // tool's name.
            if (line.size() < 4 || line.compare(0, 2, "  ") != 0 || line[2] == ' ' || line[2] == 'o')
                continue;  // not an entry, or an example
            // The term runs to the next pair of spaces: from "  --count N  text" it takes "--count
            // N". Without such a pair the subtraction still gives a huge length, and substr stops
            // at the end of the line.
            std::string term = line.substr(2, line.find("  ", 2) - 2);
            std::string roff;
            for (char c : term)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            // The term has to be the whole rest of a .B line, so a mere mention in running text is
            // not enough.
            EXPECT_NE(man.out.find(".B " + roff + "\n"), std::string::npos) << tool << ": " << term;
        }
    }
}

// (Each tool's --version is checked where the project's version is known.)
TEST(OvscanHelp, EveryToolAnswersHelpWithExitZero)
{
    for (const char* tool : {OVSCAN_PATH, OVSCAN_SIM_PATH, OVSCANNER_DEMO_PATH}) {
        ToolResult r = RunTool(tool, {"--help"});
        EXPECT_EQ(r.exitCode, 0) << tool;
        // Asked for, the usage text goes to standard output and starts with its first character
        // there, so it can be piped without a leading message.
        EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << tool << ": " << r.out;
    }
}

TEST(OvscannerDemo, ATracePathThatCannotBeWrittenExitsThreeBeforeTheSession)
{
    const std::string dir = ovsupport::MakeTempDir("ovscanner-demo-test");
    // Two ways for the file to be impossible: its folder is missing, or the path is itself a
    // directory.
    for (const std::string& path : {dir + "/missing/t.vcd", dir}) {
        ToolResult r = RunTool(OVSCANNER_DEMO_PATH, {"--trace", path}, {"TMPDIR=" + dir});
        EXPECT_EQ(r.exitCode, 3) << path;
        // Empty standard output is the sign that the demo stopped before its session began to
        // print.
        EXPECT_EQ(r.out, "") << path;
        EXPECT_NE(r.err.find("--trace " + path), std::string::npos) << r.err;
    }
    // The same directory also served as TMPDIR, so this covers a half-made trace and temporary
    // files together.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    ovsupport::RemoveTempDir(dir);
}

}  // namespace
