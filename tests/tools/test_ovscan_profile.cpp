// ovscan profile against ovscan-sim, as a person or a script runs it: the
// file a save writes, what an apply writes to the engine (the simulator's
// own line log), the table, the exit codes, the errors about a bad file,
// and the progress bar on a terminal that a pipe does not get.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "TempDir.h"
#include "ToolRunner.h"

namespace {

using ovtest::RunTool;
using ovtest::SimProcess;
using ovtest::ToolResult;

// Each test gets its own temporary folder and its own simulated engine. StartSim has to come
// before Run, because Run takes the port from the running simulator; Stop ends the simulator and
// hands back its log, so it belongs after the last Run.
class OvscanProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = ovsupport::MakeTempDir("ovscan-profile-test");
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build
        // paths from an empty folder name.
        ASSERT_FALSE(m_tmp.empty());
    }
    void TearDown() override { ovsupport::RemoveTempDir(m_tmp); }

    void StartSim(std::vector<std::string> args)
    {
        // The common flags go in front, so a test lists only what is special to its engine.
        args.insert(args.begin(), {"--initialised", "--verbose"});
        ASSERT_TRUE(m_sim.Start(args)) << "ovscan-sim did not start";
    }

    ToolResult Run(std::vector<std::string> args)
    {
        // The port option has to stand before the subcommand words, so it is inserted at the front
        // and the tests pass only the words that matter to them.
        args.insert(args.begin(), {"--port", m_sim.Pty()});
        return RunTool(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp}, 120000);
    }

    std::string Path(const std::string& name) const { return m_tmp + "/" + name; }

    std::string Write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary that closes at the end of this statement, so the text is
        // flushed to disk before the caller hands the path to a tool.
        std::ofstream(Path(name)) << text;
        return Path(name);
    }

    // The menu text of each frame that wrote a value, from the simulator's line log.
    static std::vector<std::string> WritesIn(const std::string& log)
    {
        std::vector<std::string> writes;
        std::istringstream lines(log);
        // A logged line such as "to engine    <SYN>M<CR>SHOTGN1.<CR><LF>" yields "SHOTGN1". The
        // spaces in the marker are part of the log's layout and must match it exactly.
        const std::string start = "to engine    <SYN>M<CR>";
        const std::string end = ".<CR><LF>";
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(start);
            // The length check keeps the unsigned subtraction in the substr below from wrapping on
            // a line too short to hold both markers.
            if (at == std::string::npos || line.size() < at + start.size() + end.size())
                continue;
            const std::string text = line.substr(at + start.size(), line.size() - at - start.size() - end.size());
            // Text ending in '?' asks for a value, and REVINF is left out by name because it sets
            // nothing either; what remains is counted as a write, in log order.
            if (text.back() != '?' && text != "REVINF")
                writes.push_back(text);
        }
        return writes;
    }

    std::string m_tmp;
    SimProcess m_sim;
};

TEST_F(OvscanProfile, ASavedProfileAppliesUnchangedAndAChangedOneSetsOnlyItsDifferences)
{
    StartSim({"--version-text", "OV bench engine 3.2"});
    const std::string saved = Path("saved.json");
    ToolResult r = Run({"profile", "save", saved});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("saved 166 engine and 10 library settings of \"OV bench engine 3.2\" to " + saved),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no bar in a pipe
    std::ifstream file(saved);
    // The ordered type keeps the keys in file order, so the dump further down differs from the
    // saved file in the edited values and not in the order of its entries.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(file);
    EXPECT_EQ(document["format"], 1);
    EXPECT_EQ(document["engine_version"], "OV bench engine 3.2");
    EXPECT_EQ(document["engine"]["AOSMPT"], 3000);
    EXPECT_EQ(document["library"]["key_delay"], (nlohmann::ordered_json{{"mode", 3}, {"ms", 1}}));

    r = Run({"profile", "apply", saved});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The total is the 166 engine and 10 library settings reported by the save.
    EXPECT_EQ(r.out, "0 set, 176 unchanged\n");

    // Both keys are already in the saved document, so these assignments replace values and add no
    // entries: the total stays 176, which gives 2 set and 174 unchanged below.
    document["engine"]["C39MIN"] = 6;
    document["engine"]["SHOTGN"] = 1;
    const std::string changed = Write("changed.json", document.dump(2));
    r = Run({"profile", "apply", changed});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared, so this also pins that unchanged settings are counted in the
    // last line and get no row.
    EXPECT_EQ(r.out,
              "SETTING  RESULT  BEFORE  WANTED  AFTER  NOTE\n"
              "SHOTGN   set     0       1       1\n"
              "C39MIN   set     4       6       6\n"
              "2 set, 174 unchanged\n");
    // What crossed the line: the two writes and nothing else written.
    EXPECT_EQ(WritesIn(m_sim.Stop().err), (std::vector<std::string>{"SHOTGN1", "C39MIN6"}));
}

