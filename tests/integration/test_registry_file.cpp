// The registry file as an application meets it through the exports: a file
// the platform cannot read, what else may stand at its path, and saves cut
// short by a kill.
#include "ScannerFixture.h"
#include "SelfTest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

using namespace ovtest;

namespace {

// Kept without the brackets of a header line, so that a case can leave the closing one off to
// damage the header; FindRegistryValue takes it in this form too.
const std::string kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI";
const char kHeader[] = "Windows Registry Editor Version 5.00";

// Binary mode keeps NULs and line ends as they stand. A file that cannot be opened reads as an
// empty string, the same as an empty file.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// following open of the scanner reads it.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names in the directory beside the registry file and the engine's devices.
std::vector<std::string> Beside(const std::string& dir)
{
    // The iterator lists hidden names too, so a leftover ".registry.reg.tmp" shows up here. Its
    // order is unspecified, hence the sort before the names are compared.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "registry.reg" && name != "devices")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the whole log, entries of other kinds included, so a test calls it once per case, after
// the last step whose events it wants to see.
std::vector<Event> RegistryEvents()
{
    return EventsOfKind(DrainEvents(), OVPLATFORM_EVENT_REGISTRY);
}

// The 'x' gives away an export that answers 1 without writing its output: no test here expects
// that letter.
char Prefix1()
{
    char c = 'x';
    EXPECT_EQ(OVScannerGetPrefix1(&c), 1);
    return c;
}

class RegistryFile : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
    }

    // Open that fails the test instead of hanging when something at the
    // registry path blocks it.
    bool OpenWithinBound()
    {
        // The open runs on its own thread so that this one can keep the time. The future's
        // destructor waits for that thread, so a blocked open has to be released before this
        // method can return.
        auto opened = std::async(std::launch::async, [] { return OVScannerOpen(0); });
        if (opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return opened.get() == 1;
        // Opening a FIFO for reading waits for a writer, which this open supplies. O_NONBLOCK
        // keeps it from waiting in its turn: with no reader there it fails, and fd is -1.
        int fd = open(RegistryPath().c_str(), O_WRONLY | O_NONBLOCK);  // releases a reader blocked on a FIFO
        ADD_FAILURE() << "OVScannerOpen blocked on the registry path";
        opened.wait();
        if (fd >= 0)
            close(fd);
        return false;
    }
};

// Both files fail at the header, so nothing in them is taken over. The second holds PREFIX1 as
// 0x42, which is 'B'; reading 0 after open shows that the value under the foreign header was
// ignored.
TEST_F(RegistryFile, AFileThePlatformCannotReadIsKeptAsideAndTheSavedValueSurvivesCloseAndOpen)
{
    const struct {
        const char* what;
        // A std::string because the bytes may include NULs: the garbage case starts and ends with
        // one and is built with its length, 13, or it would come out empty.
        std::string bytes;
    } cases[] = {
        {"binary garbage", std::string("\x00\x01\x02garbage\xff\xfe\x00", 13)},
        {"a newer header", "Windows Registry Editor Version 6.00\r\n\r\n[" + kKey + "]\r\n\"PREFIX1\"=dword:00000042\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(RegistryPath());
        // Clears the copy left by the case before, which would otherwise make two names where
        // exactly one is expected below.
        for (const std::string& name : Beside(m_dir))
            std::filesystem::remove(m_dir + "/" + name);
        WriteBytes(RegistryPath(), c.bytes);
        DrainEvents();

        Open();
        EXPECT_EQ(Prefix1(), 0) << "read as an empty registry";
        EXPECT_EQ(OVScannerSetPrefix1('A'), 1);
        ASSERT_EQ(OVScannerClose(0), 1);
        Open();
        EXPECT_EQ(Prefix1(), 'A');
        ASSERT_EQ(OVScannerClose(0), 1);

        std::vector<std::string> beside = Beside(m_dir);
        ASSERT_EQ(beside.size(), 1u);
        // rfind from position 0 is a test for a prefix; the rest of the name is left open, and the
        // event must quote it in full.
        EXPECT_EQ(beside[0].rfind("registry.reg.unreadable-", 0), 0u) << beside[0];
        EXPECT_TRUE(FileBytes(m_dir + "/" + beside[0]) == c.bytes) << "its bytes intact";
        std::vector<Event> events = RegistryEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_KEPT_ASIDE));
        EXPECT_NE(Narrow(events[0].text).find(beside[0]), std::string::npos) << Narrow(events[0].text);
    }
}

