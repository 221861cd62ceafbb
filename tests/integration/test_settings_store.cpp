// The preferences in the registry file: what open loads, what each export and
// close store, with their names, types, lengths, defaults and limits, and
// what another program stores in the same file meanwhile.
#include "ScannerFixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

// Handed to posix_spawnp below, so the settings tool runs with this process's environment.
extern char** environ;

using namespace ovtest;

namespace {

const std::string kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI";
// Type numbers of the Windows registry. The value lines below use the same ones: hex(1): is a
// REG_SZ given as bytes, hex(4): a REG_DWORD given as bytes, and a plain hex: is binary.
const uint32_t kRegSz = 1;
const uint32_t kRegDword = 4;
// What SNDPATH_SUCCESS holds when no good-read path was loaded or set; its no-read counterpart is
// the empty path.
const std::u16string kDefaultGoodReadPath = u"\\Nand\\ZorathApp\\ZR_BarcodeTray\\OV_Barcode.wav";

// The settings key of a registry file with these value lines.
std::string KeyWith(const std::string& values)
{
    // Each value line must bring its own \r\n, because only the blank line that ends the key is
    // added here.
    return "[" + kKey + "]\r\n" + values + "\r\n";
}

// Writes bytes as the comma-separated list a hex(n): value line takes: {0x41, 0x00} gives "41,00".
// It stays on one line, however long.
std::string HexList(const std::vector<uint8_t>& bytes)
{
    std::string list;
    char item[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(item, sizeof item, "%02x", bytes[i]);
        list += (i ? "," : "") + std::string(item);
    }
    return list;
}

// A path field as stored: UTF-16 units, zero-filled to 512 bytes.
std::vector<uint8_t> StoredPath(const std::u16string& units)
{
    std::vector<uint8_t> bytes(512, 0);
    // Stops at 256 units, so a longer path is cut and fills all 512 bytes with no terminator,
    // while a shorter one keeps the zeros after it.
    for (size_t i = 0; i < units.size() && i < 256; ++i) {
        // Low byte first: u'f' (0x0066) becomes 66 00.
        bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return bytes;
}

// The getters return a value, so they check the answer with EXPECT, as ASSERT needs a void
// function. The 'x' put in beforehand shows up if an export answers 1 without writing, which a 0
// would hide, since 0 is what many tests expect.
char Prefix1()
{
    char c = 'x';
    EXPECT_EQ(OVScannerGetPrefix1(&c), 1);
    return c;
}
char Prefix2()
{
    char c = 'x';
    EXPECT_EQ(OVScannerGetPrefix2(&c), 1);
    return c;
}
char Suffix1()
{
    char c = 'x';
    EXPECT_EQ(OVScannerGetSuffix1(&c), 1);
    return c;
}
char Suffix2()
{
    char c = 'x';
    EXPECT_EQ(OVScannerGetSuffix2(&c), 1);
    return c;
}
int StoredReceiveType()
{
    // No test sets -99, while -1 is a receive type that can be set and read back, so -1 could not
    // mark an unwritten result.
    int n = -99;
    EXPECT_EQ(OVScannerGetReceiveType(&n), 1);
    return n;
}
// Kind 1 is the good-read type, stored as SNDMANUAL; kind 0 is the no-read type, stored as
// SNDMANUAL2.
int StoredSoundType(int kind)
{
    int n = -99;
    EXPECT_EQ(OVScannerGetSoundType(kind, &n), 1);
    return n;
}

class SettingsStore : public ScannerFixture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, so that whatever it prepares already sees the option.
        simOptions.initialised = true;
        ScannerFixture::SetUp();
    }

    // Looks only at whether the name exists; a value of the wrong type or length counts as stored.
    bool Has(const std::string& name) const
    {
        RegistryValue value;
        return FindRegistryValue(kKey, name, &value);
    }

    // A stored number; -1 (and a failure) when it is not a 4-byte REG_DWORD.
    int64_t Dword(const std::string& name) const
    {
        // The result is 64 bits wide so that a stored 0xFFFFFFFF compares as a positive number and
        // stays distinct from the -1 of a missing value.
        RegistryValue value;
        if (!FindRegistryValue(kKey, name, &value)) {
            ADD_FAILURE() << name << " is not stored";
            return -1;
        }
        EXPECT_EQ(value.type, kRegDword) << name;
        EXPECT_EQ(value.data.size(), 4u) << name;
        return value.Number();
    }

