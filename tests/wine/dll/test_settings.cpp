// The preferences ovscanner.dll keeps in the real registry under
// HKEY_LOCAL_MACHINE, and the device identification it reads there.
#include "ScannerTest.h"

using namespace ovwine;

namespace {

class Settings : public ScannerTest {
protected:
    Settings() { engineOptions = "initialised"; }
};

DWORD Number(const wchar_t* name)
{
    // A start value that no test expects, so a failed read can't pass for a stored 0 such as
    // SUFFIX2.
    DWORD value = 0xDEADBEEF;
    EXPECT_TRUE(ReadSettingNumber(name, &value)) << Narrow(name);
    return value;
}

TEST_F(Settings, PrefixesAndSuffixesAreSavedAtCloseAndLoadedAtTheNextOpen)
{
    Open();
    ASSERT_EQ(OVScannerSetPrefix1('['), 1);
    // 0x1A5 & 0xFF is 0xA5, the value expected both in the registry and from the getter.
    ASSERT_EQ(OVScannerSetPrefix2(0x1A5), 1) << "only the low byte is kept";
    ASSERT_EQ(OVScannerSetSuffix1('\r'), 1);
    ASSERT_EQ(OVScannerSetSuffix2(0), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(Number(L"PREFIX1"), static_cast<DWORD>('['));
    EXPECT_EQ(Number(L"PREFIX2"), 0xA5u);
    EXPECT_EQ(Number(L"SUFFIX1"), static_cast<DWORD>('\r'));
    EXPECT_EQ(Number(L"SUFFIX2"), 0u);

    // Changed while the scanner is closed: reading '!' back instead of the 0 set earlier proves
    // that the open loads the registry and doesn't reuse values left in memory.
    WriteSettingNumber(L"SUFFIX2", '!');
    Open();
    char c = 0;
    EXPECT_EQ(OVScannerGetPrefix1(&c), 1);
    EXPECT_EQ(c, '[');
    EXPECT_EQ(OVScannerGetPrefix2(&c), 1);
    // Where char is signed, 0xA5 would compare as -91, so it is cast to unsigned first.
    EXPECT_EQ(static_cast<unsigned char>(c), 0xA5);
    EXPECT_EQ(OVScannerGetSuffix2(&c), 1);
    EXPECT_EQ(c, '!');
}

TEST_F(Settings, StoredReceiveTypeIsReportedButOpenDeliversByMessage)
{
    Open();
    ASSERT_EQ(OVScannerSetReceiveType(OVSCANNER_RECEIVE_CLIPBOARD), 1);
    // Checked before the close, so the receive type must be written by the setter itself, whereas
    // the prefixes are only checked after a close.
    EXPECT_EQ(Number(L"RECEIVETYPE"), 2u);
    ASSERT_EQ(OVScannerClose(0), 1);

    Open();
    int type = -1;
    EXPECT_EQ(OVScannerGetReceiveType(&type), 1);
    EXPECT_EQ(type, 2);
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // The stored type still reads 2, the clipboard, yet the barcode has to arrive as a window
    // message, because this open had no new OVScannerSetReceiveType call.
    host.QueueBarcode(OVSYM_CODE39, "BY-MESSAGE");
    Scan();
    PostedMessage message;
    ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, 5000));
    EXPECT_EQ(Narrow(message.text), "BY-MESSAGE");
}

TEST_F(Settings, SoundPathIsStoredAsFiveHundredTwelveBytesOfText)
{
    Open();
    ASSERT_EQ(OVScannerSetSoundPath(OVSCANNER_SOUND_GOODREAD, L"C:\\waves\\good.wav"), 1);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadSetting(L"SNDPATH_SUCCESS", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The size is fixed whatever the path length: 512 bytes hold 256 two-byte characters, while
    // this path has 17. The cast below relies on a terminator after them.
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(Narrow(reinterpret_cast<const wchar_t*>(data.data())), "C:\\waves\\good.wav");
    wchar_t path[OVSCANNER_PATH_CHARS] = {};
    EXPECT_EQ(OVScannerGetSoundPath(OVSCANNER_SOUND_GOODREAD, path), 1);
    EXPECT_EQ(Narrow(path), "C:\\waves\\good.wav");
}

TEST_F(Settings, DelayModeAndDelayAreStored)
{
    Open();
    ASSERT_EQ(OVScannerSetDelay(4, 2500), 1);
    // Only the mode is checked in the registry; the 2500 ms are checked through the getter.
    EXPECT_EQ(Number(L"DELAYMODE"), 4u);
    int mode = 0, ms = 0;
    EXPECT_EQ(OVScannerGetDelay(&mode, &ms), 1);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(ms, 2500);
}

TEST_F(Settings, SoundTypeIsStored)
{
    Open();
    ASSERT_EQ(OVScannerSetSoundType(OVSCANNER_SOUND_NOREAD, OVSCANNER_FEEDBACK_LED), 1);
    int type = -1;
    EXPECT_EQ(OVScannerGetSoundType(OVSCANNER_SOUND_NOREAD, &type), 1);
    EXPECT_EQ(type, OVSCANNER_FEEDBACK_LED);
    EXPECT_EQ(Number(L"SNDMANUAL2"), 2u);
}

// The device name in HKLM\Ident selects the board's form: the pin form reads
// the power line with an 8-byte pin record (code 2), the code form with code 3.
TEST_F(Settings, DeviceNameSelectsTheFormOfTheBoard)
{
    struct Case {
        const wchar_t* name;  // nullptr: no Ident key
        bool pinForm;
    };
    const Case cases[] = {
        {L"VI5-2400", true}, {L"DU31", true}, {L"ZI3 Pro", false}, {L"DA7", false}, {L"Other", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? Narrow(c.name) : std::string("no Ident"));
        // Removes the name left by the previous pass, so the last case really runs without one.
        DeleteScannerKeys();
        if (c.name != nullptr)
            SetDeviceName(c.name);
        // Taken before Open, so the first call in the list is the first one the open makes on the
        // board.
        long before = devices.BoardCallCount();
        Open();
        ASSERT_EQ(OVScannerClose(0), 1);
        std::vector<OvBoardCall> calls = devices.BoardCallsSince(before);
        ASSERT_FALSE(calls.empty());
        const OvBoardCall& first = calls.front();
        // The code alone doesn't identify the operation: 2 reads a pin in the pin form but writes
        // the power line in the code form, so the pin record is checked as well.
        if (c.pinForm) {
            EXPECT_EQ(first.dwCode, 2u);
            EXPECT_EQ(first.dwWord0, 0x04414108u) << "the power pin";
        } else {
            EXPECT_EQ(first.dwCode, 3u);
        }
        EXPECT_EQ(first.bSucceeded, 1u);
        // The power must be off after the close in both forms, which shows that the chosen form
        // also works for writing.
        EXPECT_EQ(devices.Lines().power, 0u);
    }
}

}  // namespace
