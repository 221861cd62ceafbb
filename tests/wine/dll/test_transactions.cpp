// Engine commands through ovscanner.dll: each is a frame written while the
// reader thread waits on the same port, and a reply that the reader hands back.
#include "ScannerTest.h"

#include <thread>

using namespace ovwine;

namespace {

// Each test starts with an open scanner and an empty frame log, so the frames it reads back are
// the ones its own calls caused.
class Transactions : public ScannerTest {
protected:
    // Set in the constructor because GoogleTest builds the fixture before it calls SetUp, where
    // the base class does its work.
    Transactions() { engineOptions = "initialised"; }

    void SetUp() override
    {
        ScannerTest::SetUp();
        Open();
        // Has to follow Open; a frame logged while opening would break the exact frame lists and
        // counts below.
        host.ClearLog();
    }
};

TEST_F(Transactions, CommandStringGoesOutAsOneFrameAndReturnsTheReply)
{
    wchar_t reply[OVSCANNER_REPLY_CHARS] = L"untouched";
    EXPECT_EQ(OVScannerSetCommandString(L"SHOTGN1", reply), 1);
    EXPECT_EQ(Narrow(reply), "SHOTGN1");
    EXPECT_EQ(host.Frames(), std::vector<std::string>{SettingFrame("SHOTGN1")});
    // The engine splits the command into a six-letter name and its value, so SHOTGN1 stores 1
    // under SHOTGN.
    EXPECT_EQ(host.Value("SHOTGN"), "1");
}

TEST_F(Transactions, MultiScanIsSetAndReadBack)
{
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(OVScannerSetMultiScan(on), 1);
        EXPECT_EQ(host.Value("SHOTGN"), on ? "1" : "0");
        // Neither 0 nor 1, so a getter that wrote nothing would fail the comparison below.
        int read = -7;
        EXPECT_EQ(OVScannerGetMultiScan(&read), 1);
        EXPECT_EQ(read, on);
    }
    // Two rounds of one set and one get give four frames: the getter asks the engine with a
    // question mark each time and does not answer from a remembered value.
    EXPECT_EQ(host.Frames(), (std::vector<std::string>{SettingFrame("SHOTGN1"), SettingFrame("SHOTGN?"),
                                                       SettingFrame("SHOTGN0"), SettingFrame("SHOTGN?")}));
}

TEST_F(Transactions, ScanTimeOutIsLimitedSetAndReadBack)
{
    // A value above the limit is lowered, not refused: 20000 is stored as 9900 and the call still
    // returns 1.
    EXPECT_EQ(OVScannerSetTimeOut(20000), 1);
    EXPECT_EQ(host.Value("AOSMPT"), "9900");
    int ms = 0;
    EXPECT_EQ(OVScannerGetTimeOut(&ms), 1);
    EXPECT_EQ(ms, 9900);
}

TEST_F(Transactions, VersionTextComesFromTheEngine)
{
    host.SetVersion("Engine 4.07 build 2210");
    wchar_t version[OVSCANNER_REPLY_CHARS] = {};
    EXPECT_EQ(OVScannerGetVersion(version), 1);
    EXPECT_EQ(Narrow(version), "Engine 4.07 build 2210");
}

TEST_F(Transactions, SetupValuesRoundTripThroughTheEngine)
{
    // The arguments map by position: the first goes to C39SSX, the second to C39CK2 and the last
    // to C39MAX.
    EXPECT_EQ(OVScannerSetSetupCode39(1, 2, 1, 3, 6, 48), 1);
    EXPECT_EQ(host.Value("C39SSX"), "1");
    EXPECT_EQ(host.Value("C39CK2"), "2");
    EXPECT_EQ(host.Value("C39MAX"), "48");
    int values[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(OVScannerGetSetupCode39(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]), 1);
    EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{1, 2, 1, 3, 6, 48}));
}

TEST_F(Transactions, SymbologyEnableIsSentAndReadBack)
{
    EXPECT_EQ(OVScannerSetSymboleEnable(OVSYM_CODE39, 0), 1);
    EXPECT_EQ(host.Value("C39ENA"), "0");
    int on = -1;
    EXPECT_EQ(OVScannerGetSymboleEnable(OVSYM_CODE39, &on), 1);
    EXPECT_EQ(on, 0);
}

TEST_F(Transactions, SilentEngineTimesOutAndLeavesOutputsAlone)
{
    host.SetSilent(true);
    DWORD start = GetTickCount();
    EXPECT_EQ(OVScannerSetTimeOut(3000), -1) << "no reply";
    // The margin of 100 ms allows for the coarse steps of GetTickCount.
    EXPECT_GE(GetTickCount() - start, 2900u) << "the set waits its 3000 ms";
    int on = -7;
    // The getter returns 1 even without a reply; the untouched -7 is the only sign that no value
    // came.
    EXPECT_EQ(OVScannerGetMultiScan(&on), 1);
    EXPECT_EQ(on, -7);
}

TEST_F(Transactions, TwoThreadsEachGetTheReplyToTheirOwnCommand)
{
    wchar_t first[OVSCANNER_REPLY_CHARS] = {};
    wchar_t second[OVSCANNER_REPLY_CHARS] = {};
    // Both threads use the one open scanner with different queries, so a reply handed to the wrong
    // caller would show up in the texts compared below.
    std::thread other([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(OVScannerSetCommandString(L"DLYCCT?", second), 1);
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(OVScannerSetCommandString(L"C39MAX?", first), 1);
    // The other thread writes second, so it may be read only after the join.
    other.join();
    EXPECT_EQ(Narrow(first), "C39MAX80");
    EXPECT_EQ(Narrow(second), "DLYCCT0");
    EXPECT_EQ(host.Frames().size(), 10u);
}

}  // namespace