    // A stored path: REG_SZ, always 512 bytes.
    std::vector<uint8_t> PathBytes(const std::string& name) const
    {
        RegistryValue value;
        if (!FindRegistryValue(kKey, name, &value)) {
            ADD_FAILURE() << name << " is not stored";
            // An empty result lets the caller carry on, so a test that indexes into the bytes must
            // check their size first.
            return {};
        }
        EXPECT_EQ(value.type, kRegSz) << name;
        EXPECT_EQ(value.data.size(), 512u) << name;
        return value.data;
    }

    // The values in force when open finds no key. They differ from those of a key that exists but
    // lacks the values: suffix 1 is a line feed here and 0 there.
    void ExpectDefaults()
    {
        EXPECT_EQ(Prefix1(), 0);
        EXPECT_EQ(Prefix2(), 0);
        EXPECT_EQ(Suffix1(), '\n');
        EXPECT_EQ(Suffix2(), 0);
        EXPECT_EQ(StoredReceiveType(), 0);
        EXPECT_EQ(StoredSoundType(1), 1);
        EXPECT_EQ(StoredSoundType(0), 0);
    }
};

// ---------------------------------------------------------------- loading

TEST_F(SettingsStore, WithoutTheKeyOpenGivesTheDefaultsAndWritesNothing)
{
    Open();
    ExpectDefaults();
    EXPECT_FALSE(Has("PREFIX1")) << "open writes nothing";
    EXPECT_FALSE(Has("SNDMANUAL"));

    // Close fills in the four characters even though no setter was called. Receive type, sounds
    // and delay reach the registry only through their own setters.
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(Dword("PREFIX1"), 0);
    EXPECT_EQ(Dword("PREFIX2"), 0);
    EXPECT_EQ(Dword("SUFFIX1"), 0x0A);
    EXPECT_EQ(Dword("SUFFIX2"), 0);
    for (const char* other : {"RECEIVETYPE", "SNDMANUAL", "SNDPATH_SUCCESS", "DELAYMODE", "DELAY"})
        EXPECT_FALSE(Has(other)) << "close saves only the characters, not " << other;
}

TEST_F(SettingsStore, StoredValuesLoadAtOpenWithoutAWrite)
{
    // Every number differs from the default in force, so a value that was not loaded shows. Two go
    // beyond a byte: of 0x141 the low byte 0x41 ('A') is kept, of 0x200 the low byte 0.
    WriteRegistry(KeyWith(
        "\"PREFIX1\"=dword:00000141\r\n"
        "\"PREFIX2\"=dword:0000005b\r\n"
        "\"SUFFIX1\"=dword:0000000d\r\n"
        "\"SUFFIX2\"=dword:00000200\r\n"
        "\"RECEIVETYPE\"=dword:00000001\r\n"
        "\"SNDMANUAL\"=dword:00000003\r\n"
        "\"SNDMANUAL2\"=dword:00000002\r\n"
        "\"DELAYMODE\"=dword:00000001\r\n"
        "\"DELAY\"=dword:000001f4\r\n"));
    // Taken from the file, not from the text passed in, so the comparison at the end covers what
    // open did and nothing else.
    const std::string before = ReadRegistryFile();
    Open();
    EXPECT_EQ(Prefix1(), 'A') << "the low byte of 0x141";
    EXPECT_EQ(Prefix2(), '[');
    EXPECT_EQ(Suffix1(), '\r');
    EXPECT_EQ(Suffix2(), 0);
    EXPECT_EQ(StoredReceiveType(), 1);
    EXPECT_EQ(StoredSoundType(1), 3);
    EXPECT_EQ(StoredSoundType(0), 2);
    // Mode 1 and 500 ms (0x1F4) are stored, yet the getter answers 3 and 1: open does not put the
    // stored delay in force.
    int mode = -1, ms = -1;
    ASSERT_EQ(OVScannerGetDelay(&mode, &ms), 1);
    EXPECT_EQ(mode, 3) << "the stored delay is for other readers";
    EXPECT_EQ(ms, 1);
    EXPECT_EQ(ReadRegistryFile(), before);
}

