// ovscan wedge as a user runs it on an X desktop (Xvfb): barcodes from
// ovscan-sim arrive in the focused X application, typed with the prefix and
// suffix asked for, or pasted from the clipboard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "ToolRunner.h"
#include "TypingWindow.h"
#include "XvfbServer.h"

namespace {

using ovtest::ChildProcess;
using ovtest::SimProcess;
using ovtest::ToolResult;

// Generous: the machine may be loaded by other builds.
const int kArriveMs = 20000;

class OvscanWedge : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = ovsupport::MakeTempDir("ovscan-wedge-test");
        ASSERT_FALSE(m_tmp.empty());
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;
        ASSERT_TRUE(m_window.Open(m_server.Display(), &error)) << error;
    }
    void TearDown() override { ovsupport::RemoveTempDir(m_tmp); }

    // Runs the wedge against an engine that scans the barcode every 300 ms
    // from its start: some go by before the wedge listens, and each one after
    // that arrives whole, with its prefix and suffix.
    void Wedge(const std::string& barcode, std::vector<std::string> flags, std::vector<std::string> env = {})
    {
        ASSERT_TRUE(m_sim.Start({"--initialised", "--scan-every", "300", "--repeat", "--barcode", barcode}));
        flags.insert(flags.begin(), {"--port", m_sim.Pty(), "wedge", "--display", m_server.Display()});
        env.push_back("TMPDIR=" + m_tmp);
        ASSERT_TRUE(m_wedge.Start(OVSCAN_PATH, flags, env));
    }

    ToolResult Stop()
    {
        m_wedge.Signal(SIGTERM);
        return m_wedge.Finish(30000);
    }

    // The first two barcodes typed are each what one should type.
    bool WaitTwice(const std::string& typed)
    {
        const std::string twice = typed + typed;
        return m_window.WaitFor([&](const std::string& text) { return text.size() >= twice.size(); }, kArriveMs) &&
               m_window.Text().compare(0, twice.size(), twice) == 0;
    }

    std::string m_tmp;
    ovtest::XvfbServer m_server;
    ovtest::TypingWindow m_window;
    SimProcess m_sim;
    ChildProcess m_wedge;
};

TEST_F(OvscanWedge, TypesEachBarcodeWithEnterAfterIt)
{
    Wedge("12:Hello world", {});
    EXPECT_TRUE(WaitTwice("Hello world\r")) << m_window.Text();
    ToolResult r = Stop();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("typing barcodes on"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(m_tmp));
}

TEST_F(OvscanWedge, PrefixAndSuffixAreTheOnesAskedFor)
{
    Wedge("9:A1", {"--prefix", "#", "--suffix", "\\t!", "--delay", "5"});
    EXPECT_TRUE(WaitTwice("#A1\t!")) << m_window.Text();
    EXPECT_EQ(Stop().exitCode, 0);
}

// Beyond ASCII too: the terminal's key map has no key for these, the desktop has.
TEST_F(OvscanWedge, EveryCharacterOfTheBarcodeArrivesTyped)
{
    const std::string barcode = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xC3\x9F\xF0\x9F\x98\x80 0189 AZaz\t\\";
    Wedge("12:" + barcode + "\\", {"--prefix", "#"}, {"OVSCANNER_CODEPAGE=UTF-8"});  // the simulator's escape
    EXPECT_TRUE(WaitTwice("#" + barcode + "\r")) << m_window.Text();
    ToolResult r = Stop();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("nothing typed"), std::string::npos) << r.err;
}

TEST_F(OvscanWedge, PasteGoesThroughTheClipboard)
{
    Wedge("9:PASTED", {"--paste"});
    EXPECT_TRUE(WaitTwice("[paste:PASTED]\r")) << m_window.Text();
    EXPECT_EQ(Stop().exitCode, 0);
}

// No X client of the test's own here: Xlib would end the test with the server.
TEST(OvscanWedgeDesktop, AnXServerThatGoesAwayEndsTheWedgeWithTen)
{
    const std::string tmp = ovsupport::MakeTempDir("ovscan-wedge-test");
    ovtest::XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--initialised", "--scan-every", "300", "--repeat", "--barcode", "9:A1"}));
    ChildProcess wedge;
    ASSERT_TRUE(wedge.Start(OVSCAN_PATH, {"--port", sim.Pty(), "wedge", "--display", server.Display()},
                            {"TMPDIR=" + tmp}));
    ASSERT_TRUE(wedge.WaitForErr("typing barcodes on", kArriveMs));
    server.Stop();
    ToolResult r = wedge.Finish(30000);
    EXPECT_EQ(r.exitCode, 10) << r.err;
    EXPECT_NE(r.err.find("the desktop output failed"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    ovsupport::RemoveTempDir(tmp);
}

// The keys of the uinput keyboard themselves are checked by the wedge's own
// suite; here, that ovscan makes the kernel keyboard and stops cleanly.
TEST(OvscanWedgeDesktop, UinputMakesAKernelKeyboard)
{
    if (access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "NOT RUN: /dev/uinput is missing or not writable here, so ovscan wedge --keys uinput was "
                        "not tested";
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--initialised"}));
    ChildProcess wedge;
    ASSERT_TRUE(wedge.Start(OVSCAN_PATH, {"--port", sim.Pty(), "wedge", "--keys", "uinput"}));
    ASSERT_TRUE(wedge.WaitForErr("typing barcodes on", kArriveMs));
    std::ifstream devices("/proc/bus/input/devices");
    std::string all((std::istreambuf_iterator<char>(devices)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("ovscan wedge"), std::string::npos);
    wedge.Signal(SIGTERM);
    EXPECT_EQ(wedge.Finish(30000).exitCode, 0);
}

TEST(OvscanWedgeDesktop, ADisplayThatIsNotThereExitsTen)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--initialised"}));
    ToolResult r = ovtest::RunTool(OVSCAN_PATH, {"--port", sim.Pty(), "wedge", "--display", ":987"});
    EXPECT_EQ(r.exitCode, 10) << r.err;
    EXPECT_NE(r.err.find("ovscan: "), std::string::npos) << r.err;
}

}  // namespace
