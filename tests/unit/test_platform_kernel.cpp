// Threads, events, waits, locks, interlocked operations, time and the error
// code of the desktop platform.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Checks the Win32-style kernel calls of the platform layer against real threads and the steady
// clock. The tests create events, threads and queues, wait on them with and without a timeout, and
// check both the result and the last error. Where one thread must reach a point before another, a
// short sleep makes that likely, but the outcome is made not to depend on it: loops repeat until a
// deadline, and waits have time limits or a sure release. Lower time bounds are strict, upper ones
// loose enough for a busy machine.
const auto kReleaseBound = 5s;  // a released wait must return well within this

// Runs f on another thread and reports whether it finished within the bound.
template <class F>
bool FinishesOnAnotherThread(F f, std::chrono::milliseconds bound = 5000ms)
{
    // The future of std::async joins its thread when it is destroyed, so f has ended by the time
    // this returns and may use the caller's locals. A late f gives false, but the caller is still
    // held until it ends.
    auto done = std::async(std::launch::async, f);
    return done.wait_for(bound) == std::future_status::ready;
}

TEST(PlatformEvents, AutoResetReleasesOneWaitAndResetsItself)
{
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    ASSERT_NE(hEvent, nullptr);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(EventModify(hEvent, EVENT_SET));
    // A successful wait takes the signal with it, even with a timeout of 0, so the same poll right
    // after it times out.
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);

    ASSERT_TRUE(EventModify(hEvent, EVENT_SET));
    ASSERT_TRUE(EventModify(hEvent, EVENT_RESET));
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);

    // A set releases a thread already waiting.
    EXPECT_TRUE(FinishesOnAnotherThread([hEvent] {
        std::thread setter([hEvent] {
            // The pause lets the other thread block first. If the set came first anyway, the event
            // would stay signalled until the wait took it, so the result is the same.
            std::this_thread::sleep_for(20ms);
            EventModify(hEvent, EVENT_SET);
        });
        EXPECT_EQ(WaitForSingleObject(hEvent, INFINITE), WAIT_OBJECT_0);
        setter.join();
    }));
    // The released thread used up the signal, so nothing is left for this one.
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);

    // Created signalled.
    HANDLE hSignalled = CreateEventW(NULL, FALSE, TRUE, NULL);
    EXPECT_EQ(WaitForSingleObject(hSignalled, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hSignalled, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(hSignalled));
    EXPECT_TRUE(CloseHandle(hEvent));
}

TEST(PlatformEvents, ManualResetStaysSetUntilReset)
{
    HANDLE hEvent = CreateEventW(NULL, TRUE, TRUE, NULL);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(EventModify(hEvent, EVENT_RESET));
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);
    // 99 is none of the three actions, and the call must refuse it instead of treating it as one
    // of them.
    EXPECT_FALSE(EventModify(hEvent, 99));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(hEvent));
}

TEST(PlatformEvents, PulseReleasesWaitingThreadsAndLeavesTheEventReset)
{
    for (BOOL bManual : {TRUE, FALSE}) {
        HANDLE hEvent = CreateEventW(NULL, bManual, FALSE, NULL);
        // Without waiters a pulse leaves nothing behind.
        ASSERT_TRUE(EventModify(hEvent, EVENT_PULSE));
        EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);

        // Two waiters; pulses repeat until both are out, since a pulse only
        // reaches threads that already wait.
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i) {
            // The wait is limited to 10 seconds, longer than the pulse loop's 5, so that the joins
            // below end even if no pulse gets through.
            waiters.emplace_back([&] {
                if (WaitForSingleObject(hEvent, 10000) == WAIT_OBJECT_0)
                    ++released;
            });
        }
        auto deadline = SteadyClock::now() + kReleaseBound;
        // An auto-reset event lets one waiter go for each pulse, so it needs at least two; a
        // manual-reset event frees all that are waiting at that moment.
        while (released.load() < 2 && SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            EventModify(hEvent, EVENT_PULSE);
        }
        for (auto& waiter : waiters)
            waiter.join();
        EXPECT_EQ(released.load(), 2) << bManual;
        EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT) << bManual;
        EXPECT_TRUE(CloseHandle(hEvent));
    }
}

TEST(PlatformEvents, TimedWaitsLastRoughlyTheirTime)
{
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    for (DWORD dwTimeout : {30u, 120u}) {
        auto start = SteadyClock::now();
        EXPECT_EQ(WaitForSingleObject(hEvent, dwTimeout), WAIT_TIMEOUT);
        auto elapsed = SteadyClock::now() - start;
        // A wait may never end early, but it may end late: for 30 ms the accepted range runs from
        // 30 up to 2030 ms.
        EXPECT_GE(elapsed, std::chrono::milliseconds(dwTimeout));
        EXPECT_LT(elapsed, std::chrono::milliseconds(dwTimeout) + 2s);
    }
    EXPECT_TRUE(CloseHandle(hEvent));
    // Named events are not supported.
    EXPECT_EQ(CreateEventW(NULL, FALSE, FALSE, TEXT("named")), nullptr);
}