// Any stored number above 1 loads as 2, even 0xFFFFFFFF, which is not taken for -1. A value that
// is missing or too long loads as 0.
TEST_F(SettingsStore, StoredReceiveTypeReadsAsZeroOneOrTwo)
{
    struct Case {
        const char* stored;  // the value line, or "" for none
        int reported;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"\"RECEIVETYPE\"=dword:00000000", 0},
        {"\"RECEIVETYPE\"=dword:00000001", 1},
        {"\"RECEIVETYPE\"=dword:00000002", 2},
        {"\"RECEIVETYPE\"=dword:00000007", 2},
        {"\"RECEIVETYPE\"=dword:ffffffff", 2},
        {"\"RECEIVETYPE\"=hex(4):01,00,00,00,00,00,00,00", 0},  // too long to read: missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // OTHER keeps the key in place with a value in it when the case adds none. The file is
        // written anew each time because close adds the four characters to it.
        WriteRegistry(KeyWith(std::string("\"OTHER\"=dword:00000001\r\n") + c.stored + "\r\n"));
        Open();
        EXPECT_EQ(StoredReceiveType(), c.reported);
        ASSERT_EQ(OVScannerClose(0), 1);
    }
}

// Loading goes by length, not type: PREFIX1 has five bytes and SNDMANUAL eight where four fit, and
// the good-read path has 600 where 512 fit. Each of these is skipped whole, not cut to size.
TEST_F(SettingsStore, MissingOrUnreadableValuesLeaveWhatConstructionGave)
{
    // The key exists, so the key-missing defaults (suffix 1 = line feed) do
    // not apply; a value that is absent or longer than its field is skipped.
    WriteRegistry(KeyWith(
        "\"OTHER\"=dword:00000001\r\n"
        "\"PREFIX1\"=hex:41,00,00,00,00\r\n"
        "\"SUFFIX2\"=\"not a number\"\r\n"
        "\"SNDMANUAL\"=hex(4):02,00,00,00,00,00,00,00\r\n"
        "\"SNDMANUAL2\"=hex:02,00,00,00\r\n"  // four bytes of any type are read
        "\"SNDPATH_SUCCESS\"=hex(1):" + HexList(std::vector<uint8_t>(600, 0x41)) + "\r\n"));
    Open();
    EXPECT_EQ(Prefix1(), 0);
    EXPECT_EQ(Prefix2(), 0);
    EXPECT_EQ(Suffix1(), 0);
    EXPECT_EQ(Suffix2(), 0);
    EXPECT_EQ(StoredReceiveType(), 0);
    // Still 1 from construction, since the eight-byte SNDMANUAL was skipped; the binary SNDMANUAL2
    // has four bytes and loads as 2.
    EXPECT_EQ(StoredSoundType(1), 1);
    EXPECT_EQ(StoredSoundType(0), 2);
    // The next sound change stores the paths as they were loaded.
    ASSERT_EQ(OVScannerSetSoundType(1, 1), 1);
    // The default path proves that none of the 600 bytes of 0x41 were taken over.
    EXPECT_EQ(PathBytes("SNDPATH_SUCCESS"), StoredPath(kDefaultGoodReadPath));
    EXPECT_EQ(PathBytes("SNDPATH_FAIL"), StoredPath(u""));
}