TEST_F(OvscanProfile, DiffAndADryRunCompareAndWriteNothing)
{
    StartSim({});
    // C39MIN differs from the engine's 4, while C39MAX already is 80, so one setting would change
    // and one would not.
    const std::string profile = Write("p.json", R"({"format": 1, "engine": {"C39MIN": 9, "C39MAX": 80}})");
    for (std::vector<std::string> words : {std::vector<std::string>{"profile", "diff", profile},
                                           std::vector<std::string>{"profile", "apply", "--dry-run", profile}}) {
        ToolResult r = Run(words);
        // Exit code 13 tells a script that differences were found; the matching profile further
        // down gives 0.
        EXPECT_EQ(r.exitCode, 13) << words[1] << r.err;
        EXPECT_EQ(r.out,
                  "SETTING  RESULT     BEFORE  WANTED  AFTER  NOTE\n"
                  "C39MIN   would set  4       9       -\n"
                  "1 would be set, 1 unchanged\n")
            << words[1];
    }
    // Asking the engine itself shows that neither run changed the value, whatever the table said.
    EXPECT_EQ(Run({"get", "C39MIN"}).out, "4\n");
    const std::string same = Write("same.json", R"({"format": 1, "engine": {"C39MIN": 4}})");
    EXPECT_EQ(Run({"profile", "diff", same}).exitCode, 0);
    // The log covers every run since StartSim, so this holds for the diffs, the dry run and the
    // get together.
    EXPECT_TRUE(WritesIn(m_sim.Stop().err).empty());
}

