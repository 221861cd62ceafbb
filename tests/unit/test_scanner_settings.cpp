// The preferences against the registry file: value names, types and data
// lengths, the defaults, and what loads and saves leave behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "settings/ScannerSettings.h"

namespace {

// A registry value as stored, with its type and raw bytes, so tests can check the exact length and
// not just the number. present stays false when the key or the value is missing.
struct StoredValue {
    bool present = false;
    DWORD type = 0;
    std::vector<uint8_t> data;

    // Gives 0 for any length other than 4 bytes, so a missing value also reads as 0. A test that
    // expects a stored 0 has to check present as well.
    DWORD Number() const
    {
        DWORD value = 0;
        if (data.size() == 4)
            memcpy(&value, data.data(), 4);
        return value;
    }
};

// Builds a text that runs through 26 consecutive characters and starts over: Path(28, u'a') is a
// to z followed by "ab". A cut or shifted path therefore differs from the expected one, which a
// single repeated character would not show.
std::u16string Path(size_t length, char16_t first)
{
    std::u16string path;
    for (size_t i = 0; i < length; ++i)
        path.push_back(static_cast<char16_t>(first + i % 26));
    return path;
}

// The bytes a text takes in a value of byteCount bytes, two per UTF-16 unit and the rest zero.
// u"x.wav" with 512 gives 10 bytes of text and 502 zeros. A longer text is cut and gets no
// terminator.
std::vector<uint8_t> Bytes(const std::u16string& text, size_t byteCount)
{
    std::vector<uint8_t> bytes(byteCount, 0);
    memcpy(bytes.data(), text.data(), std::min(byteCount, text.size() * 2));
    return bytes;
}

// Points the registry at a file in a new directory for each test. The file itself does not exist
// until something is written, so a test starts with the key missing. Read and Write go through the
// registry functions and not through CScannerSettings, so its loads and saves are checked
// independently.
class ScannerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovsettings");
        ASSERT_FALSE(m_dir.empty());
        m_file = m_dir + "/registry.reg";
        setenv("OVSCANNER_REGISTRY", m_file.c_str(), 1);
    }

    void TearDown() override { ovsupport::RemoveTempDir(m_dir); }

    StoredValue Read(const char16_t* name) const
    {
        StoredValue value;
        HKEY hKey = NULL;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, 0, &hKey) != ERROR_SUCCESS)
            return value;
        // Larger than any value the tests store, the longest being 600 bytes. cb goes in as the
        // capacity and comes back as the stored length, which then sizes data.
        uint8_t buffer[4096];
        DWORD cb = sizeof(buffer);
        if (RegQueryValueExW(hKey, name, NULL, &value.type, buffer, &cb) == ERROR_SUCCESS) {
            value.present = true;
            value.data.assign(buffer, buffer + cb);
        }
        RegCloseKey(hKey);
        return value;
    }

    // Creates the key when it is missing, so one write is enough to turn "no key" into "key
    // without the other values". Type and length are stored as given, which lets tests store
    // values of an unusual type or size.
    void Write(const char16_t* name, DWORD type, const void* data, DWORD cb) const
    {
        HKEY hKey = NULL;
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, NULL, 0, 0, NULL, &hKey, &disposition));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, name, 0, type, static_cast<const BYTE*>(data), cb));
        RegCloseKey(hKey);
    }

    void WriteNumber(const char16_t* name, DWORD value) const { Write(name, REG_DWORD, &value, 4); }

    // cb is the stored length in bytes, independent of the text: a larger one pads with zeros, a
    // smaller one cuts the text.
    void WriteText(const char16_t* name, const std::u16string& text, DWORD cb) const
    {
        std::vector<uint8_t> bytes = Bytes(text, cb);
        Write(name, REG_SZ, bytes.data(), cb);
    }

    bool FileExists() const { return std::filesystem::exists(m_file); }

    // Read in binary mode for a byte-by-byte comparison before and after a load.
    std::string FileBytes() const
    {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void LoadAll(CScannerSettings& settings) const
    {
        settings.LoadPrefixes();
        settings.LoadSuffixes();
        settings.LoadReceiveType();
        settings.LoadSound();
    }

    // What the loads give without a key. The first suffix becomes 0x0A here, whereas a newly
    // constructed object, or a load with the key present but the value missing, has 0. Sound index
    // 1 is the good read, 0 the failed one.
    void ExpectKeyMissingDefaults(const CScannerSettings& settings) const
    {
        EXPECT_EQ(0, settings.GetPrefix1());
        EXPECT_EQ(0, settings.GetPrefix2());
        EXPECT_EQ(0x0A, settings.GetSuffix1());
        EXPECT_EQ(0, settings.GetSuffix2());
        EXPECT_EQ(0, settings.GetReceiveType());
        EXPECT_EQ(1, settings.GetSoundType(1));
        EXPECT_EQ(0, settings.GetSoundType(0));
        EXPECT_EQ(std::u16string(u"\\Nand\\ZorathApp\\ZR_BarcodeTray\\OV_Barcode.wav"),
                  std::u16string(settings.GetSoundPath(1)));
        EXPECT_EQ(std::u16string(), std::u16string(settings.GetSoundPath(0)));
    }

    std::string m_dir;
    std::string m_file;
};