// Settings must work in memory whatever stands at the registry's path. The two cases differ in
// what happens on disk: a file with the wrong content gives way to a new registry, while a
// directory cannot be replaced and stays.
TEST_F(SettingsStore, ADamagedOrUnreadableRegistryGivesTheDefaults)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::function<void()> repair;
        bool bKeptAside;  // the file is set aside and a fresh one saved; else nothing is saved
    };
    const std::string path = RegistryPath();
    const std::vector<Case> cases = {
        {"not a registry file",
         [&] {
             std::ofstream(path, std::ios::trunc) << "PREFIX1=65\n[garbage\n";
         },
         [] {}, true},
        {"a directory", [&] { std::filesystem::create_directory(path); },
         [&] { std::filesystem::remove_all(path); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, file or directory, so that each damage starts from an
        // empty path.
        std::filesystem::remove_all(path);
        c.damage();
        const std::string before = ReadRegistryFile();
        Open();
        ExpectDefaults();
        // The values in force change, and the exports answer 1, whether or
        // not the registry can store them.
        EXPECT_EQ(OVScannerSetPrefix1('p'), 1);
        EXPECT_EQ(OVScannerSetSoundType(1, 3), 1);
        EXPECT_EQ(Prefix1(), 'p');
        EXPECT_EQ(StoredSoundType(1), 3);
        EXPECT_EQ(OVScannerClose(0), 1);
        if (c.bKeptAside)
            EXPECT_EQ(Dword("PREFIX1"), 'p') << "a file that is not a registry is kept aside, never lost";
        else
            EXPECT_EQ(ReadRegistryFile(), before) << "what is no file is left alone";
        // The directory must go before the test ends, or the path would stay unusable for whatever
        // needs a registry file next.
        c.repair();
    }
}

// ---------------------------------------------------------------- storing

TEST_F(SettingsStore, EachCallStoresItsOwnGroup)
{
    // The order of calls matters: each EXPECT_FALSE(Has(...)) holds only because no earlier step
    // has stored that group. A setter writes its whole group, so the first prefix call also stores
    // PREFIX2 with its 0.
    Open();
    ASSERT_EQ(OVScannerSetPrefix1('x'), 1);
    EXPECT_EQ(Dword("PREFIX1"), 'x');
    EXPECT_EQ(Dword("PREFIX2"), 0) << "both prefixes";
    EXPECT_FALSE(Has("SUFFIX1"));
    // Only the low byte counts: 0x141 is stored as 0x41.
    ASSERT_EQ(OVScannerSetPrefix2(0x141), 1);
    EXPECT_EQ(Dword("PREFIX2"), 0x41);

    ASSERT_EQ(OVScannerSetSuffix2('y'), 1);
    EXPECT_EQ(Dword("SUFFIX1"), 0x0A) << "both suffixes";
    EXPECT_EQ(Dword("SUFFIX2"), 'y');
    EXPECT_FALSE(Has("RECEIVETYPE"));

    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    EXPECT_EQ(Dword("RECEIVETYPE"), 1);
    EXPECT_FALSE(Has("SNDMANUAL"));
    EXPECT_FALSE(Has("DELAYMODE"));

    // A delay of 0 in mode 2 is raised to 10 before it is stored.
    ASSERT_EQ(OVScannerSetDelay(2, 0), 1);
    EXPECT_EQ(Dword("DELAYMODE"), 2);
    EXPECT_EQ(Dword("DELAY"), 10);
    EXPECT_FALSE(Has("SNDMANUAL"));
}

// Close must not put back a value the application stored earlier once somebody else has replaced
// it. It adds only the characters that are missing and leaves names it does not know.
TEST_F(SettingsStore, CloseLeavesWhatAnotherProgramStoredMeanwhile)
{
    Open();
    ASSERT_EQ(OVScannerSetPrefix1('x'), 1);
    // Another program rewrites the key while the scanner is open.
    WriteRegistry(KeyWith("\"PREFIX1\"=dword:00000055\r\n\"SUFFIX1\"=dword:00000055\r\n\"FOREIGN\"=dword:00000007\r\n"));
    EXPECT_EQ(Prefix1(), 'x') << "seen only at the next open";
    ASSERT_EQ(OVScannerClose(0), 1);
    // The application's 'x' was in the file first and 0x55 replaced it, so the later store wins
    // although 'x' is still in force in memory.
    EXPECT_EQ(Dword("PREFIX1"), 0x55) << "stored after the application's own";
    EXPECT_EQ(Dword("SUFFIX1"), 0x55);
    EXPECT_EQ(Dword("PREFIX2"), 0) << "missing: stored by close";
    EXPECT_EQ(Dword("SUFFIX2"), 0);
    EXPECT_EQ(Dword("FOREIGN"), 7);
    // Only a new open brings the other program's character into force.
    Open();
    EXPECT_EQ(Prefix1(), 0x55);
}

// Stores numbers under the key from a process of its own, as a settings tool
// would, while this one has the scanner open; in a cross build through the
// emulator (OVTEST_EMULATOR).
void AnotherProgramStores(const std::vector<std::string>& values)
{
    std::vector<std::string> words;
    std::istringstream emulator(OVTEST_EMULATOR);
    // Splits the emulator command at white space, so it may carry arguments. A blank command adds
    // no words, and the tool itself becomes argv[0].
    for (std::string word; emulator >> word;)
        words.push_back(word);
    words.push_back(SETTINGS_TOOL_PATH);
    words.insert(words.end(), values.begin(), values.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change from here
    // until the process is spawned.
    for (std::string& word : words)
        argv.push_back(&word[0]);
    // posix_spawnp finds the end of the arguments by this null.
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH, so the emulator may be given by its bare name. A failed ASSERT
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << words[0];
    int status = 0;
    // Waiting here makes the order strict: the other program's store is finished before the
    // application's next call.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status means something only for a process that exited by itself, so WIFEXITED is
    // checked first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the settings tool failed";
}

// For each character the last store wins, whoever made it. A setter counts as a store of its own
// character only; the partner it writes along, and all that close writes, give way to what another
// process stored.
TEST_F(SettingsStore, CharactersAnotherProcessStoresWhileTheScannerIsOpenSurviveItsSavesAndClose)
{
    struct Case {
        const char* what;
        std::string atOpen;                  // the key's value lines before open; "" for no key
        std::function<void()> before;        // what the application does before the other program stores
        std::vector<std::string> other;      // what the other program stores meanwhile
        std::function<void()> after;         // what the application does after it
        // After the third case, for example: 'p' and 's' come from the setters, while PREFIX2
        // keeps 0x5B and SUFFIX1 keeps 0x5A, where the application held 0 and a line feed.
        std::vector<int64_t> stored;         // PREFIX1, PREFIX2, SUFFIX1, SUFFIX2 after close
    };
    const std::function<void()> nothing = [] {};
    const std::string fourStored =
        "\"PREFIX1\"=dword:00000061\r\n\"PREFIX2\"=dword:00000062\r\n"
        "\"SUFFIX1\"=dword:00000063\r\n\"SUFFIX2\"=dword:00000064\r\n";
    const std::vector<Case> cases = {
        {"no key at open; three characters stored by the other program", "", nothing,
         {"SUFFIX1=5A", "PREFIX2=5B", "SUFFIX2=5C"}, nothing, {0, 0x5B, 0x5A, 0x5C}},
        {"all four stored at open; two changed by the other program", fourStored, nothing,
         {"PREFIX2=5B", "SUFFIX1=5A"}, nothing, {'a', 0x5B, 0x5A, 'd'}},
        {"a setter stores its own character, and its partner only where nobody else wrote", "", nothing,
         {"PREFIX2=5B", "SUFFIX1=5A"},
         [] {
             EXPECT_EQ(OVScannerSetPrefix1('p'), 1);
             EXPECT_EQ(OVScannerSetSuffix2('s'), 1);
         },
         {'p', 0x5B, 0x5A, 's'}},
        {"set by the application after the other program: the application's", fourStored, nothing,
         {"PREFIX1=55", "SUFFIX2=56"},
         [] {
             EXPECT_EQ(OVScannerSetPrefix1('p'), 1);
             EXPECT_EQ(OVScannerSetSuffix2('s'), 1);
         },
         {'p', 'b', 'c', 's'}},
        {"stored by the other program after the application set it: the other program's", "",
         [] {
             EXPECT_EQ(OVScannerSetPrefix1('p'), 1);
             EXPECT_EQ(OVScannerSetSuffix1('s'), 1);
         },
         {"PREFIX1=55", "SUFFIX2=56"}, nothing, {0x55, 0, 's', 0x56}},
        {"another program's other values leave the characters to close", "", nothing, {"FOREIGN=7"}, nothing,
         {0, 0, 0x0A, 0}},
    };
    // In the order of Case::stored, since both are read with the same index.
    const char* const names[] = {"PREFIX1", "PREFIX2", "SUFFIX1", "SUFFIX2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases without a key need the file gone; otherwise they would open with the
        // characters of the case before.
        std::filesystem::remove(RegistryPath());
        if (!c.atOpen.empty())
            WriteRegistry(KeyWith(c.atOpen));
        Open();
        c.before();
        AnotherProgramStores(c.other);
        c.after();
        ASSERT_EQ(OVScannerClose(0), 1);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(Dword(names[i]), c.stored[i]) << names[i];
        // FOREIGN must survive close in the one case that stores it, and must not linger in the
        // others.
        EXPECT_EQ(Has("FOREIGN"), c.other == std::vector<std::string>{"FOREIGN=7"});

        // The next open takes what the file holds.
        Open();
        // The cast makes the character unsigned, so one above 0x7F would not compare as a negative
        // number.
        EXPECT_EQ(static_cast<uint8_t>(Prefix1()), c.stored[0]);
        EXPECT_EQ(static_cast<uint8_t>(Prefix2()), c.stored[1]);
        EXPECT_EQ(static_cast<uint8_t>(Suffix1()), c.stored[2]);
        EXPECT_EQ(static_cast<uint8_t>(Suffix2()), c.stored[3]);
        ASSERT_EQ(OVScannerClose(0), 1);
    }
}

// Compares whole files, so the order of the values counts too. A value that exists keeps its place
// when it changes, and new ones are added at the end in the order they are stored.
TEST_F(SettingsStore, WithNobodyElseWritingCloseAndTheSettersLeaveTheFileTheyAlwaysDid)
{
    // The expected text uses bare \n line ends, unlike the \r\n of the value lines put in before
    // open.
    const std::string head = "Windows Registry Editor Version 5.00\n\n[" + kKey + "]\n";
    const std::string fourStored =
        "\"PREFIX1\"=dword:00000061\r\n\"PREFIX2\"=dword:00000062\r\n"
        "\"SUFFIX1\"=dword:00000063\r\n\"SUFFIX2\"=dword:00000064\r\n";
    struct Case {
        const char* what;
        std::string atOpen;             // the key's value lines before open; "" for no key
        std::function<void()> calls;    // what the application does while open
        // In the case with numbers beyond a byte, 0x141 becomes 0x41 and 0x200 becomes 0, both in
        // place. PREFIX2 and SUFFIX1 then follow RECEIVETYPE. SUFFIX1 is 0 and not a line feed,
        // because the key existed at open.
        std::string file;               // the whole file after close; "" for the file as it was at open
    };
    const std::vector<Case> cases = {
        {"no key: close stores the four defaults", "", [] {},
         head + "\"PREFIX1\"=dword:00000000\n\"PREFIX2\"=dword:00000000\n"
                "\"SUFFIX1\"=dword:0000000a\n\"SUFFIX2\"=dword:00000000\n"},
        {"no key: each setter stores its group, in the order called", "",
         [] {
             EXPECT_EQ(OVScannerSetSuffix2('y'), 1);
             EXPECT_EQ(OVScannerSetPrefix1(0x141), 1);
         },
         head + "\"SUFFIX1\"=dword:0000000a\n\"SUFFIX2\"=dword:00000079\n"
                "\"PREFIX1\"=dword:00000041\n\"PREFIX2\"=dword:00000000\n"},
        {"stored numbers beyond a byte are stored again as their low byte, missing ones as they stand",
         "\"PREFIX1\"=dword:00000141\r\n\"SUFFIX2\"=dword:00000200\r\n\"RECEIVETYPE\"=dword:00000001\r\n", [] {},
         head + "\"PREFIX1\"=dword:00000041\n\"SUFFIX2\"=dword:00000000\n\"RECEIVETYPE\"=dword:00000001\n"
                "\"PREFIX2\"=dword:00000000\n\"SUFFIX1\"=dword:00000000\n"},
        {"a value too long to read is stored over", "\"PREFIX1\"=hex:41,00,00,00,00\r\n", [] {},
         head + "\"PREFIX1\"=dword:00000000\n\"PREFIX2\"=dword:00000000\n"
                "\"SUFFIX1\"=dword:00000000\n\"SUFFIX2\"=dword:00000000\n"},
        {"all four stored: close writes nothing", fourStored, [] {}, ""},
        {"all four stored: setting them again writes nothing", fourStored,
         [] {
             EXPECT_EQ(OVScannerSetPrefix2('b'), 1);
             EXPECT_EQ(OVScannerSetSuffix1('c'), 1);
         },
         ""},
        {"all four stored: a changed character is stored in its place", fourStored,
         [] { EXPECT_EQ(OVScannerSetSuffix1('z'), 1); },
         head + "\"PREFIX1\"=dword:00000061\n\"PREFIX2\"=dword:00000062\n"
                "\"SUFFIX1\"=dword:0000007a\n\"SUFFIX2\"=dword:00000064\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(RegistryPath());
        if (!c.atOpen.empty())
            WriteRegistry(KeyWith(c.atOpen));
        // Read after the key is written and before open, so that the cases expecting no write
        // compare with exactly what open found.
        const std::string atOpen = ReadRegistryFile();
        Open();
        c.calls();
        ASSERT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(ReadRegistryFile(), c.file.empty() ? atOpen : c.file);
    }
}

TEST_F(SettingsStore, TwoThreadsSettingBothCharactersOfAGroupLeaveTheLastOfEach)
{
    // Each save compares a character with what the registry holds before it
    // writes; the other thread's set in between must not bring back an older one.
    Open();
    // The characters run from 0x41 to 0x68 and only rise, so an older one written back last shows
    // as a smaller number.
    const int kRounds = 40;
    // Each thread sets one prefix, but both share a group, so each save also deals with the
    // character the other thread is changing.
    std::thread second([] {
        for (int i = 1; i <= kRounds; ++i)
            EXPECT_EQ(OVScannerSetPrefix2(0x40 + i), 1);
    });
    for (int i = 1; i <= kRounds; ++i)
        EXPECT_EQ(OVScannerSetPrefix1(0x40 + i), 1);
    // Both threads must be done before the file is checked, or the last round could still be under
    // way.
    second.join();
    EXPECT_EQ(Dword("PREFIX1"), 0x40 + kRounds);
    EXPECT_EQ(Dword("PREFIX2"), 0x40 + kRounds);
    // Close compares and saves once more, and it too must leave both final characters.
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(Dword("PREFIX1"), 0x40 + kRounds);
    EXPECT_EQ(Dword("PREFIX2"), 0x40 + kRounds);
}

// The number in force and the stored one part ways: 7 and -1 read back as set but are stored as 2,
// and after a new open only that 2 is left.
TEST_F(SettingsStore, ReceiveTypeIsStoredAsZeroOneOrTwo)
{
    Open();
    const std::vector<std::pair<int, uint32_t>> cases = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(OVScannerSetReceiveType(c.first), 1);
        EXPECT_EQ(Dword("RECEIVETYPE"), c.second) << c.first;
        EXPECT_EQ(StoredReceiveType(), c.first) << "read back as set";
    }
    ASSERT_EQ(OVScannerClose(0), 1);
    Open();
    // The last case set -1, which was stored as 2.
    EXPECT_EQ(StoredReceiveType(), 2);
}

// The steps build on each other, so each row lists all four numbers as they stand after it. The
// use values start at 0x55 and 0x66, which no step sets, to show when a use value was left alone.
TEST_F(SettingsStore, SoundTypesAreStoredWithTheirUseValues)
{
    WriteRegistry(KeyWith(
        "\"SNDMANUAL\"=dword:00000001\r\n"
        "\"SNDMANUAL2\"=dword:00000003\r\n"
        "\"SNDUSE_SUCCESS\"=dword:00000055\r\n"
        "\"SNDUSE_FAIL\"=dword:00000066\r\n"));
    Open();
    struct Step {
        int kind, type;
        int64_t manual, useSuccess, manual2, useFail;
    };
    const std::vector<Step> steps = {
        {1, 3, 3, 0x55, 3, 0x66},  // 3 is not written as a use value
        {1, 2, 2, 2, 3, 0x66},
        {1, -1, 0xFFFFFFFF, 2, 3, 0x66},
        {0, 1, 0xFFFFFFFF, 2, 1, 1},
        {5, 7, 0xFFFFFFFF, 2, 7, 1},  // any kind but 1 is the no-read type
        {1, 0, 0, 0, 7, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.kind) + ", " + std::to_string(s.type));
        ASSERT_EQ(OVScannerSetSoundType(s.kind, s.type), 1);
        EXPECT_EQ(Dword("SNDMANUAL"), s.manual);
        EXPECT_EQ(Dword("SNDUSE_SUCCESS"), s.useSuccess);
        EXPECT_EQ(Dword("SNDMANUAL2"), s.manual2);
        EXPECT_EQ(Dword("SNDUSE_FAIL"), s.useFail);
        EXPECT_EQ(StoredSoundType(s.kind), s.type);
        // Every change stores both paths as well, 512 bytes each.
        EXPECT_EQ(PathBytes("SNDPATH_SUCCESS"), StoredPath(kDefaultGoodReadPath));
        EXPECT_EQ(PathBytes("SNDPATH_FAIL"), StoredPath(u""));
    }
}

// Both paths and both types are written on each path change, so the path that was not set must
// come out unchanged.
TEST_F(SettingsStore, SoundPathsAreStoredAsTheirFirst256Units)
{
    Open();
    ASSERT_EQ(OVScannerSetSoundPath(1, u"\\good.wav"), 1);
    EXPECT_EQ(PathBytes("SNDPATH_SUCCESS"), StoredPath(u"\\good.wav"));
    EXPECT_EQ(PathBytes("SNDPATH_FAIL"), StoredPath(u""));
    EXPECT_EQ(Dword("SNDMANUAL"), 1) << "the types go with the paths";

    const std::u16string longPath(300, u'f');
    ASSERT_EQ(OVScannerSetSoundPath(0, longPath.c_str()), 1);
    std::vector<uint8_t> stored = PathBytes("SNDPATH_FAIL");
    EXPECT_EQ(stored, StoredPath(longPath)) << "256 units, no terminator";
    ASSERT_EQ(stored.size(), 512u);
    // Bytes 510 and 511 hold unit 255, the last one that fits; a terminator there would have cost
    // a character.
    EXPECT_EQ(stored[510], 'f') << "the 256th unit is path, not terminator";

    const std::u16string longest(511, u'g');
    // Kind 7 is treated like kind 0: it replaces the no-read path and leaves the good-read one. Of
    // the 511 units the first 256 are stored.
    ASSERT_EQ(OVScannerSetSoundPath(7, longest.c_str()), 1);
    EXPECT_EQ(PathBytes("SNDPATH_FAIL"), StoredPath(longest));
    EXPECT_EQ(PathBytes("SNDPATH_SUCCESS"), StoredPath(u"\\good.wav"));
}

// The good-read path is a short string with its own end, and the no-read path ends only where its
// field does. Loading must stop at unit 256 and not run on into what follows.
TEST_F(SettingsStore, AStoredPathLoadsUpToItsNulOrIts256thUnit)
{
    // The no-read path fills its 512 bytes without a terminator and is
    // longer than the good-read path.
    WriteRegistry(KeyWith(
        "\"SNDPATH_SUCCESS\"=\"\\\\a.wav\"\r\n"
        "\"SNDPATH_FAIL\"=hex(1):" + HexList(StoredPath(std::u16string(256, u'F'))) + "\r\n"));
    Open();
    ASSERT_EQ(OVScannerSetSoundType(0, 1), 1);  // stores the paths as loaded
    EXPECT_EQ(PathBytes("SNDPATH_SUCCESS"), StoredPath(u"\\a.wav"));
    EXPECT_EQ(PathBytes("SNDPATH_FAIL"), StoredPath(std::u16string(256, u'F')));
    // Filled with "x" first, so the empty result must come from the getter.
    OVWCHAR playback[OVSCANNER_PATH_CHARS] = u"x";
    ASSERT_EQ(OVScannerGetSoundPath(1, playback), 1);
    EXPECT_EQ(std::u16string(playback), u"") << "stored paths do not reach playback";
}

// The delay is limited by the mode as passed, not as stored. Mode 7 is stored as 0 but keeps up to
// 1000 ms, while a true mode 0 stores a delay of 0. Mode 1 stops at 100, mode 3 turns 500 into 1,
// and a negative delay in mode 4 becomes 0.
TEST_F(SettingsStore, DelayIsStoredInItsOwnLimits)
{
    Open();
    struct Case {
        int mode, ms;
        int64_t storedMode, storedDelay;
    };
    const std::vector<Case> cases = {
        {1, 5000, 1, 100}, {4, 5000, 4, 1000}, {7, 5000, 0, 1000}, {9, 5000, 0, 1000}, {-1, 50, 0, 50},
        {4, -5, 4, 0},     {5, 300, 5, 300},   {0, 77, 0, 0},      {3, 500, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ", " + std::to_string(c.ms));
        ASSERT_EQ(OVScannerSetDelay(c.mode, c.ms), 1);
        EXPECT_EQ(Dword("DELAYMODE"), c.storedMode);
        EXPECT_EQ(Dword("DELAY"), c.storedDelay);
    }
}

}  // namespace
