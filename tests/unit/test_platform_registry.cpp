// The registry of the desktop platform: a .reg text file, looked at afresh
// at each open (parsed again once it changed) and replaced whole at each change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "SelfTest.h"
#include "TempDir.h"
#include "Utf16Text.h"
#include "ovplatform.h"
#include "platform/Platform.h"
#include "platform/posix/RegFile.h"

namespace {

namespace regfile = ovplatform::regfile;

// The key the tests work on unless they pass another path. Create and Open take it as their
// default. Expected file texts and hand-written files below spell the same path out in full, so a
// change here has to be repeated in them.
const WCHAR kKeyPath[] = TEXT("SOFTWARE\\Orvanta\\OV_BarcodeAPI");
// The first line of an accepted file. It is an array rather than a pointer because tests take
// sizeof kHeader - 1 as its length: sizeof gives 37 with the NUL, so 36 characters are compared.
const char kHeader[] = "Windows Registry Editor Version 5.00";

// Gives each test a directory and a registry file path of its own, and points the registry at that
// path through the environment. The environment belongs to the whole process, so two of these
// tests cannot run at once in threads of one process. The file does not exist until a test writes
// it or makes the first change.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovplatform-registry");
        // A fatal failure in SetUp makes gtest skip the test body. Without this stop an empty
        // m_dir would turn m_file into "/registry.reg", a path at the root of the file system.
        ASSERT_FALSE(m_dir.empty());
        m_file = m_dir + "/registry.reg";
        // The last argument, 1, replaces a value inherited from the shell, so a developer's own
        // registry file is not touched. The variable is followed at each use and not just once:
        // some tests set it again halfway and expect the next call to go to the new path.
        setenv("OVSCANNER_REGISTRY", m_file.c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("OVSCANNER_REGISTRY");
        ovsupport::RemoveTempDir(m_dir);
    }

    // Truncates the file and writes it in place, so the inode stays, unlike a save by the
    // registry, which puts a new file at the path. The temporary stream closes at the end of the
    // statement, so the bytes are in the file before the next registry call. Binary mode keeps CR
    // LF and NUL bytes as given.
    void WriteFileText(const std::string& text) { std::ofstream(m_file, std::ios::binary) << text; }

    // Returns the raw bytes, past the registry's parser. A file that is missing or cannot be
    // opened gives an empty string, so a test that needs to tell the two apart has to check for
    // the file itself.
    std::string FileText() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Opens the key or makes it, and hands the caller a handle to close. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and so do not compile in a function
    // that returns one. After a failure the test goes on with a null handle, which is why callers
    // that depend on it assert on it.
    static HKEY Create(HKEY hParent = HKEY_LOCAL_MACHINE, const WCHAR* pszPath = kKeyPath,
                       DWORD* pdwDisposition = nullptr)
    {
        HKEY hKey = NULL;
        DWORD dwDisposition = 0;
        EXPECT_EQ(RegCreateKeyExW(hParent, pszPath, 0, NULL, 0, 0, NULL, &hKey, &dwDisposition), ERROR_SUCCESS);
        if (pdwDisposition != nullptr)
            *pdwDisposition = dwDisposition;
        return hKey;
    }

    // Hands back the result code instead of checking it, since many tests expect the open to fail.
    // The caller closes the handle after ERROR_SUCCESS only.
    static LONG Open(HKEY* phKey, HKEY hParent = HKEY_LOCAL_MACHINE, const WCHAR* pszPath = kKeyPath)
    {
        return RegOpenKeyExW(hParent, pszPath, 0, 0, phKey);
    }

    // Stores the four bytes of the DWORD as they lie in memory. A failed save marks the test as
    // failed but does not end it; tests that expect a save to fail call RegSetValueExW themselves.
    static void SetDword(HKEY hKey, const WCHAR* pszName, DWORD dwValue)
    {
        EXPECT_EQ(RegSetValueExW(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4),
                  ERROR_SUCCESS);
    }

    // A value's type and bytes, read through a freshly opened key.
    static bool ReadValue(const WCHAR* pszName, DWORD* pdwType, std::vector<BYTE>* pData)
    {
        HKEY hKey = NULL;
        // The open has to happen here, at each call. A key that is already open answers from what
        // it read when it was opened, so reading through an old handle would not show what the
        // file holds now.
        if (Open(&hKey) != ERROR_SUCCESS)
            return false;
        // The limit for values read through this helper: a longer one yields ERROR_MORE_DATA and
        // the helper returns false. The longest value the tests read this way has 512 bytes.
        BYTE buffer[4096];
        DWORD cbData = sizeof buffer;
        LONG result = RegQueryValueExW(hKey, pszName, NULL, pdwType, buffer, &cbData);
        // Closed before the result is looked at, so that a value that is not found does not leave
        // the key open.
        RegCloseKey(hKey);
        if (result != ERROR_SUCCESS)
            return false;
        pData->assign(buffer, buffer + cbData);
        return true;
    }

    // Checks the length but not the type: a binary value of four bytes passes as well. When it
    // returns false, *pdwValue keeps what it held, so a caller that reuses one variable has to
    // check the return value before it trusts the number.
    static bool ReadDword(const WCHAR* pszName, DWORD* pdwValue)
    {
        DWORD dwType = 0;
        std::vector<BYTE> data;
        if (!ReadValue(pszName, &dwType, &data) || data.size() != 4)
            return false;
        memcpy(pdwValue, data.data(), 4);
        return true;
    }

    std::string m_dir;   // the test's own directory
    std::string m_file;  // the registry file in it
};

// Writes values through one handle, closes it and reads them through new ones, so the data make
// the full trip through the text file. Besides the bytes it checks the type, the reported length
// and the disposition of a first and a second create.
TEST_F(RegistryTest, DwordAndPaddedStringRoundTripExactly)
{
    DWORD dwDisposition = 0;
    HKEY hKey = Create(HKEY_LOCAL_MACHINE, kKeyPath, &dwDisposition);
    ASSERT_NE(hKey, nullptr);
    EXPECT_EQ(dwDisposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    SetDword(hKey, TEXT("SUFFIX1"), 0x0A);
    // All 32 bits set: a conversion through a signed or narrower number on the way to the text or
    // back would show here, where the small value above would pass.
    SetDword(hKey, TEXT("Big"), 0xFFFFFFFFu);

    // A wave path stored as 512 bytes: the text, its NUL and zero padding.
    WCHAR path[256] = {};
    const WCHAR kPath[] = TEXT("\\Nand\\ZorathApp\\ZR_BarcodeTray\\OV_Barcode.wav");
    // Copies 46 characters including the NUL, 92 bytes; the other 420 of the 512 stay zero from
    // the initialiser. The save below passes 512 as the length, so the registry has to keep the
    // padding and must not cut the string at its first NUL.
    memcpy(path, kPath, sizeof kPath);
    ASSERT_EQ(RegSetValueExW(hKey, TEXT("SNDPATH_SUCCESS"), 0, REG_SZ, reinterpret_cast<const BYTE*>(path), 512),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);

    DWORD dwValue = 0;
    ASSERT_TRUE(ReadDword(TEXT("suffix1"), &dwValue));  // names compare without case
    EXPECT_EQ(dwValue, 0x0Au);
    ASSERT_TRUE(ReadDword(TEXT("BIG"), &dwValue));
    EXPECT_EQ(dwValue, 0xFFFFFFFFu);
    DWORD dwType = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadValue(TEXT("SNDPATH_SUCCESS"), &dwType, &data));
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(memcmp(data.data(), path, 512), 0);

    // Opening again finds the key.
    hKey = Create(HKEY_LOCAL_MACHINE, kKeyPath, &dwDisposition);
    EXPECT_EQ(dwDisposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(hKey);
}

// Compares the whole file with an expected text, which fixes the order as well as the form: values
// stand in the order in which they were first set, and the unnamed one comes last here only
// because it was set last.
TEST_F(RegistryTest, FileHasTheRegEditFormat)
{
    HKEY hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 0x2A);
    const BYTE text[] = {'A', 0, 0, 0};
    // The quotes and the backslash in the name must each get a backslash in the file, or the name
    // would end early when read back. The data are one UTF-16 unit and its NUL, and a REG_SZ is
    // saved as hex(1), so the expected text has 41,00,00,00.
    RegSetValueExW(hKey, TEXT("Say \"hi\"\\"), 0, REG_SZ, text, sizeof text);
    const BYTE odd[] = {1, 2, 3};
    RegSetValueExW(hKey, TEXT("ODD"), 0, REG_DWORD, odd, sizeof odd);  // not 4 bytes: kept as hex
    // A null name means the key's unnamed value, written as @ without quotes.
    RegSetValueExW(hKey, NULL, 0, REG_BINARY, odd, sizeof odd);
    RegCloseKey(hKey);

    EXPECT_EQ(FileText(), std::string(kHeader) +
                              "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n"
                              "\"PREFIX1\"=dword:0000002a\n"
                              "\"Say \\\"hi\\\"\\\\\"=hex(1):41,00,00,00\n"
                              "\"ODD\"=hex(4):01,02,03\n"
                              "@=hex(3):01,02,03\n");

    // Long data continue on further lines, and read back whole.
    std::vector<BYTE> big(300);
    // Counts 0 to 255 and then starts over at 0, up to 300 bytes. At three characters a byte this
    // makes about 900 characters, far more than one line of the file may take, so the list has to
    // be continued.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i);
    hKey = Create();
    // The type is written in hexadecimal inside the brackets: 0x20 becomes hex(20), not hex(32). A
    // type with no name of its own must come back unchanged too.
    ASSERT_EQ(RegSetValueExW(hKey, TEXT("LONG"), 0, 0x20, big.data(), static_cast<DWORD>(big.size())), ERROR_SUCCESS);
    RegCloseKey(hKey);
    std::string file = FileText();
    EXPECT_NE(file.find("\"LONG\"=hex(20):00,01,02,"), std::string::npos);
    // The form of a continuation: the line ends in a comma and a backslash, and the next one
    // starts with two spaces.
    EXPECT_NE(file.find(",\\\n  "), std::string::npos);
    for (const std::string& line : {std::string("\n")}) {
        size_t longest = 0;
        size_t start = 0;
        // Goes from line end to line end and keeps the greatest distance. A line that starts at 10
        // and ends at 85 counts as 75. Text after the last line end would not be measured.
        for (size_t end; (end = file.find(line, start)) != std::string::npos; start = end + 1)
            longest = std::max(longest, end - start);
        EXPECT_LT(longest, 100u);
    }
    DWORD dwType = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadValue(TEXT("LONG"), &dwType, &data));
    EXPECT_EQ(dwType, 0x20u);
    EXPECT_EQ(data, big);
}