TEST_F(ScannerSettingsTest, KeyAndDefaultWaveNames)
{
    EXPECT_EQ(std::u16string(u"SOFTWARE\\Orvanta\\OV_BarcodeAPI"), std::u16string(SETTINGS_KEY));
    EXPECT_EQ(std::u16string(u"\\Nand\\ZorathApp\\ZR_BarcodeTray\\OV_Barcode.wav"),
              std::u16string(DEFAULT_SUCCESS_WAVE));
}

TEST_F(ScannerSettingsTest, ConstructionGivesNoCharactersAndTheKeyMissingSoundDefaults)
{
    CScannerSettings settings;
    EXPECT_EQ(0, settings.GetPrefix1());
    EXPECT_EQ(0, settings.GetPrefix2());
    // 0 and not 0x0A: the line feed comes only from a load that finds no key.
    EXPECT_EQ(0, settings.GetSuffix1());
    EXPECT_EQ(0, settings.GetSuffix2());
    EXPECT_EQ(0, settings.GetReceiveType());
    EXPECT_EQ(1, settings.GetSoundType(1));
    EXPECT_EQ(0, settings.GetSoundType(0));
    EXPECT_EQ(std::u16string(DEFAULT_SUCCESS_WAVE), std::u16string(settings.GetSoundPath(1)));
    EXPECT_EQ(std::u16string(), std::u16string(settings.GetSoundPath(0)));
    // Construction must not create the registry file.
    EXPECT_FALSE(FileExists());
}

TEST_F(ScannerSettingsTest, LoadsWithoutTheKeyGiveTheDefaultsAndWriteNothing)
{
    CScannerSettings settings;
    // Each setter also saves, so the file exists after these calls and has to be removed before
    // the loads can find the key missing.
    settings.SetPrefix1('p');  // make the defaults visible over these values...
    settings.SetSuffix1('s');
    settings.SetSoundType(1, 3);
    settings.SetSoundType(0, 2);
    settings.SetSoundPath(0, u"fail.wav");
    settings.SetReceiveType(1);
    std::filesystem::remove(m_file);  // ...then take the key away

    LoadAll(settings);
    ExpectKeyMissingDefaults(settings);
    EXPECT_FALSE(FileExists());
}

TEST_F(ScannerSettingsTest, DamagedFileLoadsAsMissingAndStaysAsItWas)
{
    const char bytes[] = "\x01\x02\xff\xfe\0 no keys here \x7f";
    // Built with an explicit length because the bytes contain a NUL, at which a plain C string
    // would end. The - 1 leaves out the literal's own terminator.
    const std::string garbage(bytes, sizeof(bytes) - 1);
    {
        // The inner block closes the stream, so the bytes are in the file before the loads read
        // it.
        std::ofstream out(m_file, std::ios::binary);
        out << garbage;
    }
    CScannerSettings settings;
    LoadAll(settings);
    ExpectKeyMissingDefaults(settings);
    EXPECT_EQ(garbage, FileBytes());
}

