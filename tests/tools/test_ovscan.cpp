// ovscan against ovscan-sim over a real pseudo-terminal, as a person or a
// script runs it: what it prints and the exit codes scripts rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "ToolRunner.h"

namespace {

using ovtest::RunTool;
using ovtest::SimProcess;
using ovtest::ToolResult;

// Each test keeps ovscan's temporary files in a directory of its own, to see that none are left.
class Ovscan : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = ovsupport::MakeTempDir("ovscan-test");
        ASSERT_FALSE(m_tmp.empty());
    }
    void TearDown() override { ovsupport::RemoveTempDir(m_tmp); }

    void StartSim(std::vector<std::string> args)
    {
        ASSERT_TRUE(m_sim.Start(args)) << "ovscan-sim did not start";
    }

    ToolResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", m_sim.Pty()});
        return RunTool(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp});
    }

    bool TmpIsEmpty() const { return std::filesystem::is_empty(m_tmp); }

    std::string m_tmp;
    SimProcess m_sim;
};

// ------------------------------------------------------------------ commands

TEST_F(Ovscan, InfoReportsVersionPowerModeTimeOutAndEverySymbology)
{
    StartSim({"--version-text", "OV test engine 7.1"});
    ToolResult r = Run({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("version     OV test engine 7.1\n"), std::string::npos) << r.out;
    // The library's first open initialised the engine, which then reads 1.
    EXPECT_NE(r.out.find("power mode  1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("time-out    3000 ms\n"), std::string::npos) << r.out;
    const char* rows[] = {"China Post (5)", "Code 39 (12)", "UPC-A (43)", "Matrix 2 of 5 (52)", "UPC-E (53)",
                          "GS1 DataBar Limited (130)"};
    for (const char* row : rows)
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    // Factory values: every switch on except Code 32.
    EXPECT_NE(r.out.find("Code 32 (115)                      off\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Code 39 (12)                       on\n"), std::string::npos) << r.out;
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(Ovscan, SetChangesTheEngineAndGetReadsItBack)
{
    StartSim({"--initialised"});
    ToolResult r = Run({"get", "C39ENA"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    r = Run({"set", "c39ena", "0"});  // any case
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "C39ENA 0\n");
    EXPECT_EQ(Run({"get", "C39ENA"}).out, "0\n");
    r = Run({"info"});
    EXPECT_NE(r.out.find("Code 39 (12)                       off\n"), std::string::npos) << r.out;
    // The version text comes without an echo.
    EXPECT_EQ(Run({"get", "REVINF"}).out, "Simulated linear engine 1.0\n");
}

TEST_F(Ovscan, SetThatTheEngineDoesNotTakeFailsWithWhatItReads)
{
    StartSim({"--initialised"});
    // Not a valid prefix: the engine keeps the one the library set.
    ToolResult r = Run({"set", "PREBK2", "zz"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("did not take PREBK2 zz (it reads 995C805C81)"), std::string::npos) << r.err;
}

TEST_F(Ovscan, RawPrintsTheWholeReply)
{
    StartSim({"--initialised"});
    ToolResult r = Run({"raw", "C39ENA?"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "C39ENA1\n");
    r = Run({"raw", "SHOTGN1"});
    EXPECT_EQ(r.out, "SHOTGN1\n");
    EXPECT_EQ(Run({"get", "SHOTGN"}).out, "1\n");
}

TEST_F(Ovscan, ScanPrintsEachBarcodeWithItsSymbologyUpToTheCount)
{
    // Three queued, two wanted: the third stays in the engine.
    StartSim({"--initialised", "--barcode", "code128:OV-0042", "--barcode", "EAN-13:A\\x1DB", "--barcode",
              "12:THIRD"});
    ToolResult r = Run({"scan", "--count", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Code 128 (9): OV-0042\nEAN-13 (20): A\\x1DB\n");
    ToolResult sim = m_sim.Stop();
    EXPECT_NE(sim.err.find("2 barcodes sent"), std::string::npos) << sim.err;
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(Ovscan, ScanTimeOutBeforeTheCountExitsSix)
{
    StartSim({"--initialised"});  // nothing to scan
    // The engine's own time-out ends within the trigger's reply wait, so no trigger-off is due.
    ASSERT_EQ(Run({"set", "AOSMPT", "500"}).exitCode, 0);
    ToolResult r = Run({"scan", "--count", "1", "--timeout", "0.5"});
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("time-out came before 1 barcodes"), std::string::npos) << r.err;
}

TEST_F(Ovscan, CtrlCEndsAScanCleanly)
{
    StartSim({"--initialised", "--verbose"});
    ovtest::ChildProcess scan;
    ASSERT_TRUE(scan.Start(OVSCAN_PATH, {"--port", m_sim.Pty(), "scan"}, {"TMPDIR=" + m_tmp}));
    ASSERT_TRUE(scan.WaitForErr("scanning on", 20000));
    EXPECT_FALSE(TmpIsEmpty());  // the private device directory
    scan.Signal(SIGINT);
    ToolResult r = scan.Finish(30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("stopping"), std::string::npos) << r.err;
    EXPECT_TRUE(TmpIsEmpty());
    // The engine was told to stop scanning before the port was closed.
    ToolResult sim = m_sim.Stop();
    EXPECT_EQ(sim.exitCode, 0);
    EXPECT_NE(sim.err.find("to engine    <SYN>U<CR>"), std::string::npos) << sim.err;
}

TEST_F(Ovscan, RegistryFileKeepsTheLibrarySettings)
{
    StartSim({"--initialised"});
    const std::string registry = m_tmp + "/kept.reg";
    ASSERT_EQ(Run({"--registry", registry, "get", "C39ENA"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(registry));  // the close saves prefixes and suffixes
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tmp), {}), 1);
}

// ------------------------------------------------------------------ failures

TEST_F(Ovscan, AnEngineThatDoesNotAnswerIsReportedQuickly)
{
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
    int holder = open(m_sim.Pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // as the library itself holds it
    ToolResult r = Run({"info"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    close(holder);
    EXPECT_EQ(Run({"get", "C39ENA"}).exitCode, 0);
}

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
        {"/dev/null", "not a terminal"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool(OVSCAN_PATH, {"--port", c.port, "info"});
        EXPECT_EQ(r.exitCode, 2) << c.port;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.port << ": " << r.err;
    }
}

TEST_F(Ovscan, UsageErrorsExitOneBeforeThePortIsTouched)
{
    StartSim({"--initialised"});
    const std::vector<std::vector<std::string>> cases = {
        {"info"},                                        // no port
        {"--port", m_sim.Pty()},                         // no command
        {"--port", m_sim.Pty(), "fly"},                  // unknown command
        {"--port", m_sim.Pty(), "get"},                  // missing word
        {"--port", m_sim.Pty(), "get", "C39ENA", "x"},   // one word too many
        {"--port", m_sim.Pty(), "get", "NOSUCH"},        // not a menu command
        {"--port", m_sim.Pty(), "set", "C39ENA", "a b"}, // a space in the value
        {"--port", m_sim.Pty(), "raw", std::string(256, 'A')},
        {"--port", m_sim.Pty(), "info", "--count", "2"},
        {"--port", m_sim.Pty(), "scan", "--count", "0"},
        {"--port", m_sim.Pty(), "scan", "--timeout", "soon"},
        {"--port", m_sim.Pty(), "--bogus", "info"},
    };
    for (const auto& args : cases) {
        ToolResult r = RunTool(OVSCAN_PATH, args);
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_NE(r.err.find("ovscan: "), std::string::npos) << args.back();
    }
    ToolResult sim = m_sim.Stop();
    EXPECT_NE(sim.err.find("0 frames received"), std::string::npos) << sim.err;
}

TEST(OvscanHelp, ShowsExamplesAndExitCodes)
{
    ToolResult r = RunTool(OVSCAN_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* part : {"Examples:", "Exit codes:", "--port /dev/ttyUSB0 scan", "6  scan"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
