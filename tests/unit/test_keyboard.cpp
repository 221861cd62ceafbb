// Keyboard emulation: the United States key of each 8-bit character and the
// key events and pauses that type it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeDeliveryOwner.h"
#include "TempDir.h"
#include "delivery/Keyboard.h"
#include "ovplatform.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Key {
    int vk;
    int shift;
};

// Characters 0x00..0x7F, written out from the layout. 0x80..0xFF are not typed.
const Key kKeys[128] = {
    /* 0x00 */ {0x00, 0}, {0x01, 0}, {0x02, 0}, {0x03, 0}, {0x04, 0}, {0x05, 0}, {0x06, 0}, {0x07, 0},
    /* 0x08 */ {0x08, 0}, {0x09, 0}, {0x0A, 0}, {0x0B, 0}, {0x0C, 0}, {0x0D, 0}, {0x0E, 0}, {0x0F, 0},
    /* 0x10 */ {0x10, 0}, {0x11, 0}, {0x12, 0}, {0x13, 0}, {0x14, 0}, {0x15, 0}, {0x16, 0}, {0x17, 0},
    /* 0x18 */ {0x18, 0}, {0x19, 0}, {0x1A, 0}, {0x1B, 0}, {0x1C, 0}, {0x1D, 0}, {0x1E, 0}, {0x1F, 0},
    /* 0x20 */ {0x20, 0}, {0x31, 1}, {0xDE, 1}, {0x33, 1}, {0x34, 1}, {0x35, 1}, {0x37, 1}, {0xDE, 0},
    /* 0x28 */ {0x39, 1}, {0x30, 1}, {0x38, 1}, {0xBB, 1}, {0xBC, 0}, {0xBD, 0}, {0xBE, 0}, {0xBF, 0},
    /* 0x30 */ {0x30, 0}, {0x31, 0}, {0x32, 0}, {0x33, 0}, {0x34, 0}, {0x35, 0}, {0x36, 0}, {0x37, 0},
    /* 0x38 */ {0x38, 0}, {0x39, 0}, {0xBA, 1}, {0xBA, 0}, {0xBC, 1}, {0xBB, 0}, {0xBE, 1}, {0xBF, 1},
    /* 0x40 */ {0x32, 1}, {0x41, 1}, {0x42, 1}, {0x43, 1}, {0x44, 1}, {0x45, 1}, {0x46, 1}, {0x47, 1},
    /* 0x48 */ {0x48, 1}, {0x49, 1}, {0x4A, 1}, {0x4B, 1}, {0x4C, 1}, {0x4D, 1}, {0x4E, 1}, {0x4F, 1},
    /* 0x50 */ {0x50, 1}, {0x51, 1}, {0x52, 1}, {0x53, 1}, {0x54, 1}, {0x55, 1}, {0x56, 1}, {0x57, 1},
    /* 0x58 */ {0x58, 1}, {0x59, 1}, {0x5A, 1}, {0xDB, 0}, {0xDC, 0}, {0xDD, 0}, {0x36, 1}, {0xBD, 1},
    /* 0x60 */ {0xC0, 0}, {0x41, 0}, {0x42, 0}, {0x43, 0}, {0x44, 0}, {0x45, 0}, {0x46, 0}, {0x47, 0},
    /* 0x68 */ {0x48, 0}, {0x49, 0}, {0x4A, 0}, {0x4B, 0}, {0x4C, 0}, {0x4D, 0}, {0x4E, 0}, {0x4F, 0},
    /* 0x70 */ {0x50, 0}, {0x51, 0}, {0x52, 0}, {0x53, 0}, {0x54, 0}, {0x55, 0}, {0x56, 0}, {0x57, 0},
    /* 0x78 */ {0x58, 0}, {0x59, 0}, {0x5A, 0}, {0xDB, 1}, {0xDC, 1}, {0xDD, 1}, {0xC0, 1}, {0x7F, 0},
};

TEST(CharToVirtualKey, EveryByteValue)
{
    for (int ch = 0; ch < 256; ++ch) {
        BYTE vk = 0xEE;
        int shift = 77;
        BOOL typed = CharToVirtualKey(static_cast<BYTE>(ch), &vk, &shift);
        if (ch >= 0x80) {
            EXPECT_FALSE(typed) << "0x" << std::hex << ch;
            EXPECT_EQ(0xEE, vk) << "outputs untouched for 0x" << std::hex << ch;
            EXPECT_EQ(77, shift) << "outputs untouched for 0x" << std::hex << ch;
            continue;
        }
        EXPECT_TRUE(typed) << "0x" << std::hex << ch;
        EXPECT_EQ(kKeys[ch].vk, vk) << "virtual key of 0x" << std::hex << ch;
        EXPECT_EQ(kKeys[ch].shift, shift) << "shift of 0x" << std::hex << ch;
    }
}

struct KeyEvent {
    uint32_t vk;
    uint32_t scan;
    uint32_t flags;
    uint64_t timeUs;
};

bool operator==(const KeyEvent& a, const KeyEvent& b)
{
    return a.vk == b.vk && a.scan == b.scan && a.flags == b.flags;
}

std::ostream& operator<<(std::ostream& os, const KeyEvent& e)
{
    return os << "{vk 0x" << std::hex << e.vk << " scan 0x" << e.scan << " flags " << e.flags << std::dec << "}";
}

std::vector<KeyEvent> TakeKeyEvents()
{
    std::vector<KeyEvent> keys;
    OVPlatformEvent event;
    while (OVPlatformNextEvent(&event, 0)) {
        if (event.kind == OVPLATFORM_EVENT_KEY)
            keys.push_back({event.arg[0], event.arg[1], event.arg[2], event.timeUs});
    }
    return keys;
}