TEST_F(ScannerSettingsTest, UnreadableFileLoadsAsMissing)
{
    // A directory in the file's place cannot be read as a file, whatever rights the test runs
    // with. Removing permissions would not stop root.
    std::filesystem::create_directory(m_file);
    CScannerSettings settings;
    LoadAll(settings);
    ExpectKeyMissingDefaults(settings);
}

TEST_F(ScannerSettingsTest, LoadsNeverWriteTheRegistry)
{
    WriteNumber(u"PREFIX1", 0x41);
    // 9 is outside the range and loads as 2, so a load that wrote the corrected value back would
    // change the file.
    WriteNumber(u"RECEIVETYPE", 9);
    WriteText(u"SNDPATH_SUCCESS", u"a.wav", 512);
    const std::string before = FileBytes();

    CScannerSettings settings;
    LoadAll(settings);
    EXPECT_EQ(before, FileBytes());
}

TEST_F(ScannerSettingsTest, CharactersLoadTheirLowByte)
{
    // Only the lowest eight bits count: 0x141 gives 0x41 and 0xFFFFFF0D gives 0x0D.
    WriteNumber(u"PREFIX1", 0x141);
    WriteNumber(u"PREFIX2", 0x7E);
    WriteNumber(u"SUFFIX1", 0xFFFFFF0D);
    WriteNumber(u"SUFFIX2", 0x09);
    CScannerSettings settings;
    settings.LoadPrefixes();
    settings.LoadSuffixes();
    EXPECT_EQ(0x41, settings.GetPrefix1());
    EXPECT_EQ(0x7E, settings.GetPrefix2());
    EXPECT_EQ(0x0D, settings.GetSuffix1());
    EXPECT_EQ(0x09, settings.GetSuffix2());
}

TEST_F(ScannerSettingsTest, MissingOrOverlongValuesLeaveTheirFieldsAsTheyWere)
{
    CScannerSettings settings;
    // The setters give the fields values that differ from the defaults, so a field that was kept
    // can be told from one that was reset.
    settings.SetPrefix1('x');
    settings.SetSoundType(1, 3);
    settings.SetSoundPath(1, u"good.wav");

    // The key exists; the suffixes are missing and these values are too long
    // for their capacity (more than 4 bytes, more than 512 bytes).
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Write(u"PREFIX1", REG_BINARY, eight, sizeof(eight));
    Write(u"SNDMANUAL", REG_BINARY, eight, sizeof(eight));
    // 300 units are 600 bytes, more than the 512 a path may take.
    WriteText(u"SNDPATH_SUCCESS", Path(300, u'a'), 600);
    // The one sound value that fits. It must still load although the values around it are refused.
    WriteNumber(u"SNDMANUAL2", 2);

    settings.LoadPrefixes();
    settings.LoadSuffixes();
    settings.LoadSound();
    EXPECT_EQ('x', settings.GetPrefix1());
    EXPECT_EQ(0, settings.GetPrefix2());  // stored as 0 with its group
    EXPECT_EQ(0, settings.GetSuffix1());  // as it was, not the key-missing 10
    EXPECT_EQ(0, settings.GetSuffix2());
    EXPECT_EQ(3, settings.GetSoundType(1));
    EXPECT_EQ(2, settings.GetSoundType(0));
    EXPECT_EQ(std::u16string(u"good.wav"), std::u16string(settings.GetSoundPath(1)));
    EXPECT_EQ(std::u16string(), std::u16string(settings.GetSoundPath(0)));
}

TEST_F(ScannerSettingsTest, NumbersAreReadWhateverTheirStoredType)
{
    const DWORD three = 3;
    Write(u"SNDMANUAL", REG_BINARY, &three, 4);
    CScannerSettings settings;
    settings.LoadSound();
    EXPECT_EQ(3, settings.GetSoundType(1));
}