DWORD WINAPI ReturnParameter(LPVOID pParameter)
{
    // The cast goes through uintptr_t because a 64-bit pointer cannot be cast straight to the
    // 32-bit DWORD.
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(pParameter));
}

DWORD WINAPI WaitForEventThenReturn7(LPVOID pParameter)
{
    WaitForSingleObject(static_cast<HANDLE>(pParameter), INFINITE);
    return 7;
}

TEST(PlatformThreads, ThreadHandleIsSignalledWithTheExitCodeOnceItReturned)
{
    // The thread stays blocked on this event until the test sets it, so the checks of a running
    // thread below do not race with its end.
    HANDLE hGo = CreateEventW(NULL, TRUE, FALSE, NULL);
    DWORD dwId = 0;
    HANDLE hThread = CreateThread(NULL, 0, WaitForEventThenReturn7, hGo, 0, &dwId);
    ASSERT_NE(hThread, nullptr);
    EXPECT_NE(dwId, 0u);
    // Starts at 0 so that STILL_ACTIVE must come from the call.
    DWORD dwExitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(hThread, &dwExitCode));
    EXPECT_EQ(dwExitCode, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(hThread, 20), WAIT_TIMEOUT);

    SetLastError(0);
    // Refused, and without effect: the thread still runs to its end and returns 7 below.
    EXPECT_FALSE(TerminateThread(hThread, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    EventModify(hGo, EVENT_SET);
    EXPECT_EQ(WaitForSingleObject(hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_OBJECT_0);  // stays signalled
    ASSERT_TRUE(GetExitCodeThread(hThread, &dwExitCode));
    EXPECT_EQ(dwExitCode, 7u);
    EXPECT_TRUE(CloseHandle(hThread));
    EXPECT_FALSE(GetExitCodeThread(hThread, &dwExitCode));

    // Exit codes pass through whole.
    HANDLE hOther = CreateThread(NULL, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t{0xFFFFFFFEu}), 0, NULL);
    EXPECT_EQ(WaitForSingleObject(hOther, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(hOther, &dwExitCode));
    // The value has its top bit set, so a code cut to fewer bits or mistaken for an error would
    // show.
    EXPECT_EQ(dwExitCode, 0xFFFFFFFEu);
    EXPECT_TRUE(CloseHandle(hOther));
    EXPECT_TRUE(CloseHandle(hGo));
}

// Set by a thread-local object when its thread finishes, after a pause.
std::atomic<bool> g_bThreadFinished{false};

// The destructor sleeps for 50 ms before it sets the flag. If the handle were signalled as soon as
// the procedure returned, the waiting test would almost surely still read false.
struct SlowThreadExit {
    ~SlowThreadExit()
    {
        std::this_thread::sleep_for(50ms);
        g_bThreadFinished = true;
    }
};

DWORD WINAPI ReturnWithSlowExit(LPVOID)
{
    // Constructed when the thread gets here and destroyed during its exit, after the return value
    // has been given. It is thread-local for that reason; an ordinary local would be gone before
    // the procedure returned.
    thread_local SlowThreadExit slowExit;
    (void)slowExit;
    return 3;
}

TEST(PlatformThreads, AThreadReportedEndedHasFinishedItsExit)
{
    // The wait ends only after the thread's own clean-up has run, as on the
    // terminal, not as soon as its procedure returned.
    HANDLE hThread = CreateThread(NULL, 0, ReturnWithSlowExit, NULL, 0, NULL);
    ASSERT_EQ(WaitForSingleObject(hThread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(g_bThreadFinished.load());
    DWORD dwExitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(hThread, &dwExitCode));
    EXPECT_EQ(dwExitCode, 3u);
    EXPECT_TRUE(CloseHandle(hThread));
}

struct Handover {
    HANDLE hGo;                  // the thread waits for this
    std::atomic<bool> bRan{false};  // set by the thread after its wait
};

DWORD WINAPI SetFlagAfterEvent(LPVOID pParameter)
{
    auto* pHandover = static_cast<Handover*>(pParameter);
    WaitForSingleObject(pHandover->hGo, INFINITE);
    // This is the thread's last use of the handover, which lives on the test's stack, so the test
    // may leave once it has seen the flag.
    pHandover->bRan = true;
    return 0;
}

TEST(PlatformThreads, ClosingTheHandleLeavesTheThreadRunning)
{
    Handover handover;
    handover.hGo = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE hThread = CreateThread(NULL, 0, SetFlagAfterEvent, &handover, 0, NULL);
    ASSERT_NE(hThread, nullptr);
    // The thread is still blocked on hGo at this point. The value stops being a handle at once: a
    // second close and a wait on it both fail.
    EXPECT_TRUE(CloseHandle(hThread));
    EXPECT_FALSE(CloseHandle(hThread));
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_FAILED);
    EventModify(handover.hGo, EVENT_SET);
    auto deadline = SteadyClock::now() + kReleaseBound;
    // With the handle closed there is nothing left to wait on, so the test polls the flag for up
    // to 5 seconds.
    while (!handover.bRan.load() && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(handover.bRan.load());
    EXPECT_TRUE(CloseHandle(handover.hGo));

    EXPECT_EQ(CreateThread(NULL, 0, NULL, NULL, 0, NULL), nullptr);
}

TEST(PlatformHandles, ValuesThatAreNotLiveHandlesAreRefusedWithoutHarm)
{
    int notAHandle = 0;
    HANDLE hClosed = CreateEventW(NULL, FALSE, FALSE, NULL);
    ASSERT_TRUE(CloseHandle(hClosed));
    // Four kinds of bad value: null, the invalid constant, the address of an ordinary variable and
    // a handle already closed. No handle is created between that close and this loop, so its value
    // cannot have been given out again.
    for (HANDLE h : {static_cast<HANDLE>(NULL), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&notAHandle), hClosed}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(EventModify(h, EVENT_SET));
        DWORD dwCode;
        EXPECT_FALSE(GetExitCodeThread(h, &dwCode));
    }

    // A handle of one kind is not taken for another.
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    DWORD dwCode;
    EXPECT_FALSE(GetExitCodeThread(hEvent, &dwCode));
    // An unnamed queue for reading, with room for 4 messages of up to 80 bytes. It serves only as
    // a handle of another kind.
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 4, 80, TRUE};
    HANDLE hQueue = CreateMsgQueue(NULL, &options);
    EXPECT_FALSE(CloseHandle(hQueue));  // queues close with CloseMsgQueue
    EXPECT_EQ(WaitForSingleObject(hQueue, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseMsgQueue(hQueue));
    EXPECT_FALSE(CloseMsgQueue(hEvent));
    EXPECT_TRUE(CloseHandle(hEvent));
}

TEST(PlatformLocks, CriticalSectionIsRecursiveAndKeepsOtherThreadsOut)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);

    std::atomic<bool> bEntered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        bEntered = true;
        LeaveCriticalSection(&section);
    });
    std::this_thread::sleep_for(30ms);
    // The sleep can only help to catch an entry that came too soon; a slow thread cannot make this
    // check fail.
    EXPECT_FALSE(bEntered.load());
    LeaveCriticalSection(&section);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(bEntered.load());  // still held once
    LeaveCriticalSection(&section);
    // The section was entered twice and has now been left twice, so the other thread can finish.
    // Joining it first makes the flag certain and keeps the section from being deleted while in
    // use.
    other.join();
    EXPECT_TRUE(bEntered.load());
    DeleteCriticalSection(&section);
}

