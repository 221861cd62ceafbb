/*
 * Gives a test a known engine, board and registry, then drives the library through them. SetUp
 * needs the sim host connected before anything is reset. Scan lets the engine fire only after the
 * library has pulled the trigger line low.
 */
#include "ScannerTest.h"

namespace ovwine {

const std::vector<std::string> kInitialisation = {
    SettingFrame("PRECA2"), SettingFrame("PREBK2995C805C81"), SettingFrame("SUFCA2"), SettingFrame("SUFBK29903"),
    SettingFrame("SHWNRD0"), SettingFrame("PWRLPT3"), SettingFrame("PWRMOD1"),
};
const std::string kProbe = SettingFrame("PWRMOD?");

int LibraryThreads()
{
    return ThreadsStartedIn(GetModuleHandleW(L"ovscanner.dll"));
}

void ScannerTest::SetUp()
{
    std::string error;
    ASSERT_TRUE(host.Connect(&error)) << error;
    ASSERT_TRUE(devices.IsOpen()) << "the device block of this process";
    devices.Reset();
    DeleteScannerKeys();
    ASSERT_TRUE(host.Reset(engineOptions));
}

void ScannerTest::TearDown()
{
    // Closed before the keys are deleted, because a close saves settings to the registry.
    OVScannerClose(0);
    devices.Reset();
    DeleteScannerKeys();
}

void ScannerTest::Open()
{
    ASSERT_EQ(OVScannerOpen(0), 1);
}

void ScannerTest::Scan(ScanDataCallback callback)
{
    ASSERT_EQ(OVScannerScanStart(callback), 1);
    ASSERT_EQ(devices.Lines().trigger, 0u) << "the scan start leaves the trigger asserted";
    host.Trigger();
}

}  // namespace ovwine