// Reads what a person or another program may write but a save does not produce: a byte order mark,
// CR LF, comments, other case in key names, quoted strings, a short dword and hex without a type
// number. Then it changes one value and checks what the rewrite keeps.
TEST_F(RegistryTest, HandWrittenFilesInEveryAcceptedFormRead)
{
    WriteFileText("\xEF\xBB\xBF" + std::string(kHeader) +
                  "\r\n\r\n"
                  "; a comment\r\n"
                  "[hkey_local_machine\\SOFTWARE]\r\n"
                  "[HKEY_LOCAL_MACHINE\\software\\orvanta\\ov_barcodeapi]\r\n"
                  "\"Text\"=\"C:\\\\Waves\\\\\\\"ok\\\".wav\"\r\n"
                  "\"Bin\"=hex:de,ad,\\\r\n"
                  "    be,ef\r\n"
                  "@=dword:7\r\n"
                  "\"Wide\"=\"\xC3\xA9\xE2\x82\xAC\"\r\n"
                  "[HKEY_CURRENT_USER\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\r\n"
                  "\"Text\"=\"other root\"\r\n");
    HKEY hKey = NULL;
    ASSERT_EQ(Open(&hKey), ERROR_SUCCESS);
    BYTE buffer[256];
    DWORD cbData = sizeof buffer;
    DWORD dwType = 0;
    ASSERT_EQ(RegQueryValueExW(hKey, TEXT("TEXT"), NULL, &dwType, buffer, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
    // The count 17 covers the text after the escapes are taken out, C:\Waves\"ok".wav, and the NUL
    // is added apart. A quoted string in the file has no NUL, but its value must carry one, so
    // cbData is 36.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), cbData / 2),
              std::u16string(u"C:\\Waves\\\"ok\".wav", 17) + u'\0');
    cbData = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(hKey, TEXT("Bin"), NULL, &dwType, buffer, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_BINARY));
    // The backslash at the end of the line joins it with the indented one below, which gives four
    // bytes. A plain hex: without a number stands for REG_BINARY.
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + cbData), (std::vector<BYTE>{0xDE, 0xAD, 0xBE, 0xEF}));
    cbData = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(hKey, NULL, NULL, &dwType, buffer, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(cbData, 4u);
    // The dword is stored with its low byte first, so the 7 is in buffer[0]. One digit is enough
    // in the file; eight are not required.
    EXPECT_EQ(buffer[0], 7);
    cbData = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(hKey, TEXT("Wide"), NULL, &dwType, buffer, &cbData), ERROR_SUCCESS);
    // The file holds UTF-8: C3 A9 is U+00E9 and E2 82 AC is U+20AC, so five bytes become two
    // UTF-16 units and a NUL. The explicit length 3 is needed, since a string built from the
    // pointer alone would stop before the NUL.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), cbData / 2), std::u16string(u"\u00E9\u20AC\0", 3));
    RegCloseKey(hKey);

    // The other root is a different key.
    ASSERT_EQ(Open(&hKey, HKEY_CURRENT_USER), ERROR_SUCCESS);
    cbData = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(hKey, TEXT("Text"), NULL, NULL, buffer, &cbData), ERROR_SUCCESS);
    // "other root" has 10 characters, with the NUL 11, at two bytes each 22. The same value under
    // HKEY_LOCAL_MACHINE has 36 bytes, so the length alone tells which root answered.
    EXPECT_EQ(cbData, 22u);
    RegCloseKey(hKey);

    // A change keeps the stored spelling of the key and the other values.
    ASSERT_EQ(Open(&hKey), ERROR_SUCCESS);
    // The key was opened with the spelling of kKeyPath, the file has it in lower case. The save
    // must find the section without regard to case and add to it, not write a second section; Bin
    // changes its form to hex(3) but not its bytes.
    SetDword(hKey, TEXT("New"), 1);
    RegCloseKey(hKey);
    std::string file = FileText();
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\software\\orvanta\\ov_barcodeapi]"), std::string::npos);
    EXPECT_NE(file.find("\"Bin\"=hex(3):de,ad,be,ef"), std::string::npos);
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(NULL, &dwValue));
    EXPECT_EQ(dwValue, 7u);
}

