// Host windows, key events, the clipboard, sounds, LEDs, message boxes and
// the event log of the desktop platform.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SelfTest.h"
#include "ovplatform.h"
#include "platform/Platform.h"

namespace {

using namespace std::chrono_literals;

std::u16string EventText(const OVPlatformEvent& event)
{
    // Reads up to the terminator, which the log keeps even when it cuts a long text.
    return std::u16string(reinterpret_cast<const char16_t*>(event.text));
}

// The next logged event; fails the test when there is none.
OVPlatformEvent NextEvent()
{
    // Zeroed because a failed EXPECT does not stop the test: the caller then compares zeros, not
    // indeterminate values.
    OVPlatformEvent event = {};
    EXPECT_EQ(OVPlatformNextEvent(&event, 1000), 1);
    return event;
}

// The event log, the clipboard and the foreground window are shared by the whole process. Each
// test starts with an empty log and leaves the other two reset, so the tests can count on the
// first event being their own.
class WindowsInputTest : public ::testing::Test {
protected:
    void SetUp() override { OVPlatformClearEvents(); }
    void TearDown() override
    {
        OVPlatformSetForegroundWindow(NULL);
        // Leave the clipboard closed and empty for the next test.
        OpenClipboard(NULL);
        // Emptying works only on an open clipboard. If a failed test left it open, the
        // OpenClipboard call is refused, but this call and the next still empty and close it.
        EmptyClipboard();
        CloseClipboard();
    }
};

TEST_F(WindowsInputTest, PostedMessagesReachTheHostWindowInOrder)
{
    void* hWnd = OVPlatformCreateWindow(u"ScanTarget");
    ASSERT_NE(hWnd, nullptr);
    EXPECT_TRUE(PostMessageW(hWnd, WM_USER + 100, 17, 0x1234));
    EXPECT_TRUE(PostMessageW(hWnd, WM_USER + 101, 0, 0));

    uint32_t uMsg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    ASSERT_EQ(OVPlatformGetMessage(hWnd, &uMsg, &wParam, &lParam, 1000), 1);
    EXPECT_EQ(uMsg, static_cast<uint32_t>(WM_USER + 100));
    EXPECT_EQ(wParam, 17u);
    EXPECT_EQ(lParam, 0x1234);
    ASSERT_EQ(OVPlatformGetMessage(hWnd, &uMsg, &wParam, &lParam, 1000), 1);
    EXPECT_EQ(uMsg, static_cast<uint32_t>(WM_USER + 101));
    // An empty queue gives 0 once the 20 ms have passed.
    EXPECT_EQ(OVPlatformGetMessage(hWnd, &uMsg, &wParam, &lParam, 20), 0);

    // A waiting host is woken by a post from another thread.
    auto waiter = std::async(std::launch::async, [hWnd] {
        uint32_t msg = 0;
        // The outputs the caller does not want may be null. 0 stands for a wait that timed out.
        return OVPlatformGetMessage(hWnd, &msg, NULL, NULL, 5000) == 1 ? msg : 0u;
    });
    // Gives the other thread time to block first. If it is slower, the message is already queued
    // and the test still passes.
    std::this_thread::sleep_for(20ms);
    PostMessageW(hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(waiter.get(), static_cast<uint32_t>(WM_ACTIVATE));
    OVPlatformDestroyWindow(hWnd);
}

// What an event loop watches: poll() of the window's descriptor, no wait.
bool Readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    // poll() also counts a descriptor that has only an error or a hang-up, so the POLLIN bit is
    // checked as well.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// An event loop relies on both directions: a descriptor that stays quiet with a message queued
// loses the wake-up, and one that stays readable on an empty queue makes the loop spin.
TEST_F(WindowsInputTest, TheWindowsDescriptorIsReadableExactlyWhileAMessageIsQueued)
{
    void* hWnd = OVPlatformCreateWindow(u"Loop");
    const int fd = OVPlatformGetWindowFd(hWnd);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OVPlatformGetWindowFd(hWnd), fd) << "one descriptor per window";
    EXPECT_FALSE(Readable(fd));

    EXPECT_TRUE(PostMessageW(hWnd, WM_USER + 100, 1, 0));
    EXPECT_TRUE(PostMessageW(hWnd, WM_USER + 100, 2, 0));
    EXPECT_TRUE(Readable(fd));
    uint32_t uMsg = 0;
    uintptr_t wParam = 0;
    // Takes the first of two messages; the descriptor must not be reset by a read that leaves the
    // queue non-empty.
    ASSERT_EQ(OVPlatformGetMessage(hWnd, &uMsg, &wParam, NULL, 0), 1);
    EXPECT_EQ(wParam, 1u);
    EXPECT_TRUE(Readable(fd)) << "one message is still queued";
    ASSERT_EQ(OVPlatformGetMessage(hWnd, &uMsg, &wParam, NULL, 0), 1);
    EXPECT_FALSE(Readable(fd));

    // A loop blocked in poll() wakes for a post from another thread.
    auto poster = std::async(std::launch::async, [hWnd] {
        std::this_thread::sleep_for(20ms);
        return PostMessageW(hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
    });
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(poster.get());
    // No waiting is needed: the descriptor became readable because the message was already queued.
    ASSERT_EQ(OVPlatformGetMessage(hWnd, &uMsg, NULL, NULL, 0), 1);
    EXPECT_EQ(uMsg, static_cast<uint32_t>(WM_ACTIVATE));

    OVPlatformDestroyWindow(hWnd);
    // A destroyed window, an address that never was a window and null all give -1, so a host can
    // tell them from a descriptor.
    EXPECT_EQ(OVPlatformGetWindowFd(hWnd), -1);
    int notAWindow = 0;
    EXPECT_EQ(OVPlatformGetWindowFd(&notAWindow), -1);
    EXPECT_EQ(OVPlatformGetWindowFd(NULL), -1);
}

TEST_F(WindowsInputTest, PostsToAnythingButALiveHostWindowFail)
{
    int notAWindow = 0;
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    void* hGone = OVPlatformCreateWindow(u"Gone");
    OVPlatformDestroyWindow(hGone);
    // These are null, an address that never was a handle, a handle of another kind and a window
    // already destroyed.
    for (HWND h : {static_cast<HWND>(NULL), static_cast<HWND>(&notAWindow), static_cast<HWND>(hEvent), hGone})
        EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
    // A window that is gone gives 0, the same result as a time-out, so a host cannot tell the two
    // apart by it.
    EXPECT_EQ(OVPlatformGetMessage(hGone, NULL, NULL, NULL, 0), 0);
    OVPlatformDestroyWindow(hGone);  // twice: nothing happens
    CloseHandle(hEvent);

    // A window's queue is bounded.
    void* hWnd = OVPlatformCreateWindow(u"Full");
    int nPosted = 0;
    // 20000 only keeps the loop finite should the queue have no bound. Posts 0 to 9999 are
    // accepted and the next one is refused, which leaves nPosted at 10000.
    while (nPosted < 20000 && PostMessageW(hWnd, WM_USER, nPosted, 0))
        ++nPosted;
    EXPECT_EQ(nPosted, 10000);
    EXPECT_FALSE(CloseHandle(hWnd));  // windows belong to the host

    // Destroying the window releases a host waiting on it.
    void* hWaited = OVPlatformCreateWindow(u"Waited");
    // The wait allows 10 s but the test only 5 s, so a result in time comes from the destruction
    // and not from the time-out.
    auto waiter = std::async(std::launch::async,
                             [hWaited] { return OVPlatformGetMessage(hWaited, NULL, NULL, NULL, 10000); });
    std::this_thread::sleep_for(20ms);
    OVPlatformDestroyWindow(hWaited);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0);
    OVPlatformDestroyWindow(hWnd);
}

TEST_F(WindowsInputTest, FindWindowMatchesTheClassAndForegroundIsWhatTheHostSet)
{
    // Needs a process without a window of this class, which is why the tests destroy the windows
    // they create.
    EXPECT_EQ(FindWindowW(TEXT("TSSHELLWND"), NULL), nullptr);
    void* hFirst = OVPlatformCreateWindow(u"TSSHELLWND");
    void* hSecond = OVPlatformCreateWindow(u"TSSHELLWND");
    void* hOther = OVPlatformCreateWindow(u"Other");
    // Of two windows with the same class, the one created first is found.
    EXPECT_EQ(FindWindowW(TEXT("TSSHELLWND"), NULL), hFirst);
    // Case is ignored, but the whole class name has to match: the shorter TSSHELL finds nothing.
    // Asking for a title as well, or giving no class, finds nothing either.
    EXPECT_EQ(FindWindowW(TEXT("tsshellwnd"), NULL), hFirst);
    EXPECT_EQ(FindWindowW(TEXT("TSSHELLWND"), TEXT("title")), nullptr);
    EXPECT_EQ(FindWindowW(TEXT("TSSHELL"), NULL), nullptr);
    EXPECT_EQ(FindWindowW(NULL, NULL), nullptr);

    EXPECT_EQ(GetForegroundWindow(), nullptr);
    OVPlatformSetForegroundWindow(hOther);
    EXPECT_EQ(GetForegroundWindow(), hOther);
    OVPlatformDestroyWindow(hFirst);
    // With the first window gone, the search moves on to the second.
    EXPECT_EQ(FindWindowW(TEXT("TSSHELLWND"), NULL), hSecond);
    OVPlatformDestroyWindow(hOther);
    EXPECT_EQ(GetForegroundWindow(), nullptr);  // a destroyed window is not in front
    OVPlatformDestroyWindow(hSecond);
}

TEST_F(WindowsInputTest, KeyEventsAreLoggedAndScanCodesFollowTheUsKeyboard)
{
    // The four arguments, key, scan code, flags and extra information, are logged in this order as
    // arg[0] to arg[3].
    keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_SILENT, 0);
    keybd_event('V', 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 42);
    OVPlatformEvent event = NextEvent();
    EXPECT_EQ(event.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_KEY));
    EXPECT_EQ(event.arg[0], static_cast<uint32_t>(VK_CONTROL));
    EXPECT_EQ(event.arg[1], 0x1Du);
    EXPECT_EQ(event.arg[2], static_cast<uint32_t>(KEYEVENTF_SILENT));
    EXPECT_EQ(event.arg[3], 0u);
    event = NextEvent();
    EXPECT_EQ(event.arg[0], static_cast<uint32_t>('V'));
    EXPECT_EQ(event.arg[2], static_cast<uint32_t>(KEYEVENTF_KEYUP | KEYEVENTF_SILENT));
    EXPECT_EQ(event.arg[3], 42u);

    struct ScanCase {
        UINT uVk;
        UINT uScan;
    };
    // Keys without an entry give 0. The last case, 0x141, has the low byte of 'A' and would give
    // 0x1E if the code were cut to a byte.
    const ScanCase cases[] = {
        {'A', 0x1E},       {'Q', 0x10},        {'Z', 0x2C},       {'M', 0x32},         {'V', 0x2F},
        {'1', 0x02},       {'9', 0x0A},        {'0', 0x0B},       {VK_RETURN, 0x1C},   {VK_CONTROL, 0x1D},
        {VK_SHIFT, 0x2A},  {VK_SPACE, 0x39},   {VK_TAB, 0x0F},    {VK_ESCAPE, 0x01},   {VK_BACK, 0x0E},
        {0xBA, 0x27},      {0xBB, 0x0D},       {0xBC, 0x33},      {0xBD, 0x0C},        {0xBE, 0x34},
        {0xBF, 0x35},      {0xC0, 0x29},       {0xDB, 0x1A},      {0xDC, 0x2B},        {0xDD, 0x1B},
        {0xDE, 0x28},      {0x0A, 0},          {0x00, 0},         {0x70, 0},           {0x141, 0},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(MapVirtualKeyW(c.uVk, 0), c.uScan) << std::hex << c.uVk;
    // Only the mapping from key to scan code, type 0, is served; type 1 gives 0.
    EXPECT_EQ(MapVirtualKeyW('A', 1), 0u);
}