TEST_F(OvscanProfile, AnotherEngineVersionWarnsAndStopsUnlessForced)
{
    StartSim({});
    const std::string profile =
        Write("p.json", R"({"format": 1, "engine_version": "Other engine 9", "engine": {"C39MIN": 7}})");
    ToolResult r = Run({"profile", "apply", profile});
    EXPECT_EQ(r.exitCode, 12) << r.err;
    // The warning is expected on standard output, while the hint about --force is expected on
    // standard error.
    EXPECT_NE(r.out.find("warning: the profile was saved from an engine whose version text is \"Other engine 9\"; "
                         "this engine's is \"Simulated linear engine 1.0\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("--force applies it anyway"), std::string::npos) << r.err;
    // The stop must come before any write, so the engine still has its starting value.
    EXPECT_EQ(Run({"get", "C39MIN"}).out, "4\n");

    r = Run({"profile", "apply", "--force", profile});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Forcing lifts the stop but does not silence the warning.
    EXPECT_NE(r.out.find("warning: the profile was saved from"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C39MIN   set     4       7       7"), std::string::npos) << r.out;
    EXPECT_EQ(Run({"get", "C39MIN"}).out, "7\n");
}

TEST_F(OvscanProfile, ARefusalShowsTheStatusAndTheRangeAndExitsFive)
{
    // An engine that refuses everything, the queries of the current values too.
    StartSim({"--nak"});
    // Both values lie inside their ranges (5000 is within 0 to 300000), so the tool's own check of
    // the file lets them through and the refusal comes from the engine.
    const std::string profile = Write("p.json", R"({"format": 1, "engine": {"C39ENA": 0, "AOSMPT": 5000}})");
    ToolResult r = Run({"profile", "apply", profile});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    // BEFORE and AFTER are dashes because the engine refuses the queries too, so no value is known
    // on either side of the write.
    EXPECT_NE(r.out.find("C39ENA   refused (NAK)  -       0       -      C39ENA takes 0 or 1 (off or on)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("AOSMPT   refused (NAK)  -       5000    -      AOSMPT takes 0 to 300000"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2 refused"), std::string::npos) << r.out;
}

TEST_F(OvscanProfile, EachBadFileIsToldWithTheEntryBeforeThePortIsTouched)
{
    struct Case {
        const char* text;  // nullptr: no file
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "cannot read"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\"", "the document ends too soon"},
        {"not json", "not a JSON document"},
        {"{\"format\": 3, \"engine\": {}}", "format: version 3 is newer"},
        {"{\"format\": 1, \"engine\": {\"C39XYZ\": 1}}", "engine.C39XYZ: unknown setting"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\": 81}}", "engine.C39MIN: 81 is out of range: C39MIN takes 0 to 80"},
        {"{\"format\": 1, \"engine\": {\"C39ENA\": \"on\"}}", "engine.C39ENA: takes a whole number, 0 or 1"},
        {"{\"format\": 1, \"library\": {\"suffix1\": 256}}", "library.suffix1: 256 is out of range"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh number for each case keeps the missing-file case from finding a file that
        // another case wrote.
        const std::string path = Path("bad" + std::to_string(n++) + ".json");
        if (c.text != nullptr)
            Write(path.substr(m_tmp.size() + 1), c.text);
        // No engine at all: the file is judged first.
        ToolResult r = RunTool(OVSCAN_PATH, {"--port", Path("no-such-port"), "profile", "apply", path},
                               {"TMPDIR=" + m_tmp});
        EXPECT_EQ(r.exitCode, 11) << path << r.err;
        // A file that was read is named first, as in "<path>: not a JSON document"; one that could
        // not be read is named last, as in "cannot read <path>". The parentheses make a
        // std::string first, since two character pointers cannot be added.
        const std::string said = c.text != nullptr ? path + ": " + c.error : c.error + (" " + path);
        EXPECT_NE(r.err.find("ovscan: " + said), std::string::npos)
            << (c.text ? c.text : "(none)") << "\n" << r.err;
        // Nothing may reach standard output, not even a table heading, so a script reading it sees
        // no half result.
        EXPECT_EQ(r.out, "");
    }
    // A save to a folder that is not there fails before the engine is read.
    ToolResult r = RunTool(OVSCAN_PATH, {"--port", Path("no-such-port"), "profile", "save", Path("none/p.json")},
                           {"TMPDIR=" + m_tmp});
    EXPECT_EQ(r.exitCode, 11) << r.err;
    EXPECT_NE(r.err.find("cannot write " + Path("none/p.json")), std::string::npos) << r.err;
    // Flags and words that do not fit.
    const std::vector<std::vector<std::string>> usage = {
        {"profile", "load", "p.json"}, {"profile", "save"}, {"profile", "save", "--dry-run", "p.json"},
        {"get", "--force", "C39ENA"}};
    // These expect 1 and not 11, so a wrong command line stays distinct from a bad file.
    for (const std::vector<std::string>& words : usage) {
        std::vector<std::string> args = {"--port", Path("no-such-port")};
        args.insert(args.end(), words.begin(), words.end());
        EXPECT_EQ(RunTool(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp}).exitCode, 1) << words[1];
    }
}

// ovscan with its standard error on a terminal of the test's own.
ToolResult RunOnTerminal(const std::vector<std::string>& args, const std::string& tmp)
{
    ToolResult result;
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return result;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    const int out = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is thrown away so that the captured text holds only what went to the
    // terminal on standard error.
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    // Through the emulator of a cross build (OVTEST_EMULATOR, words split at spaces), as every tool is started.
    std::vector<std::string> words;
    std::istringstream emulator(OVTEST_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back(word);
    words.push_back(OVSCAN_PATH);
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer into the strings of words, so words must not change from here until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string tmpEntry = "TMPDIR=" + tmp;
    // The child gets this one variable and inherits nothing else from the test's environment.
    std::vector<char*> envp = {tmpEntry.data(), nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must be closed: while it stays open the terminal still has a user, and the
    // read loop would not see the end when the child exits.
    close(slave);
    close(out);
    if (spawned) {
        // Until the child's end closes the terminal (EIO), or two minutes.
        char buffer[4096];
        // Only polls that bring nothing count towards the limit, so a run that keeps printing is
        // not cut off by its total length.
        for (int waited = 0; waited < 120000;) {
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 1000) <= 0) {
                waited += 1000;
                continue;
            }
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.err.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit status and is reported as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(master);
    return result;
}

TEST_F(OvscanProfile, ATerminalGetsAProgressBarAndAPipeNone)
{
    StartSim({});
    const std::string profile =
        Write("p.json", R"({"format": 1, "engine": {"C39MIN": 5, "C39MAX": 70, "C39VOT": 1, "C39SSX": 1}})");
    ToolResult onTerminal = RunOnTerminal({"--port", m_sim.Pty(), "profile", "apply", profile}, m_tmp);
    EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
    // The version text and four settings: five steps, the time left while some remain.
    EXPECT_NE(onTerminal.err.find("] 1/5 settings, about "), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find(" s left"), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("[##############################] 5/5 settings"), std::string::npos)
        << onTerminal.err;
    EXPECT_NE(onTerminal.err.find('\r'), std::string::npos);

    // The run on the terminal left C39MIN at 5, so going back to 4 is a real change and the pipe
    // run has work for which a bar could have been drawn.
    const std::string back = Write("back.json", R"({"format": 1, "engine": {"C39MIN": 4}})");
    ToolResult inPipe = Run({"profile", "apply", back});
    EXPECT_EQ(inPipe.exitCode, 0) << inPipe.err;
    EXPECT_EQ(inPipe.err, "");
}

}  // namespace