// Goes through the combinations of buffer and length pointer that RegQueryValueExW accepts or
// refuses. Callers rely on these codes to ask for a size first and to fetch the data afterwards.
TEST_F(RegistryTest, QueriesReportMissingValuesAndSmallBuffers)
{
    HKEY hKey = Create();
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(RegSetValueExW(hKey, TEXT("EIGHT"), 0, REG_BINARY, eight, 8), ERROR_SUCCESS);
    // Null data are allowed with a length of 0. The value then exists with no bytes, which the
    // query further down must tell from a value that is missing.
    ASSERT_EQ(RegSetValueExW(hKey, TEXT("EMPTY"), 0, REG_BINARY, NULL, 0), ERROR_SUCCESS);

    BYTE buffer[8] = {};
    // Claims 4 bytes although the buffer has 8, so the 8-byte value does not fit by the caller's
    // own account. The call must fail, leave the buffer as it was and put the needed size, 8, in
    // cbData.
    DWORD cbData = 4;
    DWORD dwType = 0;
    EXPECT_EQ(RegQueryValueExW(hKey, TEXT("EIGHT"), NULL, &dwType, buffer, &cbData), ERROR_MORE_DATA);
    EXPECT_EQ(cbData, 8u);
    EXPECT_EQ(buffer[0], 0);  // nothing copied
    cbData = 0;
    // Without a buffer the call is a question for the size: the same too-small cbData is now no
    // error, and 8 comes back with success.
    EXPECT_EQ(RegQueryValueExW(hKey, TEXT("EIGHT"), NULL, &dwType, NULL, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(cbData, 8u);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(RegQueryValueExW(hKey, TEXT("EIGHT"), NULL, NULL, NULL, NULL), ERROR_SUCCESS);
    // A buffer with no length is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExW(hKey, TEXT("EIGHT"), NULL, NULL, buffer, NULL), ERROR_INVALID_PARAMETER);
    cbData = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(hKey, TEXT("EMPTY"), NULL, &dwType, buffer, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(cbData, 0u);
    cbData = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(hKey, TEXT("MISSING"), NULL, &dwType, buffer, &cbData), ERROR_FILE_NOT_FOUND);
    RegCloseKey(hKey);
}

// Follows one key through its full path, through its parent and through the other root, then uses
// handles that are no longer or never were valid.
TEST_F(RegistryTest, KeysOpenByAnyPathThatLeadsToThem)
{
    HKEY hKey = NULL;
    EXPECT_EQ(Open(&hKey), ERROR_FILE_NOT_FOUND);
    // A failed open sets the handle to null, so a caller that ignores the code does not go on with
    // a leftover handle.
    EXPECT_EQ(hKey, nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_file));  // reads write nothing

    // Creating and closing in one go is enough: the create itself saves the key to the file, and
    // nothing is held back until the close.
    RegCloseKey(Create());
    // The parents exist by implication; a child opens relative to them.
    HKEY hSoftware = NULL;
    ASSERT_EQ(Open(&hSoftware, HKEY_LOCAL_MACHINE, TEXT("SOFTWARE")), ERROR_SUCCESS);
    HKEY hChild = NULL;
    ASSERT_EQ(Open(&hChild, hSoftware, TEXT("Orvanta\\OV_BarcodeAPI")), ERROR_SUCCESS);
    // Set through a handle opened relative to SOFTWARE and read back by the full path below: both
    // ways must lead to one section of the file.
    SetDword(hChild, TEXT("DELAY"), 100);
    RegCloseKey(hChild);
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(TEXT("DELAY"), &dwValue));
    EXPECT_EQ(dwValue, 100u);
    EXPECT_EQ(Open(&hChild, hSoftware, TEXT("Orvanta\\Other")), ERROR_FILE_NOT_FOUND);
    HKEY hCreated = Create(hSoftware, TEXT("Orvanta\\Other"));
    ASSERT_NE(hCreated, nullptr);
    RegCloseKey(hCreated);
    // The key was created relative to another one, yet the file names it from the root, as each
    // section has to be readable without its parent.
    EXPECT_NE(FileText().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Other]"), std::string::npos);
    RegCloseKey(hSoftware);
    EXPECT_EQ(Open(&hChild, HKEY_CURRENT_USER), ERROR_FILE_NOT_FOUND);

    // Closed and foreign keys are refused.
    EXPECT_EQ(RegCloseKey(hSoftware), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Open(&hChild, hSoftware, TEXT("Orvanta")), ERROR_INVALID_HANDLE);
    DWORD cbData = 4;
    EXPECT_EQ(RegQueryValueExW(hSoftware, TEXT("X"), NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbData),
              ERROR_INVALID_HANDLE);
    int notAKey = 0;
    // The address of a local int stands in for a handle that no registry call gave out. It too
    // must come back as ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegSetValueExW(reinterpret_cast<HKEY>(&notAKey), TEXT("X"), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&dwValue), 4),
              ERROR_INVALID_HANDLE);
}

// Separates the two views of an open key: queries answer from the contents read at the open, while
// a change is applied to the file as it is at that moment. Both are checked with a file that is
// rewritten while the key is open.
TEST_F(RegistryTest, AnOpenKeyAnswersFromWhatItReadAndSeesItsOwnChanges)
{
    HKEY hKey = Create();
    SetDword(hKey, TEXT("RECEIVETYPE"), 1);
    RegCloseKey(hKey);

    ASSERT_EQ(Open(&hKey), ERROR_SUCCESS);
    // Another program rewrites the file meanwhile.
    WriteFileText(std::string(kHeader) + "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n"
                                         "\"RECEIVETYPE\"=dword:00000002\n\"OTHER\"=dword:00000005\n");
    DWORD dwValue = 0;
    DWORD cbData = 4;
    ASSERT_EQ(RegQueryValueExW(hKey, TEXT("RECEIVETYPE"), NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbData),
              ERROR_SUCCESS);
    EXPECT_EQ(dwValue, 1u);
    // A change through this key starts from the file as it is now.
    SetDword(hKey, TEXT("PREFIX1"), 3);
    cbData = 4;
    ASSERT_EQ(RegQueryValueExW(hKey, TEXT("PREFIX1"), NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbData),
              ERROR_SUCCESS);
    EXPECT_EQ(dwValue, 3u);
    RegCloseKey(hKey);
    EXPECT_TRUE(ReadDword(TEXT("OTHER"), &dwValue));
    EXPECT_EQ(dwValue, 5u);
    EXPECT_TRUE(ReadDword(TEXT("RECEIVETYPE"), &dwValue));
    EXPECT_EQ(dwValue, 2u);
}

// First fixed cases, then one file with good and bad lines mixed, then random damage. Reading is
// judged here; what a save does with such files is covered by later tests.
TEST_F(RegistryTest, DamagedFilesNeverCrashAndReadAsFarAsTheyParse)
{
    const std::string section = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n";
    // One file text and whether the key should open with it. The key exists once its header line
    // is whole under a good file header, however broken the values below are. PREFIX1 must be
    // missing in each case.
    struct DamageCase {
        const char* what;
        std::string text;
        bool bKeyExists;
    };
    const DamageCase cases[] = {
        {"garbage", std::string("\x00\xFF\x13garbage[[]]\"=\n", 16), false},
        {"no header", section + "\"PREFIX1\"=dword:00000001\n", false},
        {"header misspelt", "Windows Registry Editor Version 4.00\n\n" + section + "\"PREFIX1\"=dword:1\n", false},
        {"header only", std::string(kHeader), false},
        {"cut in the key", std::string(kHeader) + "\n\n[HKEY_LOCAL_MACHINE\\SOFTW", false},
        {"unknown root", std::string(kHeader) + "\n\n[HKEY_NOWHERE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n", false},
        {"cut in a value", std::string(kHeader) + "\n\n" + section + "\"PREFIX1\"=dword:", true},
        {"cut in hex", std::string(kHeader) + "\n\n" + section + "\"PREFIX1\"=hex(4):01,0", true},
        {"cut in a name", std::string(kHeader) + "\n\n" + section + "\"PREF", true},
        {"cut after a continuation", std::string(kHeader) + "\n\n" + section + "\"PREFIX1\"=hex:01,\\", true},
        {"bad values", std::string(kHeader) + "\n\n" + section +
                           "\"PREFIX1\"=dword:123456789\n\"PREFIX1\"=dword:xyz\n\"PREFIX1\"=hex:1,2,zz\n"
                           "\"PREFIX1\"=hex(z):01\n\"PREFIX1\"=\"open\nPREFIX1=dword:1\n\"PREFIX1\"dword:1\n"
                           "\"PREFIX1\"=-\n\"PREFIX1\"=\"x\" trailing\n",
         true},
    };
    for (const DamageCase& c : cases) {
        WriteFileText(c.text);
        HKEY hKey = NULL;
        LONG result = Open(&hKey);
        EXPECT_EQ(result, c.bKeyExists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << c.what;
        if (result != ERROR_SUCCESS)
            continue;
        DWORD dwValue = 0;
        DWORD cbData = 4;
        // In the last case nine lines try to set PREFIX1, each wrong in its own way, such as nine
        // digits for a dword. Accepting any one of them would make this query succeed.
        EXPECT_EQ(RegQueryValueExW(hKey, TEXT("PREFIX1"), NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbData),
                  ERROR_FILE_NOT_FOUND)
            << c.what;
        RegCloseKey(hKey);
    }

    // A line that does not parse is skipped; the lines around it still count.
    WriteFileText(std::string(kHeader) + "\n\n" + section +
                  "\"A\"=dword:00000001\nnonsense\n\"B\"=hex:zz\n[broken\n\"C\"=dword:3\n" + section +
                  "\"D\"=dword:00000004\n");
    // A stands in the first section and D in a second section for the same key; both must read, so
    // the two are merged. The line "[broken" has to end the first section, or C would be taken for
    // one of its values.
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(TEXT("A"), &dwValue));
    EXPECT_FALSE(ReadDword(TEXT("B"), &dwValue));
    EXPECT_FALSE(ReadDword(TEXT("C"), &dwValue));  // under a broken key line
    EXPECT_TRUE(ReadDword(TEXT("D"), &dwValue));
    EXPECT_EQ(dwValue, 4u);

    // Random damage to a good file: whatever the result, no crash.
    HKEY hKey = Create();
    // Builds a file with the names VALUE0 to VALUE7 as the starting point for the damage. The
    // digit is made by adding i to the character 0, which works for a single digit only.
    for (int i = 0; i < 8; ++i)
        SetDword(hKey, std::u16string(u"VALUE" + std::u16string(1, u'0' + i)).c_str(), i);
    RegCloseKey(hKey);
    const std::string good = FileText();
    // A fixed seed, so a failing round can be repeated: the standard lays down the sequence of
    // mt19937 for a given seed.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        // Keeps between 0 and all of the bytes; the + 1 makes the uncut file possible. The loop
        // below stops on an empty text, since the remainder by a size of 0 is undefined.
        std::string damaged = good.substr(0, random() % (good.size() + 1));
        for (int k = 0; k < 4 && !damaged.empty(); ++k)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        WriteFileText(damaged);
        if (Open(&hKey) == ERROR_SUCCESS) {
            BYTE buffer[64];
            DWORD cbData = sizeof buffer;
            // The result is ignored on purpose, as the value may or may not have survived. The
            // point is that the parse and the query both return.
            RegQueryValueExW(hKey, TEXT("VALUE3"), NULL, NULL, buffer, &cbData);
            RegCloseKey(hKey);
        }
    }
}