TEST(PlatformInterlocked, OperationsReturnWhatTheTerminalReturns)
{
    volatile LONG value = 5;
    // Exchange and compare-exchange return the old value, increment and decrement the new one. The
    // new value comes before the comparand, so (1, 8) on 9 asks to store 1 only if the value is 8.
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(InterlockedIncrement(&value), 2);
    EXPECT_EQ(InterlockedDecrement(&value), 1);
    value = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&value), static_cast<LONG>(0x80000000u));  // wraps

    int a = 0;
    int b = 0;
    void* volatile pointer = &a;
    EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
    // The pointer already holds &b, so the comparand &a does not match: the call returns &b and
    // stores nothing.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, NULL, &a), &b);
    EXPECT_EQ(pointer, &b);
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, NULL, &b), &b);
    EXPECT_EQ(pointer, nullptr);

    // No increment is lost between threads.
    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 20000; ++i)
                InterlockedIncrement(&counter);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads of 20000 increments each make 80000. A separate read and write in the increment
    // would let threads overwrite each other and end lower.
    EXPECT_EQ(SharedRead(&counter), 80000);
}

TEST(PlatformTime, TickCountAndSleepAreMonotonicAndAtLeastAsLongAsAsked)
{
    DWORD dwStart = GetTickCount();
    auto start = SteadyClock::now();
    Sleep(40);
    EXPECT_GE(SteadyClock::now() - start, 40ms);
    // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x18 it
    // still gives 40.
    DWORD dwElapsed = GetTickCount() - dwStart;
    EXPECT_GE(dwElapsed, 39u);  // the tick may have been taken just before a millisecond turned
    EXPECT_LT(dwElapsed, 5000u);
    Sleep(0);
}

TEST(PlatformErrors, LastErrorBelongsToEachThread)
{
    SetLastError(1234);
    // 99 tells a value that was never stored from the 0 a new thread must start with.
    DWORD dwSeenByOther = 99;
    std::thread other([&] {
        dwSeenByOther = GetLastError();
        SetLastError(42);
    });
    // After the join the plain variable can be read without a lock. The 1234 must have survived
    // the 42 the other thread set for itself.
    other.join();
    EXPECT_EQ(dwSeenByOther, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