TEST_F(ScannerSettingsTest, ReceiveTypeLoadMapping)
{
    struct Case {
        DWORD stored;
        int loaded;
    };
    // 0 and 1 load as they are; anything else, up to 0xFFFFFFFF, loads as 2.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {0xFFFFFFFF, 2}};
    for (const Case& c : cases) {
        CScannerSettings settings;
        settings.SetReceiveType(1);  // so that a load of 0 shows
        WriteNumber(u"RECEIVETYPE", c.stored);
        settings.LoadReceiveType();
        EXPECT_EQ(c.loaded, settings.GetReceiveType()) << "stored " << c.stored;
    }
}

TEST_F(ScannerSettingsTest, ReceiveTypeWithTheKeyButNoValueLoadsAsZero)
{
    CScannerSettings settings;
    settings.SetReceiveType(2);
    // SetReceiveType has just stored its value. Removing the file takes it away, and writing
    // PREFIX1 brings the key back without RECEIVETYPE. The result is 0 and not the 2 held before,
    // unlike the characters and sounds, which keep their fields when only the value is missing.
    std::filesystem::remove(m_file);
    WriteNumber(u"PREFIX1", 0);
    settings.LoadReceiveType();
    EXPECT_EQ(0, settings.GetReceiveType());
}

TEST_F(ScannerSettingsTest, ReceiveTypeStore)
{
    struct Case {
        int set;
        DWORD stored;
    };
    // The limit applies to the stored value only: after setting 7 or -1 the getter still returns
    // that number, while the registry holds 2.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
    for (const Case& c : cases) {
        CScannerSettings settings;
        settings.SetReceiveType(c.set);
        EXPECT_EQ(c.set, settings.GetReceiveType());
        StoredValue value = Read(u"RECEIVETYPE");
        ASSERT_TRUE(value.present);
        EXPECT_EQ(DWORD(REG_DWORD), value.type);
        ASSERT_EQ(4u, value.data.size());
        EXPECT_EQ(c.stored, value.Number()) << "set " << c.set;
    }
}

TEST_F(ScannerSettingsTest, EachCharacterSetterStoresBothCharactersOfItsGroup)
{
    CScannerSettings settings;
    // The character is cut to its low byte in the field as well as in the registry: 0x141 becomes
    // 0x41. The second prefix is stored with it, and the suffix group stays unwritten.
    settings.SetPrefix1(0x141);
    EXPECT_EQ(0x41, settings.GetPrefix1());
    for (const char16_t* name : {u"PREFIX1", u"PREFIX2"}) {
        StoredValue value = Read(name);
        ASSERT_TRUE(value.present);
        EXPECT_EQ(DWORD(REG_DWORD), value.type);
        EXPECT_EQ(4u, value.data.size());
    }
    EXPECT_EQ(0x41u, Read(u"PREFIX1").Number());
    EXPECT_EQ(0u, Read(u"PREFIX2").Number());
    EXPECT_FALSE(Read(u"SUFFIX1").present);

    settings.SetSuffix2('!');
    EXPECT_EQ(0u, Read(u"SUFFIX1").Number());
    EXPECT_EQ(uint32_t('!'), Read(u"SUFFIX2").Number());
    // Needed besides the comparison with 0 above, because Number also gives 0 for a missing value.
    EXPECT_TRUE(Read(u"SUFFIX1").present);

    settings.SetPrefix2(0x1FF);
    settings.SetSuffix1(0x0D);
    EXPECT_EQ(0xFFu, Read(u"PREFIX2").Number());
    EXPECT_EQ(0x0Du, Read(u"SUFFIX1").Number());
}

TEST_F(ScannerSettingsTest, SavingTheGroupsWritesAllFourCharacters)
{
    CScannerSettings settings;
    WriteNumber(u"PREFIX1", 'a');
    WriteNumber(u"PREFIX2", 'b');
    WriteNumber(u"SUFFIX1", 'c');
    WriteNumber(u"SUFFIX2", 'd');
    LoadAll(settings);
    // With the file gone, the values found afterwards can only come from the fields. The saves
    // must write them although no setter changed any of them.
    std::filesystem::remove(m_file);

    settings.SavePrefixes();
    settings.SaveSuffixes();
    EXPECT_EQ(uint32_t('a'), Read(u"PREFIX1").Number());
    EXPECT_EQ(uint32_t('b'), Read(u"PREFIX2").Number());
    EXPECT_EQ(uint32_t('c'), Read(u"SUFFIX1").Number());
    EXPECT_EQ(uint32_t('d'), Read(u"SUFFIX2").Number());
}