constexpr uint32_t kDown = KEYEVENTF_SILENT;
constexpr uint32_t kUp = KEYEVENTF_KEYUP;

// A scanner object to read the delay and the stop event from, with a registry
// of its own so that nothing outside the test is read.
class TypeCharacterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovkeyboard");
        ASSERT_FALSE(m_dir.empty());
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        scanner.reset(new deliverytest::FakeDeliveryOwner());
        scanner->SetKeyDelay(0);
        OVPlatformClearEvents();
    }

    void TearDown() override
    {
        if (scanner && scanner->hStopEvent != NULL)
            CloseHandle(scanner->hStopEvent);
        scanner.reset();
        ovsupport::RemoveTempDir(m_dir);
    }

    // Milliseconds that typing one character took.
    double TimedType(BYTE ch)
    {
        auto start = Clock::now();
        TypeCharacter(scanner.get(), ch);
        return MsSince(start);
    }

    std::unique_ptr<deliverytest::FakeDeliveryOwner> scanner;
    std::string m_dir;
};

TEST_F(TypeCharacterTest, KeyEventsOfPlainShiftedAndControlCharacters)
{
    struct Case {
        BYTE ch;
        std::vector<KeyEvent> events;
    };
    const Case cases[] = {
        {'a', {{0x41, 0, kDown, 0}, {0x41, 0, kUp, 0}}},
        {'A', {{VK_SHIFT, 0, kDown, 0}, {0x41, 0, kDown, 0}, {0x41, 0, kUp, 0}, {VK_SHIFT, 0, kUp, 0}}},
        {'&', {{VK_SHIFT, 0, kDown, 0}, {0x37, 0, kDown, 0}, {0x37, 0, kUp, 0}, {VK_SHIFT, 0, kUp, 0}}},
        {'^', {{VK_SHIFT, 0, kDown, 0}, {0x36, 0, kDown, 0}, {0x36, 0, kUp, 0}, {VK_SHIFT, 0, kUp, 0}}},
        {'\'', {{0xDE, 0, kDown, 0}, {0xDE, 0, kUp, 0}}},
        {'"', {{VK_SHIFT, 0, kDown, 0}, {0xDE, 0, kDown, 0}, {0xDE, 0, kUp, 0}, {VK_SHIFT, 0, kUp, 0}}},
        {0x0D, {{VK_RETURN, 0, kDown, 0}, {VK_RETURN, 0, kUp, 0}}},
        {0x0A, {{0x0A, 0, kDown, 0}, {0x0A, 0, kUp, 0}}},
        {0x00, {{0x00, 0, kDown, 0}, {0x00, 0, kUp, 0}}},
        {0x80, {}},
        {0xE9, {}},
        {0xFF, {}},
    };
    for (const Case& c : cases) {
        TypeCharacter(scanner.get(), c.ch);
        EXPECT_EQ(c.events, TakeKeyEvents()) << "character 0x" << std::hex << int(c.ch);
    }
}

TEST_F(TypeCharacterTest, PausesByTheDelayAfterTheKeyAndAfterShift)
{
    scanner->SetKeyDelay(100);

    EXPECT_GE(TimedType('a'), 100.0);
    TakeKeyEvents();

    EXPECT_GE(TimedType('A'), 200.0);
    std::vector<KeyEvent> keys = TakeKeyEvents();
    ASSERT_EQ(4u, keys.size());
    // The first pause sits between the key-up and the shift-up.
    EXPECT_GE(keys[3].timeUs - keys[2].timeUs, 100000u);
}

TEST_F(TypeCharacterTest, NoPauseForAnUntypedCharacter)
{
    scanner->SetKeyDelay(1000);
    // Generous: a pause of the delay would take ten times as long.
    EXPECT_LT(TimedType(0xC4), 100.0);
    EXPECT_TRUE(TakeKeyEvents().empty());
}

TEST_F(TypeCharacterTest, NoPauseWithADelayOfZero)
{
    const uint32_t nCapacity = OVPlatformEventCapacity();
    ASSERT_EQ(OVPlatformSetEventCapacity(4000), 1);  // every key event of the thousand characters
    scanner->SetKeyDelay(0);
    auto start = Clock::now();
    for (int i = 0; i < 1000; ++i)
        TypeCharacter(scanner.get(), 'Z');
    // 2000 pauses of even 1 ms would take 2000 ms; the bare key events take a
    // small part of this bound, loaded machine included.
    EXPECT_LT(MsSince(start), 1500.0);
    EXPECT_EQ(4000u, TakeKeyEvents().size());
    OVPlatformSetEventCapacity(nCapacity);
}

TEST_F(TypeCharacterTest, CloseCutsALongDelayShort)
{
    scanner->hStopEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    ASSERT_NE(nullptr, scanner->hStopEvent);
    scanner->SetKeyDelay(60000);

    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SharedWrite(&scanner->bStopping, 1);
        EventModify(scanner->hStopEvent, EVENT_SET);
    });
    double ms = TimedType('A');
    closer.join();

    // Both pauses of a shifted character end once the scanner is closing,
    // and every key event is still sent, the shift released.
    EXPECT_LT(ms, 10000.0);
    std::vector<KeyEvent> keys = TakeKeyEvents();
    ASSERT_EQ(4u, keys.size());
    EXPECT_EQ((KeyEvent{VK_SHIFT, 0, kUp, 0}), keys[3]);
}

TEST_F(TypeCharacterTest, WithoutAStopEventTheDelayIsASleep)
{
    ASSERT_EQ(nullptr, scanner->hStopEvent);
    scanner->SetKeyDelay(30);
    EXPECT_GE(TimedType('1'), 30.0);
}

}  // namespace