// Every entry of a directory but the registry file itself.
std::vector<std::string> OtherEntries(const std::string& dir, const std::string& file)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Compares whole paths as text, so file must be spelled as dir plus a slash and the name;
        // another spelling of the same path would be listed as a stranger.
        if (entry.path().string() != file)
            names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order. Sorting lets tests compare with a written-out
    // list; it goes by byte value, so capitals come before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// The registry events logged since the last clear.
std::vector<ovsupport::Event> RegistryEvents()
{
    // Taking the events also empties the log. Tests use that: after one call, the next reports
    // only what happened in between, without a clear.
    return ovsupport::EventsOfKind(ovsupport::TakeEvents(), OVPLATFORM_EVENT_REGISTRY);
}

std::string EventText(const ovsupport::Event& event)
{
    return ovsupport::Narrow(event.text);
}

std::string RegistryReason()
{
    OVWCHAR buffer[512];
    // Returns an empty string unless the call gives 1. The tests compare the result with the text
    // of the latest registry event, so the reason and the event must be worded alike.
    if (OVPlatformRegistryReason(buffer, 512) != 1)
        return std::string();
    return ovsupport::Narrow(buffer);
}

// Covers files that are not accepted as a registry at all. Reading must leave them untouched; the
// first change moves the bytes to a second file beside the registry and starts a new one, with one
// event that names the cause and the copy.
TEST_F(RegistryTest, FilesThatCannotBeReadAreKeptAsideAndAFreshFileHoldsTheChange)
{
    struct UnreadableCase {
        const char* what;
        std::string text;
        const char* because;  // in the words recorded
    };
    const UnreadableCase cases[] = {
        {"no header", "some other program's settings\n", "not the registry header"},
        {"a newer header", "Windows Registry Editor Version 6.00\n\n[HKEY_LOCAL_MACHINE\\A]\n", "another version"},
        {"the older format", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n", "REGEDIT4"},
        {"binary garbage", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\xff\xfe\r\n\x01", 14), "not text"},
        {"UTF-16 without its mark", std::string("W\0i\0n\0d\0", 8), "not text"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so that the count of other entries below covers this case
        // alone.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
        WriteFileText(c.text);
        OVPlatformClearEvents();
        HKEY hKey = NULL;
        EXPECT_EQ(Open(&hKey), ERROR_FILE_NOT_FOUND) << "reads as an empty registry";
        EXPECT_EQ(FileText(), c.text) << "and reading changes nothing";

        // The first change, and so the moment the old file is kept aside. The SetDword after it
        // finds a good file; a second copy or a second event would break the counts below.
        hKey = Create();
        ASSERT_NE(hKey, nullptr);
        SetDword(hKey, TEXT("PREFIX1"), 0x41);
        RegCloseKey(hKey);
        DWORD dwValue = 0;
        EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
        EXPECT_EQ(dwValue, 0x41u);
        EXPECT_EQ(FileText().compare(0, sizeof kHeader - 1, kHeader), 0);

        // Kept aside once, bytes intact, under a name that says what it is.
        std::vector<std::string> others = OtherEntries(m_dir, m_file);
        ASSERT_EQ(others.size(), 1u);
        EXPECT_EQ(others[0].rfind("registry.reg.unreadable-", 0), 0u) << others[0];
        // Compares the length with a sample name, which checks the form of the time stamp without
        // knowing the time.
        EXPECT_EQ(others[0].size(), std::string("registry.reg.unreadable-YYYYMMDD-HHMMSS").size()) << others[0];
        std::ifstream in(m_dir + "/" + others[0], std::ios::binary);
        std::stringstream aside;
        aside << in.rdbuf();
        EXPECT_TRUE(aside.str() == c.text);

        std::vector<ovsupport::Event> events = RegistryEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_KEPT_ASIDE));
        EXPECT_NE(EventText(events[0]).find(c.because), std::string::npos) << EventText(events[0]);
        EXPECT_NE(EventText(events[0]).find(others[0]), std::string::npos) << EventText(events[0]);
        EXPECT_EQ(RegistryReason(), EventText(events[0]));
    }

    // Two kept aside within one second get names of their own.
    WriteFileText("not a registry\n");
    RegCloseKey(Create());
    WriteFileText("not a registry either\n");
    RegCloseKey(Create());
    // The copy from the last case is still in the directory, and two more were added: 3. The stamp
    // in the name counts whole seconds, so a second copy under the same name would replace the
    // first and leave 2.
    EXPECT_EQ(OtherEntries(m_dir, m_file).size(), 3u);

    // An empty file is a fresh registry, replaced without a word.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directory(m_dir);
    // No bytes means nothing can be lost, so this is the one text without a header that leads to
    // neither a copy nor an event.
    WriteFileText("");
    OVPlatformClearEvents();
    RegCloseKey(Create());
    EXPECT_EQ(FileText().compare(0, sizeof kHeader - 1, kHeader), 0);
    EXPECT_TRUE(OtherEntries(m_dir, m_file).empty());
    EXPECT_TRUE(RegistryEvents().empty());
}

// The file's bytes at a path.
std::string BytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Here the header is good but some lines cannot be carried over into a rewrite. The save must keep
// the readable values, copy the old file first and record the first damaged lines with their
// numbers. Each case is read, saved once and then saved a second time.
TEST_F(RegistryTest, AFileWithLinesThatCannotBeReadIsKeptAsItWasAndTheRestIsSavedWithTheChange)
{
    const std::string head = std::string(kHeader) + "\n\n";
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n";
    struct DamagedCase {
        const char* what;
        std::string text;
        std::vector<std::pair<std::u16string, DWORD>> readable;  // values that read before and after the save
        const char* words;  // in the words recorded; null: nothing is damaged, nothing kept aside
    };
    const DamagedCase cases[] = {
        {"a damaged value line",
         head + key + "\"PREFIX1\"=dword:00000041\n\"SUFFIX1\"=dwrd:5a\n\"SUFFIX2\"=dword:00000009\n",
         {{u"PREFIX1", 0x41}, {u"SUFFIX2", 9}}, "line 5: \"SUFFIX1\"=dwrd:5a"},
        {"a damaged key header with a section under it",
         head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Other]\n\"A\"=dword:00000001\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI\n\"PREFIX1\"=dword:00000041\n; a comment\n"
                "\"SUFFIX1\"=dword:0000005a\n",
         {},
         "line 6: [HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI, a key header, and the 2 lines under it"},
        {"a key under a root this registry does not hold",
         head + key + "\"PREFIX1\"=dword:00000041\n[HKEY_USERS\\S-1-5-18\\Software]\n\"X\"=dword:00000001\n",
         {{u"PREFIX1", 0x41}}, "line 5: [HKEY_USERS\\S-1-5-18\\Software], a key header, and the line under it"},
        {"a deletion", head + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n" + key + "\"PREFIX1\"=dword:00000041\n",
         {{u"PREFIX1", 0x41}}, "line 3: [-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old], a key header"},
        {"values before the first key", head + "\"PREFIX1\"=dword:00000042\n" + key + "\"SUFFIX1\"=dword:0000000d\n",
         {{u"SUFFIX1", 0x0D}}, "line 3: \"PREFIX1\"=dword:00000042, outside any key"},
        {"a value named again with other data",
         head + key + "\"PREFIX1\"=dword:00000041\n\"SUFFIX1\"=dword:0000000d\n\"prefix1\"=dword:00000042\n",
         {{u"PREFIX1", 0x42}, {u"SUFFIX1", 0x0D}}, "line 4: \"PREFIX1\"=dword:00000041, named again on line 6"},
        {"a continued list cut off by the end of the file",
         head + key + "\"PREFIX1\"=dword:00000041\n\"B\"=hex:01,02,\\\n  03,\\", {{u"PREFIX1", 0x41}},
         "line 5: \"B\"=hex:01,02,03,, cut off by the end of the file"},
        {"a line of another program's format, CR LF line ends",
         std::string(kHeader) + "\r\n\r\n" + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\r\n"
                                            "PREFIX1 = 65\r\n\"SUFFIX1\"=dword:0000000d\r\n",
         {{u"SUFFIX1", 0x0D}}, "line 4: PREFIX1 = 65"},
        {"many damaged lines: the first three, and how many more",
         head + key + "a\nb\nc\n[broken\nd\ne\n\"SUFFIX1\"=dword:0000000d\n", {},
         "line 4: a; line 5: b; line 6: c; and 4 more lines"},
        // Nothing damaged: saved in place, nothing kept aside, nothing said.
        {"comments, blanks and a value named twice with the same data",
         head + "; a comment\n\n" + key + "\"PREFIX1\"=dword:00000041\n\n\"PREFIX1\"=dword:00000041\n",
         {{u"PREFIX1", 0x41}}, nullptr},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
        WriteFileText(c.text);
        OVPlatformClearEvents();
        // Reads before anything is saved, to show that these values are readable in the damaged
        // file. The same list is checked again after the save, so a loss is the fault of the save.
        for (const auto& value : c.readable) {
            DWORD dwValue = 0;
            EXPECT_TRUE(ReadDword(value.first.c_str(), &dwValue));
            EXPECT_EQ(dwValue, value.second);
        }
        EXPECT_EQ(FileText(), c.text) << "reading changes nothing";

        HKEY hKey = Create();
        ASSERT_NE(hKey, nullptr);
        SetDword(hKey, TEXT("NEW"), 1);
        RegCloseKey(hKey);

        // Every value that read still reads, beside the change.
        DWORD dwValue = 0;
        EXPECT_TRUE(ReadDword(TEXT("NEW"), &dwValue));
        for (const auto& value : c.readable) {
            EXPECT_TRUE(ReadDword(value.first.c_str(), &dwValue));
            EXPECT_EQ(dwValue, value.second);
        }
        std::vector<std::string> others = OtherEntries(m_dir, m_file);
        std::vector<ovsupport::Event> events = RegistryEvents();
        // For the case with nothing damaged. A value repeated with the same data loses nothing
        // when it is written once, so there is neither a copy nor an event, and the second save is
        // not tried.
        if (c.words == nullptr) {
            EXPECT_TRUE(others.empty());
            EXPECT_TRUE(events.empty());
            continue;
        }
        // What could not be read is in the copy, byte for byte, under a name
        // that says what it is; the record says where and which lines.
        ASSERT_EQ(others.size(), 1u);
        EXPECT_EQ(others[0].rfind("registry.reg.damaged-", 0), 0u) << others[0];
        EXPECT_EQ(others[0].size(), std::string("registry.reg.damaged-YYYYMMDD-HHMMSS").size()) << others[0];
        EXPECT_TRUE(BytesOf(m_dir + "/" + others[0]) == c.text);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_DAMAGED_KEPT_ASIDE));
        EXPECT_NE(EventText(events[0]).find(c.words), std::string::npos) << EventText(events[0]);
        EXPECT_NE(EventText(events[0]).find(m_dir + "/" + others[0]), std::string::npos) << EventText(events[0]);
        EXPECT_EQ(RegistryReason(), EventText(events[0]));

        // The new file reads whole: the next save neither keeps a copy nor says a word.
        hKey = Create();
        // Set to 2 and not to 1 again, because an unchanged value would not be saved and the check
        // would prove nothing. Still one copy and no new event means that the first save wrote a
        // file that parses whole.
        SetDword(hKey, TEXT("NEW"), 2);
        RegCloseKey(hKey);
        EXPECT_EQ(OtherEntries(m_dir, m_file).size(), 1u);
        EXPECT_TRUE(RegistryEvents().empty());
    }
}