TEST_F(ScannerSettingsTest, ACharacterWhoseSaveFailedIsStoredByTheNextSaveOverAnotherProgramsValue)
{
    CScannerSettings settings;
    LoadAll(settings);
    // A directory at the file's path makes the save inside SetPrefix1 fail, so 'p' stays in the
    // field as a change not yet stored.
    std::filesystem::create_directory(m_file);  // no save can succeed
    settings.SetPrefix1('p');
    // Also removes a directory as long as it is empty, so the registry file can be created again.
    std::filesystem::remove(m_file);
    WriteNumber(u"PREFIX1", 0x55);  // another program's, stored meanwhile
    WriteNumber(u"PREFIX2", 0x56);

    settings.SavePrefixes();
    EXPECT_EQ(uint32_t('p'), Read(u"PREFIX1").Number()) << "the application's change, never stored until now";
    EXPECT_EQ(0x56u, Read(u"PREFIX2").Number()) << "the other program's, untouched by this process";
    // The pending change was stored by the save before. This save has nothing of its own left to
    // write and must leave the 0x57 alone.
    WriteNumber(u"PREFIX1", 0x57);
    settings.SavePrefixes();
    EXPECT_EQ(0x57u, Read(u"PREFIX1").Number()) << "stored once, then another program's again";
}