// A clipboard block holding a text, as the dispatcher makes it.
HLOCAL TextBlock(const std::u16string& text)
{
    // Sizes are in bytes and a unit takes two, so "second" with its NUL needs 14.
    HLOCAL hBlock = LocalAlloc(LMEM_FIXED, (text.size() + 1) * 2);
    memcpy(hBlock, text.c_str(), (text.size() + 1) * 2);
    return hBlock;
}

TEST_F(WindowsInputTest, ClipboardTakesTextBlocksOnlyWhileOpen)
{
    HLOCAL hFirst = TextBlock(u"0123456789");
    // A refused call leaves the block with the caller, which is why the same block can be offered
    // again below.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, hFirst), nullptr);  // not open: the caller keeps it
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_FALSE(OpenClipboard(NULL));  // one opener at a time
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(1, hFirst), nullptr);  // not CF_UNICODETEXT
    // On success the block passes to the clipboard, and the caller must neither free it nor use it
    // once it has been replaced.
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, hFirst), hFirst);
    // This is the first event in the log, so the two refused calls logged nothing.
    OVPlatformEvent event = NextEvent();
    EXPECT_EQ(event.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_CLIPBOARD));
    EXPECT_EQ(EventText(event), u"0123456789");
    // LocalFree reports a refusal by returning the handle; null means the block was freed.
    EXPECT_EQ(LocalFree(hFirst), hFirst);  // owned by the clipboard now: refused

    // A second text replaces (and frees) the first.
    HLOCAL hSecond = TextBlock(u"second");
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, hSecond), hSecond);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    OVWCHAR buffer[64];
    // The host reads the text without opening the clipboard.
    ASSERT_EQ(OVPlatformGetClipboardText(buffer, 64), 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"second");
    // Room for 4 units gives three characters and the terminator: the text is cut, and the call
    // still succeeds.
    ASSERT_EQ(OVPlatformGetClipboardText(buffer, 4), 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"sec");

    // A block without a NUL is read only within its size.
    HLOCAL hUnterminated = LocalAlloc(LMEM_FIXED, 6);
    // Six bytes are exactly the three letters, so reading on for a NUL would leave the block.
    memcpy(hUnterminated, u"abc", 6);
    ASSERT_TRUE(OpenClipboard(NULL));
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, hUnterminated), hUnterminated);
    CloseClipboard();
    ASSERT_EQ(OVPlatformGetClipboardText(buffer, 64), 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"abc");

    EXPECT_FALSE(EmptyClipboard());  // closed
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(EmptyClipboard());
    CloseClipboard();
    EXPECT_EQ(OVPlatformGetClipboardText(buffer, 64), 0);
    // With nothing to return, the buffer still becomes a valid empty string.
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(WindowsInputTest, LocalBlocksAreFixedAndFreedOnce)
{
    HLOCAL hBlock = LocalAlloc(LMEM_FIXED, 16);
    ASSERT_NE(hBlock, nullptr);
    memset(hBlock, 0x5A, 16);
    EXPECT_EQ(LocalFree(hBlock), nullptr);
    int notABlock = 0;
    // An address that LocalAlloc did not return is handed back, which means refused.
    EXPECT_EQ(LocalFree(&notABlock), &notABlock);
    EXPECT_EQ(LocalFree(NULL), nullptr);
    EXPECT_EQ(LocalAlloc(0x2, 16), nullptr);  // moveable blocks are not supported
    // A block of size 0 is still a real handle that has to be freed.
    HLOCAL hZero = LocalAlloc(LMEM_FIXED, 0);
    EXPECT_NE(hZero, nullptr);
    LocalFree(hZero);
}