// Checks one rule over many damaged files: a save either keeps the old bytes aside or carries each
// readable value line into the new file. Which of the two happens depends on the damage, so both
// are accepted.
TEST_F(RegistryTest, RandomDamageToAFileLosesNoValueOnTheNextSave)
{
    // What a value line would read as on its own, under a key of its own;
    // false for a line that is no value.
    auto valueOf = [](const std::string& line, regfile::Value* pValue) {
        // Parses the line under a good header and a key made up for it. A comment or a blank gives
        // no value and a key header gives a second section, so the test for exactly one section
        // with one value turns them away.
        regfile::Contents alone = regfile::Parse(std::string(kHeader) + "\n[HKEY_LOCAL_MACHINE\\T]\n" + line + "\n");
        if (alone.sections.size() != 1 || alone.sections[0].values.size() != 1)
            return false;
        *pValue = alone.sections[0].values[0];
        return true;
    };
    HKEY hKey = Create();
    for (int i = 0; i < 8; ++i)
        SetDword(hKey, std::u16string(u"VALUE" + std::u16string(1, u'0' + i)).c_str(), i);
    RegCloseKey(hKey);
    const std::string good = FileText();
    std::mt19937 random(2024);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Any byte, or one of those the file is made of, so that some damage still reads.
        static const char kLikely[] = "0123456789abcdefABCDEF VALUE\\\"=;[]\r\n,:-@";
        std::string damaged = good;
        // Changes one to three bytes. Half of them, on average, come from kLikely, where sizeof -
        // 1 leaves out the closing NUL; quite random bytes alone would seldom leave a line that
        // still parses but says something else.
        for (int k = 0, n = 1 + random() % 3; k < n; ++k) {
            const char c = random() % 2 ? static_cast<char>(random()) : kLikely[random() % (sizeof kLikely - 1)];
            damaged[random() % damaged.size()] = c;
        }
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
        WriteFileText(damaged);
        OVPlatformClearEvents();
        hKey = NULL;
        // Called directly because a failed create must not go unseen but is judged further down:
        // it would leave an event and no copy, and the check for no events then fails. The key is
        // not part of the good file, so there is something to save.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Saved"), 0, NULL, 0, 0, NULL, &hKey, NULL) ==
            ERROR_SUCCESS) {
            SetDword(hKey, TEXT("NEW"), 1);
            RegCloseKey(hKey);
        }
        std::vector<std::string> others = OtherEntries(m_dir, m_file);
        std::vector<ovsupport::Event> events = RegistryEvents();
        if (!others.empty()) {
            // Kept as it was, and said so.
            ASSERT_EQ(others.size(), 1u);
            EXPECT_TRUE(BytesOf(m_dir + "/" + others[0]) == damaged);
            ASSERT_EQ(events.size(), 1u);
            // Damage to the header line and damage further down are recorded under different
            // codes. Either will do here; only a save that did not take place is wrong once a copy
            // exists.
            EXPECT_NE(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_NOT_SAVED));
            continue;
        }
        // Rewritten without a copy: every value line of the damaged file is in the new one.
        EXPECT_TRUE(events.empty());
        regfile::Contents after = regfile::Parse(FileText());
        for (const std::string& line : regfile::LogicalLines(damaged)) {
            regfile::Value value;
            if (!valueOf(line, &value))
                continue;
            bool bFound = false;
            for (const regfile::Section& section : after.sections) {
                // Looks through all sections, since damage to a key header may have moved a value
                // to another key. A match needs the same name, without regard to case, and the
                // same data; the type is not compared.
                for (const regfile::Value& kept : section.values)
                    bFound = bFound || (regfile::SameName(kept.name, value.name) && kept.data == value.data);
            }
            EXPECT_TRUE(bFound) << line;
        }
    }
}