// Here the header is good, so the lines that can be read are loaded and the rest is at stake only
// when a save rewrites the file. That is why the directory is checked twice: empty after open, one
// copy after the save.
TEST_F(RegistryFile, AFileWithLinesThatCannotBeReadIsKeptAsItWasByTheNextSaveAndSaysWhichLines)
{
    const std::string head = std::string(kHeader) + "\r\n\r\n";
    const struct {
        const char* what;
        std::string bytes;
        // Zero where the damaged key header takes the values under it along; 'B', from dword 0x42,
        // where another line of the key is the damaged one.
        char prefixAtOpen;                 // what open loads of PREFIX1
        std::string lines;                 // in the words recorded
        std::vector<std::string> others;   // values of the key that read before and after
    } cases[] = {
        {"the scanner's key under a damaged header",
         head + "[" + kKey + "\r\n\"PREFIX1\"=dword:00000042\r\n\"SUFFIX1\"=dword:0000000d\r\n", 0,
         "line 3: [" + std::string(kKey) + ", a key header, and the 2 lines under it", {}},
        {"a damaged value beside the scanner's own",
         head + "[" + kKey + "]\r\n\"PREFIX1\"=dword:00000042\r\n\"SUFFIX1\"=dwrd:0d\r\n\"OTHER\"=dword:00000007\r\n",
         'B', "line 5: \"SUFFIX1\"=dwrd:0d", {"OTHER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(RegistryPath());
        for (const std::string& name : Beside(m_dir))
            std::filesystem::remove(m_dir + "/" + name);
        WriteBytes(RegistryPath(), c.bytes);
        DrainEvents();

        Open();
        EXPECT_EQ(Prefix1(), c.prefixAtOpen);
        EXPECT_TRUE(Beside(m_dir).empty()) << "reading keeps nothing aside";
        // SUFFIX2 is in neither file, so setting it forces a save without touching the values
        // compared before and after.
        EXPECT_EQ(OVScannerSetSuffix2('!'), 1);
        ASSERT_EQ(OVScannerClose(0), 1);
        Open();
        char suffix = 0;
        EXPECT_EQ(OVScannerGetSuffix2(&suffix), 1);
        EXPECT_EQ(suffix, '!') << "the change is saved";
        EXPECT_EQ(Prefix1(), c.prefixAtOpen) << "what was read stays";
        ASSERT_EQ(OVScannerClose(0), 1);
        for (const std::string& name : c.others) {
            RegistryValue value;
            EXPECT_TRUE(FindRegistryValue(kKey, name, &value)) << name;
        }

        std::vector<std::string> beside = Beside(m_dir);
        ASSERT_EQ(beside.size(), 1u) << "one copy, whatever the saves after it";
        EXPECT_EQ(beside[0].rfind("registry.reg.damaged-", 0), 0u) << beside[0];
        EXPECT_TRUE(FileBytes(m_dir + "/" + beside[0]) == c.bytes) << "its bytes intact";
        std::vector<Event> events = RegistryEvents();
        // One event for two opens and a save between them: the rewritten file has no damaged lines
        // left to report.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_DAMAGED_KEPT_ASIDE));
        EXPECT_NE(Narrow(events[0].text).find(c.lines), std::string::npos) << Narrow(events[0].text);
        EXPECT_NE(Narrow(events[0].text).find(beside[0]), std::string::npos) << Narrow(events[0].text);
    }
}

TEST_F(RegistryFile, AFileWithCrOnlyLineEndsLoadsAndIsRewrittenInPlace)
{
    // The first CR ends the header line and the second makes the blank line after it.
    WriteBytes(RegistryPath(), std::string(kHeader) + "\r\r[" + kKey + "]\r\"PREFIX1\"=dword:00000042\r" +
                                   "\"SUFFIX1\"=dword:0000000d\r");
    Open();
    EXPECT_EQ(Prefix1(), 'B');
    char suffix = 0;
    EXPECT_EQ(OVScannerGetSuffix1(&suffix), 1);
    // The value 0x0d is itself a CR, but it is stored as hex digits and so cannot be taken for one
    // of the file's line ends.
    EXPECT_EQ(suffix, '\r');
    EXPECT_EQ(OVScannerSetPrefix2('C'), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_TRUE(Beside(m_dir).empty());
    RegistryValue value;
    ASSERT_TRUE(FindRegistryValue(kKey, "PREFIX2", &value));
    EXPECT_EQ(value.Number(), static_cast<uint32_t>('C'));
    EXPECT_TRUE(RegistryEvents().empty());
}

TEST_F(RegistryFile, WhatIsNoFileAtThePathNeitherBlocksNorMovesAndTheExportsStillAnswerOne)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::filesystem::file_type type;  // what the path is, before and after
        const char* because;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         std::filesystem::file_type::fifo, "is a FIFO"},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         std::filesystem::file_type::directory, "is a directory"},
        {"a loop of links", [](const std::string& path) { std::filesystem::create_symlink("registry.reg", path); },
         std::filesystem::file_type::symlink, "loop of symbolic links"},
    };
    // The loop of links is one link naming itself: its relative target "registry.reg" is looked up
    // in the link's own directory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(RegistryPath());
        DrainEvents();
        ASSERT_TRUE(OpenWithinBound());
        EXPECT_EQ(Prefix1(), 0);
        EXPECT_EQ(OVScannerSetPrefix1('A'), 1) << "the result stays the export's own";
        EXPECT_EQ(OVScannerSetReceiveType(1), 1);
        ASSERT_EQ(OVScannerClose(0), 1);
        // symlink_status looks at the link itself; following the loop would give an error instead
        // of a type.
        EXPECT_EQ(std::filesystem::symlink_status(RegistryPath()).type(), c.type);
        EXPECT_TRUE(Beside(m_dir).empty());
        std::vector<Event> events = RegistryEvents();
        ASSERT_FALSE(events.empty()) << "each save that failed is recorded";
        for (const Event& event : events) {
            EXPECT_EQ(event.arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_NOT_SAVED));
            EXPECT_NE(Narrow(event.text).find(c.because), std::string::npos) << Narrow(event.text);
        }
        // Frees the path for the next case, whose make could not create its object over this one.
        std::filesystem::remove_all(RegistryPath());
    }
}