TEST_F(WindowsInputTest, SoundsLedsAndMessageBoxesAreLogged)
{
    EXPECT_TRUE(PlaySoundW(TEXT("\\Windows\\good.wav"), NULL, SND_ASYNC | SND_FILENAME));
    // A null sound name is logged too, as an event with an empty text.
    EXPECT_TRUE(PlaySoundW(NULL, NULL, SND_ASYNC));
    NLED_SETTINGS_INFO info = {3, 1, 10000000, 0, 0, 0, 0};
    EXPECT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &info));
    // Another information class is refused and logs nothing: the event after the LED's is the
    // message box.
    EXPECT_FALSE(NLedSetDevice(1, &info));
    // Answers OK at once with nobody there to press a button, even though Cancel was on offer.
    EXPECT_EQ(MessageBoxW(NULL, TEXT("Barcode module pins controlled error!"), TEXT("ERROR"), MB_OKCANCEL), IDOK);

    OVPlatformEvent event = NextEvent();
    EXPECT_EQ(event.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_SOUND));
    EXPECT_EQ(event.arg[0], SND_ASYNC | SND_FILENAME);
    EXPECT_EQ(EventText(event), u"\\Windows\\good.wav");
    event = NextEvent();
    EXPECT_EQ(EventText(event), u"");
    event = NextEvent();
    EXPECT_EQ(event.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_LED));
    // The first three fields of the settings become arg[0] to arg[2].
    EXPECT_EQ(event.arg[0], 3u);
    EXPECT_EQ(event.arg[1], 1u);
    EXPECT_EQ(event.arg[2], 10000000u);
    event = NextEvent();
    EXPECT_EQ(event.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_MESSAGEBOX));
    EXPECT_EQ(event.arg[0], static_cast<uint32_t>(MB_OKCANCEL));
    EXPECT_EQ(EventText(event), u"Barcode module pins controlled error!");
    // Five calls succeeded or answered, counting the refused LED call out, and the log holds one
    // event for each of them.
    EXPECT_EQ(OVPlatformNextEvent(&event, 0), 0);
}