// Two sizes: a file too large to be read, which is treated like an unreadable one, and a valid
// file that grows several times over when it is saved and must still be read afterwards.
TEST_F(RegistryTest, AFileTooLargeToReadIsKeptAsideAndAnyRegistryBelowTheLimitSaves)
{
    // Far beyond what a registry reaches: not read, kept aside as it is.
    const off_t kHuge = off_t(64) * 1024 * 1024 + 1;
    WriteFileText(std::string(kHeader) + "\n");
    // Extends the file to 64 MiB and one byte without writing data; the added part reads as zeros.
    // The size of the copy is checked below instead of its content.
    ASSERT_EQ(truncate(m_file.c_str(), kHuge), 0);
    RegCloseKey(Create());
    std::vector<std::string> others = OtherEntries(m_dir, m_file);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(m_dir + "/" + others[0]), static_cast<uintmax_t>(kHuge));
    // Removed so that the check for no other entries after the second half starts from an empty
    // list.
    std::filesystem::remove(m_dir + "/" + others[0]);

    // A valid file of 900 kB whose rewrite is several times larger (strings
    // are written back as hex) still reads, changes and reads back.
    std::string text = std::string(kHeader) + "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n";
    const std::string filler(200, 'p');
    // Each value has 200 letters and a NUL, 402 bytes in UTF-16. At about three characters a byte
    // in hex that is some 1200 characters, against about 210 in the quoted form, so 900 kB grow to
    // roughly six times that.
    int nValues = 0;
    while (text.size() < 900 * 1000)
        text += "\"V" + std::to_string(nValues++) + "\"=\"" + filler + "\"\n";
    WriteFileText(text);
    OVPlatformClearEvents();
    HKEY hKey = NULL;
    ASSERT_EQ(Open(&hKey), ERROR_SUCCESS);
    SetDword(hKey, TEXT("PREFIX1"), 7);
    RegCloseKey(hKey);
    EXPECT_GT(FileText().size(), 1024u * 1024u);
    EXPECT_TRUE(OtherEntries(m_dir, m_file).empty());
    EXPECT_TRUE(RegistryEvents().empty());
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
    EXPECT_EQ(dwValue, 7u);
    DWORD dwType = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadValue(u"V0", &dwType, &data));
    EXPECT_EQ(data.size(), (filler.size() + 1) * 2);
    // Builds the name of the last value in the file; nValues has moved one past it, hence the - 1.
    // Reading V0 and this one shows that both ends of the large file came through.
    std::u16string last = u"V";
    for (char c : std::to_string(nValues - 1))
        last.push_back(static_cast<char16_t>(c));
    EXPECT_TRUE(ReadValue(last.c_str(), &dwType, &data));
}

// Puts things at the path that are not regular files. Opening a FIFO could wait forever, and
// moving a device link or a directory would take away something that is no registry, so reads see
// an empty registry and changes fail with a reason.
TEST_F(RegistryTest, WhatIsNoFileIsNeverOpenedNorMovedAndTheChangeFailsWithItsReason)
{
    struct NotAFileCase {
        const char* what;
        std::function<void(const std::string&)> make;  // puts it at the path
        const char* because;
        std::filesystem::file_type type;  // what the path is before and after (symlinks not followed)
    };
    const NotAFileCase cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "is a FIFO",
         std::filesystem::file_type::fifo},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }, "is a directory",
         std::filesystem::file_type::directory},
        {"a link to a device", [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
         "is a device", std::filesystem::file_type::symlink},
        {"a loop of links",
         [this](const std::string& path) {
             // other.reg and registry.reg point at each other. This adds a second entry to the
             // directory, which is why the entries are noted after make has run and compared
             // later.
             std::filesystem::create_symlink("other.reg", path);
             std::filesystem::create_symlink("registry.reg", m_dir + "/other.reg");
         },
         "loop of symbolic links", std::filesystem::file_type::symlink},
        {"a link to itself", [](const std::string& path) { std::filesystem::create_symlink("registry.reg", path); },
         "loop of symbolic links", std::filesystem::file_type::symlink},
    };
    for (const NotAFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
        c.make(m_file);
        const std::vector<std::string> before = OtherEntries(m_dir, m_file);
        OVPlatformClearEvents();

        // Never blocks, reads as an empty registry.
        HKEY hKey = NULL;
        EXPECT_EQ(Open(&hKey), ERROR_FILE_NOT_FOUND);
        // An empty path under a root means the root itself. It opens even with nothing to read,
        // while the key under it is not found.
        EXPECT_EQ(Open(&hKey, HKEY_LOCAL_MACHINE, TEXT("")), ERROR_SUCCESS);
        DWORD dwValue = 0;
        DWORD cbData = 4;
        EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, TEXT("X"), NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbData),
                  ERROR_FILE_NOT_FOUND);

        EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, NULL, 0, 0, NULL, &hKey, NULL), ERROR_SUCCESS);
        // The open above had left a value in hKey; the failed create has to clear it.
        EXPECT_EQ(hKey, nullptr);
        EXPECT_NE(RegSetValueExW(HKEY_LOCAL_MACHINE, TEXT("X"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4),
                  ERROR_SUCCESS);
        // symlink_status looks at the link itself. The plain status would follow it and report the
        // device, or fail on a loop.
        EXPECT_EQ(std::filesystem::symlink_status(m_file).type(), c.type) << "left where it was";
        EXPECT_EQ(OtherEntries(m_dir, m_file), before) << "nothing added beside it";

        std::vector<ovsupport::Event> events = RegistryEvents();
        // One event for the failed create and one for the failed set. The opens and the query
        // before them add none, as a read that finds nothing usable does not log.
        ASSERT_EQ(events.size(), 2u);
        for (const ovsupport::Event& event : events) {
            EXPECT_EQ(event.arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_NOT_SAVED));
            EXPECT_NE(EventText(event).find(c.because), std::string::npos) << EventText(event);
        }
        EXPECT_NE(RegistryReason().find(c.because), std::string::npos) << RegistryReason();
    }
    // Takes the last odd entry away and leaves an ordinary empty directory for TearDown.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directory(m_dir);
}

// The registry's path may be a chain of links. A save has to replace the file at the end of the
// chain; replacing the entry at the path would turn the first link into a file and leave the real
// one out of date.
TEST_F(RegistryTest, ALinkAtThePathIsWrittenThroughAndStays)
{
    // registry.reg -> link.reg -> real/registry.reg, one relative, one absolute.
    std::filesystem::create_directory(m_dir + "/real");
    const std::string target = m_dir + "/real/registry.reg";
    std::filesystem::create_symlink(target, m_dir + "/link.reg");
    std::filesystem::create_symlink("link.reg", m_file);
    OVPlatformClearEvents();

    // Missing target: made by the first change.
    HKEY hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 1);
    // Another value than before, so a second save really takes place. The first made the missing
    // target, this one replaces a file that exists, and the links must outlast both.
    SetDword(hKey, TEXT("PREFIX1"), 2);
    RegCloseKey(hKey);
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir + "/link.reg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
    EXPECT_EQ(dwValue, 2u);
    EXPECT_NE(FileText().find("\"PREFIX1\"=dword:00000002"), std::string::npos);
    EXPECT_EQ(OtherEntries(m_dir, m_file), (std::vector<std::string>{"link.reg", "real"}));
    EXPECT_EQ(OtherEntries(m_dir + "/real", target), std::vector<std::string>{}) << "no temporary file left";

    // An unreadable target is kept aside beside the target; the links stay.
    std::ofstream(target, std::ios::binary) << "garbage";
    hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 3);
    RegCloseKey(hKey);
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    // The copy is looked for in the target's directory, not beside the link: that is where the
    // file itself was.
    EXPECT_EQ(OtherEntries(m_dir + "/real", target).size(), 1u);
    EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
    EXPECT_EQ(dwValue, 3u);
    std::vector<ovsupport::Event> events = RegistryEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_KEPT_ASIDE));
}

// Three ways for a save to fail: writing the data, making the directory, and opening the temporary
// file. In each the call must report failure and log one event, and where a registry file existed
// its bytes must be the same afterwards.
TEST_F(RegistryTest, ASaveThatFailsIsRecordedWithItsReasonAndLeavesTheFileAsItWas)
{
    HKEY hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 1);
    RegCloseKey(hKey);
    const std::string before = FileText();

    // A full disk, as a limit on file size: the write fails halfway.
    struct sigaction ignore = {};
    struct sigaction saved = {};
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which is the error the event has to carry. The old handler is saved
    // to be put back.
    sigaction(SIGXFSZ, &ignore, &saved);
    struct rlimit savedLimit;
    getrlimit(RLIMIT_FSIZE, &savedLimit);
    struct rlimit small = savedLimit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again below without special rights.
    small.rlim_cur = 4096;
    OVPlatformClearEvents();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 8192 bytes are over the limit of 4096 already, and the hex text is about three times as
    // long, so the write stops partway into the file.
    std::vector<BYTE> big(8192, 0x5a);
    hKey = Create();
    LONG result = RegSetValueExW(hKey, TEXT("BIG"), 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
    // Put back before the first check: the limit holds for the whole process and would also cut
    // off a test log written to a file.
    setrlimit(RLIMIT_FSIZE, &savedLimit);
    sigaction(SIGXFSZ, &saved, nullptr);
    RegCloseKey(hKey);
    EXPECT_NE(result, ERROR_SUCCESS);
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(OtherEntries(m_dir, m_file).empty()) << "the temporary file is removed";
    std::vector<ovsupport::Event> events = RegistryEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].arg[0], static_cast<uint32_t>(OVPLATFORM_REGISTRY_NOT_SAVED));
    EXPECT_EQ(events[0].arg[1], static_cast<uint32_t>(EFBIG));
    EXPECT_NE(EventText(events[0]).find(strerror(EFBIG)), std::string::npos) << EventText(events[0]);

    // A folder that cannot be made: a file stands where it would be.
    std::ofstream(m_dir + "/plain") << "x";
    setenv("OVSCANNER_REGISTRY", (m_dir + "/plain/registry.reg").c_str(), 1);
    // The parent of the registry file is itself a plain file, so the directory cannot be made and
    // the error is ENOTDIR. The event must name that path, the one a user has to put right.
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, NULL, 0, 0, NULL, &hKey, NULL), ERROR_SUCCESS);
    events = RegistryEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].arg[1], static_cast<uint32_t>(ENOTDIR));
    EXPECT_NE(EventText(events[0]).find(m_dir + "/plain"), std::string::npos) << EventText(events[0]);

    // A name that the temporary file cannot take.
    setenv("OVSCANNER_REGISTRY", m_file.c_str(), 1);
    // A directory takes the name that a save uses for its temporary file. The save must fail
    // without removing it, though a leftover file of that name is cleared away.
    std::filesystem::create_directory(m_dir + "/.registry.reg.tmp");
    hKey = Create();
    const DWORD dwTwo = 2;
    EXPECT_NE(RegSetValueExW(hKey, TEXT("PREFIX1"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwTwo), 4),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir + "/.registry.reg.tmp")) << "left alone";
    events = RegistryEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(EventText(events[0]).find(".registry.reg.tmp"), std::string::npos) << EventText(events[0]);
}

