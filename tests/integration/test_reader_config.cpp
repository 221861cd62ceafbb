// The reader configuration exports against the simulated engine: scan
// time-out, sound paths, prefixes and suffixes, delay, multi-scan, symbology
// enabling and the version text.
#include "ScannerFixture.h"

#include <chrono>

using namespace ovtest;

namespace {

// Builds the text a sent command is compared with: for "AOSMPT500" it is SYN, M and CR, the
// command, a full stop, then CR and LF. The control characters stand as readable names, so
// SentFrames() must spell them in the same way or every comparison fails.
std::string Frame(const std::string& text)
{
    return "<SYN>M<CR>" + text + ".<CR><LF>";
}

// Keeps order and count, so a comparison with SentFrames() fails on a missing, an extra and a
// swapped command alike.
std::vector<std::string> Frames(const std::vector<std::string>& texts)
{
    std::vector<std::string> frames;
    for (const std::string& t : texts)
        frames.push_back(Frame(t));
    return frames;
}

// Reads a playback path back. The buffer starts zeroed, so an export that wrote nothing gives an
// empty string and not stray units. EXPECT is used because the function returns a value, and the
// fatal ASSERT macros work only in void functions.
std::u16string Path(int kind)
{
    OVWCHAR path[OVSCANNER_PATH_CHARS] = {};
    EXPECT_EQ(OVScannerGetSoundPath(kind, path), 1);
    return std::u16string(path);
}

// The tests call the exports without opening first, so they rely on the base to have opened the
// scanner. They call Open() themselves only after their own OVScannerClose.
class ReaderConfig : public OpenScannerFixture {};

// ---------------------------------------------------------------- scan time-out

TEST_F(ReaderConfig, SetTimeOutSendsTheValueWithinItsLimits)
{
    struct Case {
        int ms;
        std::string sent;
    };
    // Values below 500 go out as 500. 9999 still passes unchanged, but 10000 goes out as 9900, so
    // the value sent for too large a request is lower than the largest accepted one.
    const std::vector<Case> cases = {
        {100, "500"},   {-5, "500"},    {499, "500"},   {500, "500"},   {3000, "3000"},
        {9950, "9950"}, {9999, "9999"}, {10000, "9900"}, {20000, "9900"},
    };
    for (const Case& c : cases) {
        // Without this the frames of earlier cases would still be in the log and the one-frame
        // comparison would fail.
        sim->ClearLog();
        EXPECT_EQ(OVScannerSetTimeOut(c.ms), 1) << c.ms;
        EXPECT_EQ(SentFrames(), Frames({"AOSMPT" + c.sent})) << c.ms;
        // Checks that the engine took the value, beyond having been sent a well-formed frame.
        EXPECT_EQ(sim->Value("AOSMPT"), c.sent) << c.ms;
    }
}

TEST_F(ReaderConfig, GetTimeOutResetsOnlyAValueAbove9900)
{
    struct Case {
        std::string engine;
        int reported;
        std::vector<std::string> frames;
    };
    // 9900 is the last value kept. From 9901 on, the getter writes 3000 and asks again, and the
    // number it reports comes from that second query. 9950 is therefore accepted by the setter
    // above but replaced by the next read.
    const std::vector<Case> cases = {
        {"3000", 3000, {"AOSMPT?"}},
        {"9900", 9900, {"AOSMPT?"}},
        {"9901", 3000, {"AOSMPT?", "AOSMPT3000", "AOSMPT?"}},
        {"9950", 3000, {"AOSMPT?", "AOSMPT3000", "AOSMPT?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        // The value is planted in the simulated engine directly, because reaching it through the
        // export would tie this test to the setter's limits.
        ASSERT_TRUE(sim->SetValue("AOSMPT", c.engine));
        sim->ClearLog();
        // -1 is not an expected result, so an output that was never written shows up.
        int ms = -1;
        EXPECT_EQ(OVScannerGetTimeOut(&ms), 1);
        EXPECT_EQ(ms, c.reported);
        EXPECT_EQ(SentFrames(), Frames(c.frames));
    }
}

TEST_F(ReaderConfig, GetTimeOutResetsAStubbornEngineOnlyOnce)
{
    // The fixed reply also answers the write of 3000, so the second query still reads 9950. A
    // getter that repeated the reset until the value fell to 9900 would never return here.
    sim->SetCommandReply("AOSMPT", std::string("AOSMPT9950"));  // whatever it is told
    int ms = -1;
    EXPECT_EQ(OVScannerGetTimeOut(&ms), 1);
    EXPECT_EQ(ms, 9950) << "the second read is reported as it is";
    EXPECT_EQ(SentFrames(), Frames({"AOSMPT?", "AOSMPT3000", "AOSMPT?"}));
}

TEST_F(ReaderConfig, GetTimeOutWithANullOutputOnlyQueries)
{
    // 9950 would be reset if an output were given, so the unchanged engine value at the end shows
    // that the null output is what prevents the write.
    ASSERT_TRUE(sim->SetValue("AOSMPT", "9950"));
    EXPECT_EQ(OVScannerGetTimeOut(nullptr), 1);
    EXPECT_EQ(SentFrames(), Frames({"AOSMPT?"})) << "no number read, so nothing to reset";
    EXPECT_EQ(sim->Value("AOSMPT"), "9950");
}

TEST_F(ReaderConfig, GetTimeOutWithoutAReplyLeavesTheOutput)
{
    sim->SetSilent(true);
    int ms = 1234;
    auto start = Clock::now();
    // This getter reports a missing reply as -1. The multi-scan, symbology and version getters
    // below answer 1 in the same situation, so their callers can tell only from the untouched
    // output.
    EXPECT_EQ(OVScannerGetTimeOut(&ms), -1);
    // Only a lower bound is checked: the call must have waited at least two seconds for the
    // engine, and a slow machine cannot fail it.
    EXPECT_GE(ElapsedMs(start), 2000.0);
    EXPECT_EQ(ms, 1234);
}

// ---------------------------------------------------------------- sound paths

TEST_F(ReaderConfig, SoundPathsAreEmptyAtFirstAndKeptAcrossCloseAndOpen)
{
    EXPECT_EQ(Path(1), u"") << "not the stored default";
    EXPECT_EQ(Path(0), u"");
    ASSERT_EQ(OVScannerSetSoundPath(1, u"\\good.wav"), 1);
    ASSERT_EQ(OVScannerSetSoundPath(0, u"\\fail0.wav"), 1);
    EXPECT_EQ(Path(1), u"\\good.wav");
    EXPECT_EQ(Path(0), u"\\fail0.wav");
    // Kind 5 shares its slot with kind 0, so this replaces "\\fail0.wav".
    ASSERT_EQ(OVScannerSetSoundPath(5, u"\\fail5.wav"), 1);
    EXPECT_EQ(Path(0), u"\\fail5.wav") << "every kind but 1 is the no-read path";
    EXPECT_EQ(Path(-3), u"\\fail5.wav");
    EXPECT_EQ(Path(1), u"\\good.wav");

    // The paths read after reopening cannot come from the registry file, since stored paths are
    // not loaded into playback. They have to outlive the close inside the library.
    ASSERT_EQ(OVScannerClose(0), 1);
    Open();
    EXPECT_EQ(Path(1), u"\\good.wav");
    EXPECT_EQ(Path(0), u"\\fail5.wav");
}

TEST_F(ReaderConfig, ASoundPathThatDoesNotFitChangesNothing)
{
    // 511 units and the terminator make 512, the most that is accepted. One unit more is refused
    // as a whole, not cut.
    const std::u16string longest(511, u'a');
    ASSERT_EQ(OVScannerSetSoundPath(1, longest.c_str()), 1);
    EXPECT_EQ(Path(1), longest);
    // Taken after the accepted set, because that call itself stores the paths.
    const std::string stored = ReadRegistryFile();

    const std::u16string tooLong(512, u'b');
    // A refused path still answers 1, so the return value says nothing about it. Only the
    // read-backs and the file comparison below can show that nothing changed.
    EXPECT_EQ(OVScannerSetSoundPath(1, tooLong.c_str()), 1);
    EXPECT_EQ(OVScannerSetSoundPath(0, tooLong.c_str()), 1);
    EXPECT_EQ(OVScannerSetSoundPath(1, nullptr), 1);
    EXPECT_EQ(Path(1), longest);
    EXPECT_EQ(Path(0), u"");
    EXPECT_EQ(ReadRegistryFile(), stored) << "nothing stored either";
    EXPECT_EQ(OVScannerGetSoundPath(1, nullptr), 1);
}

// ---------------------------------------------------------------- prefixes and suffixes

TEST_F(ReaderConfig, PrefixesAndSuffixesKeepTheLowByte)
{
    // Pairing each setter with its getter lets one loop run the same values through all four
    // exports, with the name telling which one failed.
    struct Pair {
        const char* name;
        int (*set)(int);
        int (*get)(char*);
    };
    const std::vector<Pair> pairs = {
        {"prefix 1", OVScannerSetPrefix1, OVScannerGetPrefix1},
        {"prefix 2", OVScannerSetPrefix2, OVScannerGetPrefix2},
        {"suffix 1", OVScannerSetSuffix1, OVScannerGetSuffix1},
        {"suffix 2", OVScannerSetSuffix2, OVScannerGetSuffix2},
    };
    // 0x141 leaves 0x41, which is 'A'; 0x1FF leaves 0xFF; 0x300 leaves 0, so a non-zero argument
    // can clear the character.
    const std::vector<std::pair<int, char>> values = {{0x141, 'A'}, {'~', '~'}, {0x1FF, '\xFF'}, {0x300, 0}};
    for (const Pair& p : pairs) {
        for (const auto& v : values) {
            // Set anew for each value, as 'x' is none of the expected results and a getter that
            // wrote nothing would otherwise pass on an old one.
            char read = 'x';
            EXPECT_EQ(p.set(v.first), 1) << p.name;
            EXPECT_EQ(p.get(&read), 1) << p.name;
            EXPECT_EQ(read, v.second) << p.name << " set to " << v.first;
        }
        EXPECT_EQ(p.get(nullptr), 1) << p.name;
    }
}

// ---------------------------------------------------------------- read-backs without an output

TEST_F(ReaderConfig, ReadBacksWithANullOutputStillAskTheEngine)
{
    EXPECT_EQ(OVScannerGetReceiveType(nullptr), 1);
    EXPECT_EQ(OVScannerGetSoundType(1, nullptr), 1);
    EXPECT_EQ(OVScannerGetDelay(nullptr, nullptr), 1);
    // The two outputs are independent: either may be null and the other is still filled. 3 and 1
    // are the mode and delay that every open starts with.
    int mode = -1;
    EXPECT_EQ(OVScannerGetDelay(&mode, nullptr), 1);
    EXPECT_EQ(mode, 3);
    int ms = -1;
    EXPECT_EQ(OVScannerGetDelay(nullptr, &ms), 1);
    EXPECT_EQ(ms, 1);
    EXPECT_TRUE(SentFrames().empty()) << "library-side values";

    // From here the answers come from the engine, so each call sends its query even though there
    // is nowhere to put the result.
    EXPECT_EQ(OVScannerGetMultiScan(nullptr), 1);
    EXPECT_EQ(OVScannerGetSymboleEnable(OVSYM_CODE39, nullptr), 1);
    EXPECT_EQ(OVScannerGetVersion(nullptr), 1);
    // The version call accounts for the last two frames: it asks for the power mode before REVINF.
    // REVINF itself carries no question mark.
    EXPECT_EQ(SentFrames(), Frames({"SHOTGN?", "C39ENA?", "PWRMOD?", "REVINF"}));
}

// ---------------------------------------------------------------- delay

TEST_F(ReaderConfig, DelayModesGiveTheirDelays)
{
    struct Case {
        int mode, ms;
        int delay;
    };
    // Modes 0 to 3 have fixed delays of 0, 100, 10 and 1 and ignore the argument. Mode 4 takes the
    // argument, with a negative one as 0, and keeps 5000 whole. The other modes tried here do the
    // same but stop at 1000, so mode 7 with 5000 gives 1000.
    const std::vector<Case> cases = {
        {0, 50, 0},    {1, 5000, 100}, {2, 50, 10},     {3, 500, 1},  {4, 5000, 5000},
        {4, -5, 0},    {7, 5000, 1000}, {7, -5, 0},     {5, 300, 300}, {-1, 2000, 1000},
    };
    for (const Case& c : cases) {
        int mode = -99, ms = -99;
        EXPECT_EQ(OVScannerSetDelay(c.mode, c.ms), 1);
        EXPECT_EQ(OVScannerGetDelay(&mode, &ms), 1);
        // The mode is reported exactly as given, even 7 or -1, although those are stored in the
        // registry as 0.
        EXPECT_EQ(mode, c.mode) << c.mode << ", " << c.ms;
        EXPECT_EQ(ms, c.delay) << c.mode << ", " << c.ms;
    }
}

TEST_F(ReaderConfig, EveryOpenStartsAtMode3With1Ms)
{
    int mode = -1, ms = -1;
    EXPECT_EQ(OVScannerGetDelay(&mode, &ms), 1);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(ms, 1);
    // Mode 4 with 5000 differs from the starting values in both numbers, so neither can pass after
    // the reopen by being left over.
    ASSERT_EQ(OVScannerSetDelay(4, 5000), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    Open();
    EXPECT_EQ(OVScannerGetDelay(&mode, &ms), 1);
    EXPECT_EQ(mode, 3) << "the stored delay is not loaded";
    EXPECT_EQ(ms, 1);
}

// ---------------------------------------------------------------- multi-scan

TEST_F(ReaderConfig, SetMultiScanSendsOneOrZero)
{
    // Every non-zero argument, negative ones included, becomes "1"; the engine is never sent the
    // caller's number.
    const std::vector<std::pair<int, std::string>> cases = {{1, "1"}, {5, "1"}, {-1, "1"}, {0, "0"}};
    for (const auto& c : cases) {
        sim->ClearLog();
        EXPECT_EQ(OVScannerSetMultiScan(c.first), 1);
        EXPECT_EQ(SentFrames(), Frames({"SHOTGN" + c.second})) << c.first;
        EXPECT_EQ(sim->Value("SHOTGN"), c.second);
    }
}

TEST_F(ReaderConfig, GetMultiScanIsOneOnlyForTheExactReply)
{
    // The first check uses what the engine really answers to the query, which ties the exact text
    // demanded in the table below to the simulated protocol.
    ASSERT_TRUE(sim->SetValue("SHOTGN", "1"));
    int on = -1;
    EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
    EXPECT_EQ(on, 1) << "the engine's own reply";
    // The whole reply must equal "SHOTGN1", so a longer number, a trailing space or lower case
    // reads as off. An empty reply is still a reply and writes 0, unlike no reply at all. The
    // 300-character entry covers a reply far longer than the expected one.
    const std::vector<std::pair<std::string, int>> replies = {
        {"SHOTGN1", 1}, {"SHOTGN0", 0}, {"SHOTGN10", 0}, {"SHOTGN1 ", 0},
        {"SHOTGN", 0},  {"shotgn1", 0}, {"", 0},         {std::string(300, '1'), 0},
    };
    for (const auto& r : replies) {
        sim->SetCommandReply("SHOTGN", r.first);
        on = -1;
        EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
        EXPECT_EQ(on, r.second) << "reply \"" << r.first << "\"";
    }
}

TEST_F(ReaderConfig, GetMultiScanWithoutAReplyLeavesTheOutput)
{
    // std::nullopt means the engine does not answer, which differs from the empty string used
    // above: the output keeps its 7.
    sim->SetCommandReply("SHOTGN", std::nullopt);
    int on = 7;
    EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
    EXPECT_EQ(on, 7);
}

// ---------------------------------------------------------------- symbology enabling

TEST_F(ReaderConfig, SetAllSymbologiesSwitchesEveryEnable)
{
    // One ALLENA command does the whole job. The values of single symbologies are read afterwards
    // to see that the engine applied it to them.
    EXPECT_EQ(OVScannerSetALLSymboleEnable(0), 1);
    EXPECT_EQ(sim->Value("C39ENA"), "0");
    EXPECT_EQ(sim->Value("UPEEN0"), "0");
    EXPECT_EQ(OVScannerSetALLSymboleEnable(7), 1);
    EXPECT_EQ(SentFrames(), Frames({"ALLENA0", "ALLENA1"}));
    EXPECT_EQ(sim->Value("C39ENA"), "1");
}

// One row of the enable map; each becomes a test of its own through the parameterised suite below.
struct EnableRow {
    int number;
    const char* command;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnableRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const EnableRow& row, std::ostream* out)
{
    *out << row.number << " " << row.command;
}

// Every number the enable exports accept, with its engine switch.
const EnableRow kEnableMap[] = {
    {5, "CPCENA"},   {6, "CBRENA"},   {8, "C11ENA"},   {9, "128ENA"},   {12, "C39ENA"},
    {14, "C93ENA"},  {16, "CPNENA"},  {19, "EA8ENA"},  {20, "E13ENA"},  {22, "I25ENA"},
    {29, "MSIENA"},  {34, "PLSENA"},  {40, "TELENA"},  {43, "UPBENA"},  {52, "X25ENA"},
    {53, "UPEEN0"},  {55, "GS1ENA"},  {65, "ISBENA"},  {115, "C39B32"}, {121, "RSSENA"},
    {125, "N25ENA"}, {127, "A25ENA"}, {128, "R25ENA"}, {129, "RSEENA"}, {130, "RSLENA"},
};

// Every row gets a fresh fixture, so the frame log holds only that row's commands and no clearing
// is needed.
class SymbologyEnable : public ReaderConfig, public ::testing::WithParamInterface<EnableRow> {};

TEST_P(SymbologyEnable, SwitchesAndReadsItsOwnCommand)
{
    // A std::string, because the frames are built with command + "0" and two char pointers cannot
    // be added.
    const std::string command = GetParam().command;
    const int number = GetParam().number;
    EXPECT_EQ(OVScannerSetSymboleEnable(number, 0), 1);
    EXPECT_EQ(sim->Value(command), "0");
    int on = -1;
    EXPECT_EQ(OVScannerGetSymboleEnable(number, &on), 1);
    EXPECT_EQ(on, 0);
    // 2 has to arrive as "1": the argument counts only as zero or non-zero.
    EXPECT_EQ(OVScannerSetSymboleEnable(number, 2), 1);
    EXPECT_EQ(sim->Value(command), "1");
    EXPECT_EQ(OVScannerGetSymboleEnable(number, &on), 1);
    EXPECT_EQ(on, 1);
    // The digit is appended to the whole command, even one that ends in a digit: row 53 sends
    // UPEEN00, UPEEN0?, UPEEN01 and UPEEN0?.
    EXPECT_EQ(SentFrames(), Frames({command + "0", command + "?", command + "1", command + "?"}));
}

INSTANTIATE_TEST_SUITE_P(EnableMap, SymbologyEnable, ::testing::ValuesIn(kEnableMap),
                         [](const ::testing::TestParamInfo<EnableRow>& info) {
                             // googletest accepts only letters, digits and underscores here and
                             // needs unique names, so a number entered twice in the map would be
                             // rejected at start.
                             return "Number" + std::to_string(info.param.number);
                         });

TEST_F(ReaderConfig, NumbersOutsideTheEnableMapSendNothing)
{
    // 44, 30, 120, 76 and 77 are reported with decoded data but enabled by other numbers.
    for (int number : {0, 3, 30, 44, 76, 77, 120, 131, 1000, -12}) {
        int on = 7;
        EXPECT_EQ(OVScannerSetSymboleEnable(number, 1), 1) << number;
        EXPECT_EQ(OVScannerGetSymboleEnable(number, &on), 1) << number;
        EXPECT_EQ(on, 7) << number;
    }
    // Checked after the loop, so it covers both the setter and the getter for all the numbers.
    // Their return value of 1 does not tell an unknown number from a known one.
    EXPECT_TRUE(SentFrames().empty());
}

TEST_F(ReaderConfig, GetSymbologyEnableIsOneOnlyForExactlyOneBehindTheEcho)
{
    // The six characters of the echo are skipped whatever they are, and the rest must be exactly
    // "1". "XXXXXX1" therefore reads as on, while "C3", shorter than the echo, reads as off.
    const std::vector<std::pair<std::string, int>> replies = {
        {"C39ENA1", 1},  {"C39ENA0", 0}, {"C39ENA11", 0}, {"C39ENA1x", 0},
        {"C39ENA", 0},   {"C3", 0},      {"", 0},         {"XXXXXX1", 1},  // the echo itself is not checked
        {std::string(300, '1'), 0},
    };
    for (const auto& r : replies) {
        sim->SetCommandReply("C39ENA", r.first);
        // Starts at -1, so an expected 0 proves that the getter wrote it.
        int on = -1;
        EXPECT_EQ(OVScannerGetSymboleEnable(OVSYM_CODE39, &on), 1);
        EXPECT_EQ(on, r.second) << "reply \"" << r.first << "\"";
    }
}

TEST_F(ReaderConfig, GetSymbologyEnableWithoutAReplyLeavesTheOutput)
{
    sim->SetCommandReply("C39ENA", std::nullopt);
    int on = 7;
    EXPECT_EQ(OVScannerGetSymboleEnable(OVSYM_CODE39, &on), 1);
    EXPECT_EQ(on, 7);
}

// ---------------------------------------------------------------- version

TEST_F(ReaderConfig, VersionProbesThePowerModeOnceWhenItReadsOne)
{
    sim->SetVersionText("Linear engine 4.2 build 77");
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
    EXPECT_EQ(OVScannerGetVersion(version), 1);
    EXPECT_EQ(Narrow(version), "Linear engine 4.2 build 77");
    EXPECT_EQ(SentFrames(), Frames({"PWRMOD?", "REVINF"}));
}

TEST_F(ReaderConfig, VersionProbesThePowerModeFiveTimesWhenItReadsAnotherNumber)
{
    for (const char* mode : {"0", "2"}) {
        // Any number but 1 makes the library ask again. After five tries it gives up and requests
        // the version all the same, so the text still arrives.
        ASSERT_TRUE(sim->SetValue("PWRMOD", mode));
        sim->ClearLog();
        OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
        EXPECT_EQ(OVScannerGetVersion(version), 1);
        EXPECT_EQ(Narrow(version), "Simulated linear engine 1.0");
        EXPECT_EQ(SentFrames(), Frames({"PWRMOD?", "PWRMOD?", "PWRMOD?", "PWRMOD?", "PWRMOD?", "REVINF"})) << mode;
    }
}

TEST_F(ReaderConfig, VersionWithoutAReplyLeavesTheBuffer)
{
    sim->SetCommandReply("REVINF", std::nullopt);
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = u"untouched";
    auto start = Clock::now();
    EXPECT_EQ(OVScannerGetVersion(version), 1);
    // The wait of at least three seconds ends with a return value of 1, so a caller sees the
    // missing version only by the buffer it filled beforehand.
    EXPECT_GE(ElapsedMs(start), 3000.0);
    EXPECT_EQ(Narrow(version), "untouched");
}

TEST_F(ReaderConfig, AVersionTextLongerThanTheBufferStaysInsideIt)
{
    sim->SetVersionText(std::string(1500, 'V'));
    // The 16 extra units are guards: a '#' that changed shows a write past the size the export may
    // assume.
    std::vector<OVWCHAR> buffer(OVSCANNER_REPLY_CHARS + 16, u'#');
    // Makes the buffer the string "u", so an export that writes nothing leaves a terminated text
    // that can be told from the reply's 'V's.
    buffer[0] = u'u';
    buffer[1] = 0;
    EXPECT_EQ(OVScannerGetVersion(buffer.data()), 1);
    for (size_t i = OVSCANNER_REPLY_CHARS; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], u'#') << "written past the buffer at " << i;
    std::u16string text(buffer.data());
    EXPECT_LT(text.size(), size_t(OVSCANNER_REPLY_CHARS)) << "terminated inside the buffer";
    // Both leaving the buffer alone and delivering a shortened text are accepted; the test fixes
    // only that nothing else appears in it.
    EXPECT_TRUE(text == u"u" || text.find_first_not_of(u'V') == std::u16string::npos)
        << "unchanged, or a part of the reply";
}

}  // namespace