TEST_F(WindowsInputTest, EventLogKeepsTheNewestEventsInOrderWithBoundedTexts)
{
    const uint32_t nCapacity = OVPlatformEventCapacity();
    // The key code is cut to a byte and repeats after 256 events, so the full index travels as the
    // extra information.
    for (uint32_t i = 0; i < nCapacity + 5; ++i)
        keybd_event(static_cast<BYTE>(i), 0, 0, i);
    EXPECT_EQ(OVPlatformDroppedEvents(), 5u);
    uint64_t previousUs = 0;
    // The five oldest events, 0 to 4, were pushed out, so reading starts at 5.
    for (uint32_t i = 5; i < nCapacity + 5; ++i) {
        OVPlatformEvent event;
        ASSERT_EQ(OVPlatformNextEvent(&event, 0), 1);
        ASSERT_EQ(event.arg[3], i);
        // Two events may fall in the same microsecond, so equal times are accepted.
        ASSERT_GE(event.timeUs, previousUs);
        previousUs = event.timeUs;
    }
    OVPlatformEvent event;
    EXPECT_EQ(OVPlatformNextEvent(&event, 0), 0);
    EXPECT_EQ(OVPlatformNextEvent(NULL, 0), 0);
    OVPlatformClearEvents();
    // Clearing the log also resets the count of dropped events.
    EXPECT_EQ(OVPlatformDroppedEvents(), 0u);

    // A long text is cut to the field and terminated.
    std::u16string longText(2000, u'x');
    MessageBoxW(NULL, longText.c_str(), NULL, MB_OK);
    event = NextEvent();
    // 511 characters and the terminator remain of the 2000.
    EXPECT_EQ(EventText(event), std::u16string(511, u'x'));

    // A waiting host gets an event logged meanwhile.
    auto waiter = std::async(std::launch::async, [] {
        OVPlatformEvent got;
        return OVPlatformNextEvent(&got, 5000) == 1 ? got.kind : 0u;
    });
    std::this_thread::sleep_for(20ms);
    PlaySoundW(NULL, NULL, 0);
    EXPECT_EQ(waiter.get(), static_cast<uint32_t>(OVPLATFORM_EVENT_SOUND));
}