// The temporary file has one fixed name, so at most one can be left over, and the next save can
// use the name again. The half-written text in it must not reach the registry.
TEST_F(RegistryTest, TheTemporaryFileOfAKilledWriterGoesWithTheNextSave)
{
    RegCloseKey(Create());
    // What a writer killed halfway leaves: the one temporary name, cut short.
    std::ofstream(m_dir + "/.registry.reg.tmp", std::ios::binary) << std::string(kHeader) + "\n\n[HKEY_LOC";
    HKEY hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 9);
    RegCloseKey(hKey);
    EXPECT_TRUE(OtherEntries(m_dir, m_file).empty());
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
    EXPECT_EQ(dwValue, 9u);
}

// Settles when a set counts as a change: type and data are compared with what the file holds,
// under a name compared without case. An equal value succeeds without replacing the file.
TEST_F(RegistryTest, AValueSetAgainUnchangedLeavesTheFileAlone)
{
    // Every save replaces the file (a new inode), so the inode tells whether one happened.
    auto inode = [this] {
        struct stat st {};
        EXPECT_EQ(stat(m_file.c_str(), &st), 0);
        return st.st_ino;
    };
    HKEY hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 9);
    // Taken again after each change that is expected. The new file is made while the old one still
    // exists, so one save is sure to give another inode; over two saves the file system could hand
    // out the first number again.
    ino_t saved = inode();
    SetDword(hKey, TEXT("PREFIX1"), 9);
    SetDword(hKey, TEXT("prefix1"), 9);  // names compare without case
    EXPECT_EQ(inode(), saved) << "the same value again writes nothing";

    // A writer killed halfway left its temporary name: a save with nothing
    // to write still takes it away.
    std::ofstream(m_dir + "/.registry.reg.tmp", std::ios::binary) << std::string(kHeader) + "\n\n[HKEY_LOC";
    SetDword(hKey, TEXT("PREFIX1"), 9);
    EXPECT_TRUE(OtherEntries(m_dir, m_file).empty());

    const BYTE text[] = {'9', 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(hKey, TEXT("PREFIX1"), 0, REG_SZ, text, sizeof text), ERROR_SUCCESS);
    EXPECT_NE(inode(), saved) << "another type is a change";
    saved = inode();
    SetDword(hKey, TEXT("PREFIX1"), 10);
    EXPECT_NE(inode(), saved) << "another value is a change";
    RegCloseKey(hKey);
    DWORD dwValue = 0;
    EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
    EXPECT_EQ(dwValue, 10u);

    // The file changed behind this key's back: the file, not the key's
    // snapshot, decides whether the value is new.
    hKey = Create();
    WriteFileText(std::string(kHeader) + "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n\"PREFIX1\"=dword:00000003\n");
    // The key was opened while the value was 10, and the file now says 3. Compared with the key's
    // own contents, 10 would look unchanged, nothing would be written and the file would stay at
    // 3.
    SetDword(hKey, TEXT("PREFIX1"), 10);
    RegCloseKey(hKey);
    EXPECT_TRUE(ReadDword(TEXT("PREFIX1"), &dwValue));
    EXPECT_EQ(dwValue, 10u);
}

// Sets up names that match the old pattern and names that come close, then saves and lists what is
// left. Only a plain file with the right name and enough age may go.
TEST_F(RegistryTest, TemporariesThatAnOlderReleaseLeftGoWithTheFirstSave)
{
    // The older release saved through ".registry.reg." + six random letters
    // and digits, one per save; a killed writer left its own behind.
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Writes a cut-off registry text under the given name, and with bOld sets its modification
    // time back one hour. Age is what sets a leftover apart from a save still under way.
    auto leave = [&](const std::string& name, bool bOld) {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << std::string(kHeader) + "\n\n[HKEY_LOC";
        if (bOld)
            std::filesystem::last_write_time(m_dir + "/" + name, hourAgo);
    };
    leave(".registry.reg.Ab12Cd", true);
    leave(".registry.reg.x9QpZ0", true);
    leave(".registry.reg.Xy98Zw", false);   // a save of that release may still be under way
    leave(".registry.reg.backup", true);    // a word: somebody's own file
    leave(".registry.reg.Q1w2E3x", true);   // seven: not that release's
    leave(".other.reg.Ab12Cd", true);       // another registry's
    // Matches in name and age but is a directory, so it must stay. Its time is set last, as adding
    // entries to it would change it again.
    std::filesystem::create_directory(m_dir + "/.registry.reg.D1r2c3");
    std::filesystem::last_write_time(m_dir + "/.registry.reg.D1r2c3", hourAgo);

    HKEY hKey = Create();
    SetDword(hKey, TEXT("PREFIX1"), 9);
    RegCloseKey(hKey);
    std::vector<std::string> others = OtherEntries(m_dir, m_file);
    // Sorted by bytes, so D, Q and X come before b. Ab12Cd and x9QpZ0 of this registry are the two
    // that are gone; the other five remain.
    EXPECT_EQ(others, (std::vector<std::string>{".other.reg.Ab12Cd", ".registry.reg.D1r2c3", ".registry.reg.Q1w2E3x",
                                                ".registry.reg.Xy98Zw", ".registry.reg.backup"}));
}

TEST_F(RegistryTest, WritersInSeveralProcessesTakeTurnsAndLoseNoChange)
{
    // Each process reads, changes and replaces the file; without turns, one
    // would write back what it read before another's change and undo it.
    const int kProcesses = 4;
    std::vector<std::future<int>> children;
    for (int i = 0; i < kProcesses; ++i) {
        // The async policy gives each child a thread of its own at once. With the default policy
        // the calls could be put off until get and run one after another, and the processes would
        // no longer compete for the file.
        children.push_back(std::async(std::launch::async, [this, i] {
            // Starts this test program again, limited to the child test, with the prefix for its
            // value names and the path of the shared file in its environment. A result of 0 means
            // that the child's own checks held.
            return ovsupport::RunSelf("RegistryWriterChild.*",
                            {"OV_TEST_WRITER=W" + std::to_string(i), "OVSCANNER_REGISTRY=" + m_file});
        }));
    }
    for (std::future<int>& child : children)
        EXPECT_EQ(child.get(), 0);
    for (int i = 0; i < kProcesses; ++i) {
        for (int n = 0; n < 5; ++n) {
            DWORD dwValue = 0;
            std::string name = "W" + std::to_string(i) + "_" + std::to_string(n);
            EXPECT_TRUE(ReadDword(std::u16string(name.begin(), name.end()).c_str(), &dwValue)) << name;
            // Four processes with five names each make 20 values, all ending at 40. An update
            // overwritten by another process would leave an older number or no value at all.
            EXPECT_EQ(dwValue, 40u) << name;
        }
    }
    EXPECT_TRUE(OtherEntries(m_dir, m_file).empty());
}