TEST_F(RegistryFile, ALinkAtThePathIsWrittenThroughAndStaysALink)
{
    // The link's target is relative and counts from the link's directory, m_dir. The target sits
    // one directory down, so a temporary file beside it can be told from one beside the link.
    const std::string target = m_dir + "/elsewhere/settings.reg";
    std::filesystem::create_directory(m_dir + "/elsewhere");
    WriteBytes(target, std::string(kHeader) + "\r\n\r\n[" + kKey + "]\r\n\"PREFIX1\"=dword:00000041\r\n");
    std::filesystem::create_symlink("elsewhere/settings.reg", RegistryPath());
    Open();
    EXPECT_EQ(Prefix1(), 'A');
    EXPECT_EQ(OVScannerSetPrefix1('Z'), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(RegistryPath()));
    // 'Z' is 0x5a. Looking in the target itself shows that the save went through the link.
    EXPECT_NE(FileBytes(target).find("\"PREFIX1\"=dword:0000005a"), std::string::npos);
    EXPECT_EQ(Beside(m_dir), std::vector<std::string>{"elsewhere"});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir + "/elsewhere"),
                            std::filesystem::directory_iterator()),
              1) << "no temporary file beside the target";
    Open();
    EXPECT_EQ(Prefix1(), 'Z');
}

// ---------------------------------------------------------------- killed while saving

// What the child said: its directory, the last save it started and the last it finished.
struct ChildReport {
    // Lets the parent remove the child's directory, since a killed child does not get to its
    // TearDown.
    std::string dir;
    long lastStarted = 0;
    long lastDone = 0;
    std::string pending;  // a line not yet ended

    // A read may end in the middle of a line. After "set 12\ndo", lastStarted is 12 and pending
    // holds "do"; "ne 12\n" then completes the line and sets lastDone to 12. A line the kill cut
    // short stays in pending and does not count.
    void Take(const char* data, size_t n)
    {
        pending.append(data, n);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.compare(0, 4, "dir ") == 0)
                dir = line.substr(4);
            else if (line.compare(0, 4, "set ") == 0)
                lastStarted = std::stol(line.substr(4));
            else if (line.compare(0, 5, "done ") == 0)
                lastDone = std::stol(line.substr(5));
        }
    }

    // Reads what arrives until the condition holds or timeoutMs has passed.
    bool ReadUntil(int fd, const std::function<bool()>& enough, int timeoutMs)
    {
        const Clock::time_point start = Clock::now();
        while (!enough()) {
            // The limit covers the whole call, not each read, so the time left is worked out anew
            // before every poll.
            int left = timeoutMs - static_cast<int>(ElapsedMs(start));
            struct pollfd poller = {fd, POLLIN, 0};
            if (left <= 0 || poll(&poller, 1, left) <= 0)
                return false;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file means the child is gone; what it said before that may still have met the
            // condition.
            if (n <= 0)
                return enough();
            Take(buffer, static_cast<size_t>(n));
        }
        return true;
    }
};

// Takes the low byte of each two-byte character up to the first zero, so it is right for plain
// ASCII only, which is all these tests store. What follows the zero in the fixed-size value is
// ignored.
std::string PathValue(const RegistryValue& value)
{
    std::string text;
    for (size_t i = 0; i + 1 < value.data.size() && value.data[i] != 0; i += 2)
        text.push_back(static_cast<char>(value.data[i]));
    return text;
}