TEST_F(WindowsInputTest, TheHostChoosesTheLogsCapacityAndAResizeKeepsTheNewest)
{
    // The capacity outlives the test, so it is kept here and put back at the end.
    const uint32_t nBefore = OVPlatformEventCapacity();
    // Both 0 and a value above the maximum are refused, and the capacity in force stays as it was.
    EXPECT_EQ(OVPlatformSetEventCapacity(0), 0);
    EXPECT_EQ(OVPlatformSetEventCapacity(OVPLATFORM_EVENT_MAX_CAPACITY + 1), 0);
    EXPECT_EQ(OVPlatformEventCapacity(), nBefore);

    ASSERT_EQ(OVPlatformSetEventCapacity(20), 1);
    for (uint32_t i = 0; i < 15; ++i)
        keybd_event(0x41, 0, 0, i);
    // Fifteen events are waiting and ten fit. The oldest five, 0 to 4, go and are counted as
    // dropped, while 5 to 14 can still be read.
    ASSERT_EQ(OVPlatformSetEventCapacity(10), 1);
    EXPECT_EQ(OVPlatformEventCapacity(), 10u);
    EXPECT_EQ(OVPlatformDroppedEvents(), 5u);
    for (uint32_t i = 5; i < 15; ++i)
        EXPECT_EQ(NextEvent().arg[3], i);
    OVPlatformEvent event;
    EXPECT_EQ(OVPlatformNextEvent(&event, 0), 0);
    ASSERT_EQ(OVPlatformSetEventCapacity(nBefore), 1);
}