TEST_F(ScannerSettingsTest, SoundTypesAreStoredWithTheirUseValuesOnlyForZeroToTwo)
{
    // kind is the index given to SetSoundType: 1 is the good read, and any other, here 0 and 5,
    // goes to the failed read's values. useWritten tells whether the SNDUSE value is to follow the
    // type.
    struct Case {
        int kind;
        int type;
        const char16_t* manual;
        const char16_t* use;
        bool useWritten;
    };
    const Case cases[] = {
        {1, 2, u"SNDMANUAL", u"SNDUSE_SUCCESS", true},  {1, 0, u"SNDMANUAL", u"SNDUSE_SUCCESS", true},
        {1, 3, u"SNDMANUAL", u"SNDUSE_SUCCESS", false}, {1, -1, u"SNDMANUAL", u"SNDUSE_SUCCESS", false},
        {0, 1, u"SNDMANUAL2", u"SNDUSE_FAIL", true},    {0, 3, u"SNDMANUAL2", u"SNDUSE_FAIL", false},
        {5, 2, u"SNDMANUAL2", u"SNDUSE_FAIL", true},    {5, 7, u"SNDMANUAL2", u"SNDUSE_FAIL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type);
        // A mark no case would write. If it is still there after the setter, the value was not
        // touched: type 3 stores SNDMANUAL as 3 and leaves SNDUSE_SUCCESS at 0xBEEF.
        WriteNumber(c.use, 0xBEEF);
        CScannerSettings settings;
        settings.SetSoundType(c.kind, c.type);
        EXPECT_EQ(c.type, settings.GetSoundType(c.kind));
        StoredValue manual = Read(c.manual);
        EXPECT_EQ(DWORD(REG_DWORD), manual.type);
        // A negative type is stored as its 32-bit pattern, so -1 is found as 0xFFFFFFFF.
        EXPECT_EQ(DWORD(c.type), manual.Number());
        EXPECT_EQ(c.useWritten ? DWORD(c.type) : 0xBEEFu, Read(c.use).Number());
    }
}

TEST_F(ScannerSettingsTest, EverySoundChangeRewritesBothPathsWith512Bytes)
{
    CScannerSettings settings;
    // Changes only a type, yet both paths must be in the registry afterwards.
    settings.SetSoundType(1, 1);
    StoredValue good = Read(u"SNDPATH_SUCCESS");
    StoredValue fail = Read(u"SNDPATH_FAIL");
    ASSERT_TRUE(good.present);
    ASSERT_TRUE(fail.present);
    EXPECT_EQ(DWORD(REG_SZ), good.type);
    EXPECT_EQ(DWORD(REG_SZ), fail.type);
    EXPECT_EQ(Bytes(DEFAULT_SUCCESS_WAVE, 512), good.data);
    // An empty path is stored as 512 zero bytes, not as an empty or missing value.
    EXPECT_EQ(std::vector<uint8_t>(512, 0), fail.data);

    settings.SetSoundPath(0, u"no-read.wav");
    EXPECT_EQ(Bytes(u"no-read.wav", 512), Read(u"SNDPATH_FAIL").data);
    EXPECT_EQ(Bytes(DEFAULT_SUCCESS_WAVE, 512), Read(u"SNDPATH_SUCCESS").data);
    EXPECT_EQ(std::u16string(u"no-read.wav"), std::u16string(settings.GetSoundPath(0)));
    // Index 7 reads the same path as 0, since only 1 selects the good read.
    EXPECT_EQ(std::u16string(u"no-read.wav"), std::u16string(settings.GetSoundPath(7)));
}

TEST_F(ScannerSettingsTest, AShorterPathIsStoredZeroFilled)
{
    CScannerSettings settings;
    // Puts 400 bytes of text into the value first. If the shorter path did not clear the rest,
    // remains of it would show from byte 10 on.
    settings.SetSoundPath(1, Path(200, u'A').c_str());
    settings.SetSoundPath(1, u"x.wav");
    EXPECT_EQ(Bytes(u"x.wav", 512), Read(u"SNDPATH_SUCCESS").data);
}

TEST_F(ScannerSettingsTest, LongPathsAreCutToTheField)
{
    CScannerSettings settings;
    const std::u16string long600 = Path(600, u'a');
    settings.SetSoundPath(1, long600.c_str());
    // Two limits apply to one path: the field keeps 511 of the 600 units, while the registry value
    // of 512 bytes holds only 256.
    EXPECT_EQ(long600.substr(0, 511), std::u16string(settings.GetSoundPath(1)));
    // The registry keeps the first 256 units, without a terminator.
    StoredValue stored = Read(u"SNDPATH_SUCCESS");
    EXPECT_EQ(Bytes(long600.substr(0, 256), 512), stored.data);

    // A new object, so the path can only come from the registry. The stored text has no
    // terminator, and the loaded one must still end after 256 units.
    CScannerSettings loaded;
    loaded.LoadSound();
    EXPECT_EQ(long600.substr(0, 256), std::u16string(loaded.GetSoundPath(1)));
}

TEST_F(ScannerSettingsTest, EachStoredPathLoadsInFull)
{
    const std::u16string good = u"g.wav";
    // 255 units and the terminator fill the 512 bytes exactly, so this is the longest path that is
    // stored with its NUL.
    const std::u16string fail = Path(255, u'a');  // longer than the good-read path
    WriteText(u"SNDPATH_SUCCESS", good, 512);
    WriteText(u"SNDPATH_FAIL", fail, 512);
    WriteNumber(u"SNDMANUAL", 2);
    WriteNumber(u"SNDMANUAL2", 3);
    CScannerSettings settings;
    settings.LoadSound();
    EXPECT_EQ(good, std::u16string(settings.GetSoundPath(1)));
    EXPECT_EQ(fail, std::u16string(settings.GetSoundPath(0)));
    EXPECT_EQ(2, settings.GetSoundType(1));
    EXPECT_EQ(3, settings.GetSoundType(0));
}

TEST_F(ScannerSettingsTest, AShortStoredPathReplacesALongerField)
{
    CScannerSettings settings;
    settings.SetSoundPath(0, Path(400, u'a').c_str());
    // 12 bytes are five units and the NUL. This replaces the long path the setter has just stored,
    // while the field still holds 400 units, none of which may remain behind the new text.
    WriteText(u"SNDPATH_FAIL", u"b.wav", 12);  // only its own bytes and the NUL
    settings.LoadSound();
    EXPECT_EQ(std::u16string(u"b.wav"), std::u16string(settings.GetSoundPath(0)));
}

TEST_F(ScannerSettingsTest, SaveDelayStoresTheModeAndTheDelayInTheirLimits)
{
    struct Case {
        int mode;
        int delay;
        DWORD storedMode;
        DWORD storedDelay;
    };
    // Modes outside 0 to 5 are stored as 0, not as the nearest limit: 9, 6 and -1 all give 0.
    // Delays are brought to the nearest limit of 0 to 1000, so 5000 and 1001 give 1000, and -5
    // gives 0.
    const Case cases[] = {{9, 5000, 0, 1000}, {-1, 10, 0, 10}, {4, -5, 4, 0},   {5, 1000, 5, 1000},
                          {0, 1001, 0, 1000}, {3, 1, 3, 1},    {6, 0, 0, 0}};
    for (const Case& c : cases) {
        CScannerSettings settings;
        settings.SaveDelay(c.mode, c.delay);
        StoredValue mode = Read(u"DELAYMODE");
        StoredValue delay = Read(u"DELAY");
        EXPECT_EQ(DWORD(REG_DWORD), mode.type);
        EXPECT_EQ(DWORD(REG_DWORD), delay.type);
        EXPECT_EQ(c.storedMode, mode.Number()) << c.mode << ", " << c.delay;
        EXPECT_EQ(c.storedDelay, delay.Number()) << c.mode << ", " << c.delay;
    }
}

TEST_F(ScannerSettingsTest, EveryValueWrittenIsUnderTheOneKeyWithItsExactName)
{
    CScannerSettings settings;
    // One call for each group is enough, since a character setter stores its whole group and a
    // sound setter both paths. The sound types must lie within 0 to 2, otherwise the SNDUSE values
    // would not be written and the count below would fall short.
    settings.SetPrefix1('a');
    settings.SetSuffix1('b');
    settings.SetReceiveType(1);
    settings.SetSoundType(1, 2);
    settings.SetSoundType(0, 1);
    settings.SaveDelay(2, 10);
    const char16_t* names[] = {u"PREFIX1",        u"PREFIX2",     u"SUFFIX1",         u"SUFFIX2",
                               u"RECEIVETYPE",    u"SNDMANUAL",   u"SNDUSE_SUCCESS",  u"SNDMANUAL2",
                               u"SNDUSE_FAIL",    u"SNDPATH_SUCCESS", u"SNDPATH_FAIL", u"DELAYMODE",
                               u"DELAY"};
    // The registry compares names without regard to case: look at the file.
    const std::string file = FileBytes();
    EXPECT_NE(std::string::npos, file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]"));
    for (const char16_t* name : names) {
        // Narrows unit by unit, which is exact because the names are plain ASCII.
        const std::string ascii(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_NE(std::string::npos, file.find("\"" + ascii + "\"=")) << ascii;
        EXPECT_TRUE(Read(name).present) << ascii;
    }
    std::istringstream lines(file);
    // Counts the lines that begin with a quotation mark, as each value's line does and the key's
    // line in brackets does not. The total is two prefixes, two suffixes, the receive type, four
    // sound types, two paths, the delay mode and the delay: 13.
    int valueLines = 0;
    for (std::string line; std::getline(lines, line);)
        valueLines += line.rfind("\"", 0) == 0 ? 1 : 0;
    EXPECT_EQ(13, valueLines) << "nothing but the thirteen values";

    // A second object reads everything back, so the values must have come through the file and not
    // from the first object's fields.
    CScannerSettings loaded;
    LoadAll(loaded);
    EXPECT_EQ('a', loaded.GetPrefix1());
    EXPECT_EQ('b', loaded.GetSuffix1());
    EXPECT_EQ(0, loaded.GetSuffix2());
    EXPECT_EQ(1, loaded.GetReceiveType());
    EXPECT_EQ(2, loaded.GetSoundType(1));
    EXPECT_EQ(1, loaded.GetSoundType(0));
}

}  // namespace