// The file passes from round to round while each child counts from 1 again. Waiting for two
// finished saves makes sure the stored number is this child's. Killed during save 8, the child has
// reported "set 8" and "done 7", and the file may hold run-7 or run-8 but nothing else.
TEST_F(RegistryFile, SavesKilledAtRandomMomentsLeaveAWholeFileWithASetValueAndNoTemporaryFiles)
{
    std::random_device device;
    const unsigned seed = device();
    // The seed repeats the delays before the kills, though not the exact point a save has reached
    // by then.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t pid = ovsupport::StartSelf("RegistryFileSaver.SavesUntilKilled",
                                         {"OV_TEST_SAVE_FD=3", "OV_TEST_REGISTRY=" + RegistryPath()}, fds[1]);
        // With the parent's copy of the write end open, the pipe would not reach end of file when
        // the child dies.
        close(fds[1]);
        ASSERT_GT(pid, 0);
        ChildReport report;
        // Wait for a few whole saves, then kill it at a random moment of the next ones.
        bool bSaving = report.ReadUntil(fds[0], [&] { return report.lastDone >= 2; }, 60000);
        usleep(static_cast<useconds_t>(random() % 40000));
        kill(pid, SIGKILL);
        // The child must be gone before the file is examined, or a save still under way could
        // change it between the checks.
        ovsupport::WaitSelf(pid);
        // The condition never holds, so this reads what is left in the pipe up to its end or 200
        // ms. Without it lastStarted could lag behind the file and a correct save would fail the
        // upper bound.
        report.ReadUntil(fds[0], [] { return false; }, 200);
        close(fds[0]);
        if (!report.dir.empty())
            std::filesystem::remove_all(report.dir);
        // Checked only now so that a failure leaves neither a running child nor its directory
        // behind.
        ASSERT_TRUE(bSaving) << "the child never saved";

        const std::string text = ReadRegistryFile();
        ASSERT_EQ(text.compare(0, sizeof kHeader - 1, kHeader), 0) << "a whole registry file";
        RegistryValue path;
        ASSERT_TRUE(FindRegistryValue(kKey, "SNDPATH_SUCCESS", &path));
        // The path is stored at a fixed 512 bytes however short the text, so a smaller size would
        // mean a value cut off.
        EXPECT_EQ(path.data.size(), 512u);
        RegistryValue manual;
        EXPECT_TRUE(FindRegistryValue(kKey, "SNDMANUAL", &manual));
        const std::string stored = PathValue(path);
        ASSERT_EQ(stored.compare(0, 4, "run-"), 0) << stored;
        const long nStored = std::stol(stored.substr(4));
        EXPECT_GE(nStored, report.lastDone) << "a finished save is kept";
        EXPECT_LE(nStored, report.lastStarted) << "only a value that was set";
        std::vector<std::string> beside = Beside(m_dir);
        // The name is the same for every save, so leftovers of twelve kills do not pile up.
        EXPECT_LE(beside.size(), 1u) << "at most the one temporary name";
        for (const std::string& name : beside)
            EXPECT_EQ(name, ".registry.reg.tmp");
    }

    // The next save takes the temporary name over.
    Open();
    EXPECT_EQ(OVScannerSetSoundPath(1, u"final"), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_TRUE(Beside(m_dir).empty());
    RegistryValue path;
    ASSERT_TRUE(FindRegistryValue(kKey, "SNDPATH_SUCCESS", &path));
    EXPECT_EQ(PathValue(path), "final");
}

// Run only by the test above, in a child process: saves the good-read path
// over and over, saying on fd 3 when each save starts and ends.
class RegistryFileSaver : public ScannerFixture {
protected:
    void SetUp() override
    {
        // Only the variable's presence counts; its number is not read, and the test body writes to
        // fd 3 directly.
        if (getenv("OV_TEST_SAVE_FD") == nullptr)
            GTEST_SKIP() << "run by SavesKilledAtRandomMoments… in a child process";
        simOptions.initialised = true;
        ScannerFixture::SetUp();
    }
};

TEST_F(RegistryFileSaver, SavesUntilKilled)
{
    // Has to come before Open, so that the saves go to the parent's file and not to one of this
    // fixture's own.
    setenv("OVSCANNER_REGISTRY", getenv("OV_TEST_REGISTRY"), 1);
    Open();
    // Each line goes out in a single unbuffered write, so what was said before the kill is already
    // in the pipe.
    auto say = [](const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(3, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    say("dir " + m_dir);
    for (long i = 1; i < 1000000; ++i) {
        // Said before the save, as "done" is said after it: this order makes the two numbers a
        // lower and an upper bound for what the file holds.
        say("set " + std::to_string(i));
        ASSERT_EQ(OVScannerSetSoundPath(1, U16("run-" + std::to_string(i)).c_str()), 1);
        say("done " + std::to_string(i));
    }
}

}  // namespace
