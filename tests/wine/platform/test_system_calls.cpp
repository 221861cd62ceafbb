// The smaller stand-ins of the Windows half: EventModify, the notification
// LEDs, keybd_event without the terminal's silent flag, and registry keys
// opened with the terminal's access of 0.
#include <gtest/gtest.h>

#include "Desktop.h"
#include "TestDevices.h"
#include "platform/Platform.h"

using namespace ovwine;

namespace {

// The event is manual-reset, so a successful wait doesn't clear it: two zero-timeout waits in a
// row both succeed after EVENT_SET, and it takes EVENT_RESET to make the third time out. An
// auto-reset event would fail the second wait.
TEST(EventModifyCall, SetsResetsAndPulses)
{
    HANDLE manual = CreateEventW(NULL, TRUE, FALSE, NULL);
    EXPECT_TRUE(EventModify(manual, EVENT_SET));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "stays set";
    EXPECT_TRUE(EventModify(manual, EVENT_RESET));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A pulse releases the threads waiting at that moment and leaves the event reset, so a wait
    // begun afterwards times out.
    EXPECT_TRUE(EventModify(manual, EVENT_PULSE));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a pulse with no waiter";
    EXPECT_FALSE(EventModify(manual, 7));
    CloseHandle(manual);
}

TEST(NotificationLeds, EachSwitchIsRecordedWithTheLedState)
{
    TestDevices devices;
    // Switches are read back relative to this count, so records made before the test don't disturb
    // the size check below.
    long before = devices.LedSwitchCount();
    NLED_SETTINGS_INFO info = {};
    info.LedNum = 3;
    info.OffOnBlink = 1;
    info.TotalCycleTime = 10000000;
    EXPECT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &info));
    info.OffOnBlink = 0;
    EXPECT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &info));
    EXPECT_FALSE(NLedSetDevice(1, &info)) << "only the settings call";
    std::vector<OvLedSwitch> switches = devices.LedSwitchesSince(before);
    // The two accepted calls leave two records and the rejected one leaves none. The check is
    // fatal because the lines below index the vector.
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].dwLed, 3u);
    EXPECT_EQ(switches[0].dwOffOnBlink, 1u);
    EXPECT_EQ(switches[0].dwTotalCycleTime, 10000000u);
    EXPECT_EQ(switches[1].dwOffOnBlink, 0u);
}

// Desktop Windows reads the terminal's silent flag as KEYEVENTF_UNICODE, which
// would send a character of scan code 0 instead of the key.
TEST(KeyEvents, SilentKeyArrivesAsItsVirtualKey)
{
    KeyHook hook;
    ASSERT_TRUE(hook.Installed());
    keybd_event('Q', 0, KEYEVENTF_SILENT, 0);
    keybd_event('Q', 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
    // One press and one release make two events. Stopping here on a timeout keeps events[0] and
    // events[1] within range.
    ASSERT_TRUE(hook.WaitForCount(2, 5000));
    std::vector<KeyEvent> events = hook.Events();
    EXPECT_EQ(events[0].vk, static_cast<DWORD>('Q'));
    EXPECT_FALSE(events[0].up);
    EXPECT_EQ(events[1].vk, static_cast<DWORD>('Q'));
    EXPECT_TRUE(events[1].up);
}

// Removes the test key after each test, even one that a fatal assertion ended early, so the next
// run creates it afresh.
class RegistryAccess : public ::testing::Test {
protected:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\OvWineRegistryAccess";
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey); }
};

TEST_F(RegistryAccess, KeysOpenedWithAccessZeroCanBeWrittenAndRead)
{
    HKEY key = NULL;
    DWORD disposition = 0;
    // The sixth argument is the requested access, 0 here. The write that follows succeeds only if
    // the handle got more than was asked for.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, NULL, 0, 0, NULL, &key, &disposition), ERROR_SUCCESS);
    DWORD written = 0x5B;
    EXPECT_EQ(RegSetValueExW(key, L"PREFIX1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // Opened again with access 0, so that reading is tried on a handle from the open call as well
    // as on one from the create call.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key), ERROR_SUCCESS);
    DWORD read = 0;
    DWORD size = sizeof read;
    EXPECT_EQ(RegQueryValueExW(key, L"PREFIX1", NULL, NULL, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    EXPECT_EQ(read, written);
    RegCloseKey(key);
}

}  // namespace