// Run by WritersInSeveralProcessesTakeTurns… and AChangeByAnotherProgram…, in child processes only.
TEST(RegistryWriterChild, SetsItsOwnValues)
{
    const char* pszWriter = getenv("OV_TEST_WRITER");
    // An ordinary run of all tests has no such variable and skips this one, so it does not write
    // to whatever registry the environment names.
    if (pszWriter == nullptr)
        GTEST_SKIP() << "run by WritersInSeveralProcessesTakeTurns… in a child process";
    for (DWORD dwRound = 1; dwRound <= 40; ++dwRound) {
        HKEY hKey = NULL;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, NULL, 0, 0, NULL, &hKey, NULL), ERROR_SUCCESS);
        // The remainder runs over 0 to 4, so each name is set eight times. Rounds 36 to 40 give
        // the remainders 1, 2, 3, 4 and 0, once each.
        std::string name = std::string(pszWriter) + "_" + std::to_string(dwRound % 5);
        // Every name ends at round 40: each of the five is last set in rounds 36 to 40.
        DWORD dwValue = dwRound > 35 ? 40 : dwRound;
        ASSERT_EQ(RegSetValueExW(hKey, std::u16string(name.begin(), name.end()).c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&dwValue), 4),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
}

// The parse of the file is kept between opens; whatever another program
// does to the file, the next open reads what the file holds now.
TEST_F(RegistryTest, AChangeByAnotherProgramIsSeenByTheNextOpen)
{
    // The values 1 and 2 take the same number of bytes in the file.
    auto text = [](DWORD dwValue, const std::string& more) {
        // Seven zeros and the number make the eight digits of a dword, so dwValue must be from 0
        // to 9. A longer number would change the size of the file, and several cases depend on
        // equal sizes.
        return std::string(kHeader) + "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n"
                                      "\"RECEIVETYPE\"=dword:0000000" + std::to_string(dwValue) + "\n" + more;
    };
    // Gives the file the modification time it had, to the nanosecond.
    auto setModified = [this](const struct timespec& when) {
        // UTIME_OMIT leaves the access time alone; the second entry sets the modification time.
        struct timespec times[2] = {{0, UTIME_OMIT}, when};
        ASSERT_EQ(utimensat(AT_FDCWD, m_file.c_str(), times, 0), 0);
    };
    // Each case changes the file in a way that one sign of change alone would miss: the size, the
    // modification time or the identity of the file. change gets the modification time from
    // before, so that it can put it back.
    struct Case {
        const char* name;
        std::function<void(const struct timespec& before)> change;
        const WCHAR* pszValue;  // a value the change set...
        DWORD dwExpected;       // ...to this
        bool bRightAway;        // read and changed within the tick of the file's clock it was written in
    } cases[] = {
        {"rewritten in place, longer, with the modification time it had",
         [&](const struct timespec& before) {
             WriteFileText(text(2, "\"OTHER\"=dword:00000005\n"));
             setModified(before);
         },
         TEXT("RECEIVETYPE"), 2, false},
        {"rewritten in place, the same size, one nanosecond later",
         [&](const struct timespec& before) {
             WriteFileText(text(2, ""));
             struct timespec later = before;
             // Nanoseconds run from 0 to 999999999; one more has to carry into the seconds, or
             // utimensat would refuse the time.
             if (++later.tv_nsec == 1000000000) {
                 later.tv_nsec = 0;
                 ++later.tv_sec;
             }
             setModified(later);
         },
         TEXT("RECEIVETYPE"), 2, false},
        {"rewritten in place at once, the same size, with the modification time it had",
         [&](const struct timespec& before) {
             // In place, with the same size and the same time: size, time and inode all agree with
             // what was read before. That is why this case skips the wait and needs the file to be
             // parsed again at the next open.
             WriteFileText(text(2, ""));
             setModified(before);
         },
         TEXT("RECEIVETYPE"), 2, true},
        {"replaced by another file of the same size and modification time",
         [&](const struct timespec& before) {
             const std::string other = m_dir + "/other.reg";
             std::ofstream(other, std::ios::binary) << text(2, "");
             struct timespec times[2] = {{0, UTIME_OMIT}, before};
             ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             // Size and modification time are equal here, but rename puts another file at the
             // path, so the inode is what differs.
             ASSERT_EQ(rename(other.c_str(), m_file.c_str()), 0);
         },
         TEXT("RECEIVETYPE"), 2, false},
        {"saved by another process through the registry",
         [&](const struct timespec&) {
             ASSERT_EQ(ovsupport::RunSelf("RegistryWriterChild.*",
                                          {"OV_TEST_WRITER=CHILD", "OVSCANNER_REGISTRY=" + m_file}),
                       0);
         },
         TEXT("CHILD_2"), 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(text(1, ""));
        // A file written a moment ago is parsed again at each open; one that
        // has stood a while is parsed once and kept.
        if (!c.bRightAway)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DWORD dwValue = 0;
        // This read comes first so that there is a parse to be kept; without it the read after the
        // change would see the new file in any case. The time is then taken from stat, after the
        // writing is over.
        ASSERT_TRUE(ReadDword(TEXT("RECEIVETYPE"), &dwValue));
        ASSERT_EQ(dwValue, 1u);
        struct stat info;
        ASSERT_EQ(stat(m_file.c_str(), &info), 0);

        c.change(info.st_mtim);

        EXPECT_TRUE(ReadDword(c.pszValue, &dwValue));
        EXPECT_EQ(dwValue, c.dwExpected);
    }
}

// One thread reads the raw file over and over while this one saves. As a save puts a finished file
// in place of the old one, each read must give one of two complete texts.
TEST_F(RegistryTest, ReadersNeverSeeAHalfWrittenFile)
{
    HKEY hKey = Create();
    // Two values of equal length but different bytes. Their saved texts are recorded before the
    // thread starts, and differ only in the data.
    std::vector<BYTE> first(512, 0x11);
    std::vector<BYTE> second(512, 0x22);
    ASSERT_EQ(RegSetValueExW(hKey, TEXT("PATH"), 0, REG_SZ, first.data(), 512), ERROR_SUCCESS);
    const std::string firstText = FileText();
    ASSERT_EQ(RegSetValueExW(hKey, TEXT("PATH"), 0, REG_SZ, second.data(), 512), ERROR_SUCCESS);
    const std::string secondText = FileText();

    std::atomic<bool> bWriting{true};
    std::atomic<int> nTorn{0};
    std::atomic<int> nReads{0};
    // From here to the join no ASSERT may be used: it would leave the function with the thread
    // still running, and destroying a thread that can be joined ends the program.
    std::thread reader([&] {
        while (bWriting.load()) {
            std::ifstream in(m_file, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // An empty or shortened text counts as torn, too, and so would a moment in which no
            // file is at the path.
            if (text.str() != firstText && text.str() != secondText)
                ++nTorn;
            ++nReads;
        }
    });
    // Starts with second, which the file already holds, so the first call writes nothing; the
    // other 99 take turns and each replaces the file.
    for (int i = 0; i < 100; ++i)
        RegSetValueExW(hKey, TEXT("PATH"), 0, REG_SZ, (i % 2 ? first : second).data(), 512);
    bWriting = false;
    reader.join();
    RegCloseKey(hKey);
    EXPECT_EQ(nTorn.load(), 0) << "of " << nReads.load() << " reads";

    // No temporary file is left behind.
    int nEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        (void)entry;
        ++nEntries;
    }
    EXPECT_EQ(nEntries, 1);
}

// Follows the order in which the place of the file is chosen, by removing one variable after
// another. The paths are all inside m_dir, so the registry of the person running the tests is not
// written to.
TEST_F(RegistryTest, TheFileLivesWhereTheEnvironmentSays)
{
    // Parent directories are made on the first write.
    const std::string nested = m_dir + "/a/b/registry.reg";
    setenv("OVSCANNER_REGISTRY", nested.c_str(), 1);
    RegCloseKey(Create());
    EXPECT_TRUE(std::filesystem::exists(nested));

    // Without OVSCANNER_REGISTRY: $XDG_CONFIG_HOME, then ~/.config.
    const char* home = getenv("HOME");
    // A copy, because setenv may make the pointer that getenv returned invalid. The pointer itself
    // is used later only to tell whether HOME was set at all.
    const std::string savedHome = home != nullptr ? home : "";
    unsetenv("OVSCANNER_REGISTRY");
    setenv("XDG_CONFIG_HOME", (m_dir + "/xdg").c_str(), 1);
    RegCloseKey(Create());
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/xdg/ovscanner/registry.reg"));
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", (m_dir + "/home").c_str(), 1);
    RegCloseKey(Create());
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/home/.config/ovscanner/registry.reg"));
    // The environment outlives this test, so HOME is given back its value, or removed again if
    // there was none.
    if (home != nullptr)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