// The capacity from the environment is read once, at the log's first use:
// each case runs in a fresh process of its own.
int RunChildTest(const char* pszFilter, std::vector<std::string> environment)
{
    bool bNamed = false;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& entry : environment)
        bNamed = bNamed || entry.rfind("OVSCANNER_EVENT_CAPACITY=", 0) == 0;
    if (!bNamed)
        environment.push_back("OVSCANNER_EVENT_CAPACITY=");  // the default, whatever this process was given
    // The result is 0 when the child's tests passed.
    return ovsupport::RunSelf(pszFilter, environment);
}

TEST(EventLogCapacity, ComesFromTheEnvironmentWithASmallDefault)
{
    // The first variable tells the child what to expect, the second is what the platform reads.
    EXPECT_EQ(RunChildTest("EventLogChild.*", {"OV_TEST_CAPACITY=40", "OVSCANNER_EVENT_CAPACITY=40"}), 0);
    EXPECT_EQ(RunChildTest("EventLogChild.*", {"OV_TEST_CAPACITY=256"}), 0);
    // Zero, a negative number, trailing letters, an empty value and a number too large all fall
    // back to the default of 256 instead of being clamped.
    for (const char* invalid : {"0", "-3", "12x", "", "70000"}) {
        EXPECT_EQ(RunChildTest("EventLogChild.*",
                               {"OV_TEST_CAPACITY=256", std::string("OVSCANNER_EVENT_CAPACITY=") + invalid}),
                  0)
            << invalid;
    }
}

// Run by the test above in a child process only.
TEST(EventLogChild, HasTheCapacityTheParentExpects)
{
    const char* pszExpected = getenv("OV_TEST_CAPACITY");
    // In an ordinary run of the whole program the variable is absent, and there is no expectation
    // to check.
    if (pszExpected == nullptr)
        GTEST_SKIP() << "run by EventLogCapacity in a child process";
    EXPECT_EQ(OVPlatformEventCapacity(), static_cast<uint32_t>(atoi(pszExpected)));
    // 300 must exceed every capacity the parent asks for, so that the log overflows: 40 leaves 260
    // dropped and 256 leaves 44. A capacity above 300 would make the unsigned subtraction below
    // wrap.
    for (int i = 0; i < 300; ++i)
        PlaySoundW(NULL, NULL, 0);
    EXPECT_EQ(OVPlatformDroppedEvents(), 300u - OVPlatformEventCapacity());
    OVPlatformClearEvents();
}

}  // namespace
