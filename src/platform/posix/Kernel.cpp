// Threads, events, critical sections, interlocked operations, time and the
// per-thread error code, over pthreads and the monotonic clock.
#include "PlatformInternal.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace ovplatform {
namespace {

thread_local DWORD t_dwLastError = ERROR_SUCCESS;  // GetLastError of this thread

// A thread started by CreateThread. The thread itself holds a reference, so
// the object outlives both the handle and the thread, whichever goes first.
// The first wait that sees the procedure returned also joins the thread, so
// that once a wait reports the end the thread is gone from the system, as on
// the terminal; a thread nobody waited for is detached when the object goes.
class ThreadObject : public HandleObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE pfnStart, LPVOID pParameter)
        : HandleObject(HandleKind::Thread), m_pfnStart(pfnStart), m_pParameter(pParameter)
    {
    }

    ~ThreadObject() override
    {
        if (m_bStarted && !m_bJoined)
            pthread_detach(m_thread);
    }

    void Run()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_thread = pthread_self();
            m_bStarted = true;
        }
        DWORD dwExitCode = m_pfnStart(m_pParameter);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dwExitCode = dwExitCode;
        m_bReturned = true;
        m_returned.notify_all();
    }

    // True once the thread has ended, waiting at most dwMilliseconds.
    bool WaitEnded(DWORD dwMilliseconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto returned = [this] { return m_bReturned; };
        if (dwMilliseconds == INFINITE)
            m_returned.wait(lock, returned);
        else if (!m_returned.wait_until(lock, Deadline(dwMilliseconds), returned))
            return false;
        if (!m_bJoined) {
            // The procedure has returned: only the thread's exit remains.
            pthread_join(m_thread, nullptr);
            m_bJoined = true;
        }
        return true;
    }

    DWORD ExitCode()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bReturned ? m_dwExitCode : static_cast<DWORD>(STILL_ACTIVE);
    }

private:
    LPTHREAD_START_ROUTINE m_pfnStart;  // the thread procedure
    LPVOID m_pParameter;                // its argument
    std::mutex m_mutex;                 // guards the fields below
    std::condition_variable m_returned; // signalled when the procedure returns
    pthread_t m_thread{};               // the thread, once it runs
    bool m_bStarted = false;            // m_thread is set
    bool m_bReturned = false;           // the procedure has returned
    bool m_bJoined = false;             // a wait has joined the thread
    DWORD m_dwExitCode = 0;             // the procedure's return value, once returned
};

struct ThreadStart {
    std::shared_ptr<ThreadObject> object;  // kept alive by the thread
};

void* ThreadEntry(void* pArgument)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(pArgument));
    start->object->Run();
    return nullptr;
}

// An event, manual- or auto-reset. A pulse releases the threads waiting at
// that moment (all of them, or one for an auto-reset event) and leaves the
// event reset; a thread that starts waiting later is not released by it.
class EventObject : public HandleObject {
public:
    EventObject(bool bManualReset, bool bInitialState)
        : HandleObject(HandleKind::Event), m_bManualReset(bManualReset), m_bSignalled(bInitialState)
    {
    }

    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSignalled = true;
        if (m_bManualReset)
            m_changed.notify_all();
        else
            m_changed.notify_one();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSignalled = false;
    }

    void Pulse()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSignalled = false;
        if (m_nWaiters == 0)
            return;
        ++m_pulseGeneration;
        m_nPulseReleases = m_bManualReset ? m_nWaiters : 1;
        m_changed.notify_all();
    }

    // True when the event released this thread before the deadline.
    bool Wait(DWORD dwMilliseconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t myGeneration = m_pulseGeneration;
        auto released = [&] { return m_bSignalled || (m_pulseGeneration != myGeneration && m_nPulseReleases > 0); };
        ++m_nWaiters;
        bool bReleased;
        if (dwMilliseconds == INFINITE) {
            m_changed.wait(lock, released);
            bReleased = true;
        } else {
            bReleased = m_changed.wait_until(lock, Deadline(dwMilliseconds), released);
        }
        --m_nWaiters;
        if (!bReleased)
            return false;
        if (m_bSignalled) {
            if (!m_bManualReset)
                m_bSignalled = false;
        } else {
            --m_nPulseReleases;
        }
        return true;
    }

private:
    const bool m_bManualReset;          // stays set until reset
    std::mutex m_mutex;                 // guards the fields below
    std::condition_variable m_changed;  // signalled on set and pulse
    bool m_bSignalled;                  // the event's state
    int m_nWaiters = 0;                 // threads in Wait now
    uint64_t m_pulseGeneration = 0;     // counts pulses that found waiters
    int m_nPulseReleases = 0;           // waiters the latest pulse may still release
};

}  // namespace
}  // namespace ovplatform

using namespace ovplatform;

DWORD GetLastError()
{
    return t_dwLastError;
}

void SetLastError(DWORD dwError)
{
    t_dwLastError = dwError;
}

// ---------------------------------------------------------------- threads

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE pfnStart,
                    LPVOID pParameter, DWORD dwCreationFlags, LPDWORD pdwThreadId)
{
    static std::atomic<DWORD> s_nextThreadId{1};
    const DWORD kStackIsReservation = 0x00010000;  // a stack-size hint, ignored like the size
    if (pfnStart == nullptr || (dwCreationFlags & ~kStackIsReservation) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>(pfnStart, pParameter);
    auto* start = new ThreadStart{object};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ThreadEntry, start) != 0) {
        delete start;
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    if (pdwThreadId != nullptr)
        *pdwThreadId = s_nextThreadId.fetch_add(1);
    return RegisterHandle(object);
}

DWORD GetCurrentThreadId()
{
    // Numbered on first use; never 0, which the core reads as no thread.
    static std::atomic<DWORD> s_nextId{1};
    thread_local DWORD t_id = 0;
    if (t_id == 0)
        t_id = s_nextId.fetch_add(1);
    return t_id;
}

BOOL TerminateThread(HANDLE, DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD pdwExitCode)
{
    auto thread = Lookup<ThreadObject>(hThread, HandleKind::Thread);
    if (!thread)
        return FALSE;
    if (pdwExitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pdwExitCode = thread->ExitCode();
    return TRUE;
}

// ---------------------------------------------------------------- events and waits

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR pszName)
{
    if (pszName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return RegisterHandle(std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL EventModify(HANDLE hEvent, DWORD dwFunction)
{
    auto event = Lookup<EventObject>(hEvent, HandleKind::Event);
    if (!event)
        return FALSE;
    switch (dwFunction) {
    case EVENT_SET:
        event->Set();
        return TRUE;
    case EVENT_RESET:
        event->Reset();
        return TRUE;
    case EVENT_PULSE:
        event->Pulse();
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

DWORD WaitForSingleObject(HANDLE hObject, DWORD dwMilliseconds)
{
    std::shared_ptr<HandleObject> object = FindHandle(hObject);
    bool bReleased;
    if (object && object->Kind() == HandleKind::Event) {
        bReleased = static_cast<EventObject&>(*object).Wait(dwMilliseconds);
    } else if (object && object->Kind() == HandleKind::Thread) {
        bReleased = static_cast<ThreadObject&>(*object).WaitEnded(dwMilliseconds);
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return bReleased ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// ---------------------------------------------------------------- time

void Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(dwMilliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    // Resumed after a signal, so that the sleep lasts at least the time asked.
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

namespace {

uint64_t MonotonicMilliseconds()
{
    auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint64_t>(sinceStart.count());
}

// What to add to the monotonic milliseconds so that the first count is
// OVSCANNER_TICK_START (a number of milliseconds below 2^32), or nothing.
uint64_t TickOffset()
{
    const char* pszStart = getenv("OVSCANNER_TICK_START");
    if (pszStart == nullptr || *pszStart == '\0')
        return 0;
    char* pEnd = nullptr;
    unsigned long long start = strtoull(pszStart, &pEnd, 10);
    if (*pEnd != '\0' || start > 0xFFFFFFFFull)
        return 0;
    return start - MonotonicMilliseconds();
}

}  // namespace

// The count wraps at 2^32 ms as on the terminal. OVSCANNER_TICK_START, read at
// the first call, sets where it starts, so that a test can put the wrap where
// it wants it (inside an LED pulse, for instance).
DWORD GetTickCount()
{
    static const uint64_t s_offset = TickOffset();  // added to the monotonic milliseconds, modulo 2^64
    return static_cast<DWORD>(MonotonicMilliseconds() + s_offset);
}

// ---------------------------------------------------------------- critical sections

void InitializeCriticalSection(CRITICAL_SECTION* pSection)
{
    pSection->pImpl = new std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* pSection)
{
    static_cast<std::recursive_mutex*>(pSection->pImpl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* pSection)
{
    static_cast<std::recursive_mutex*>(pSection->pImpl)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* pSection)
{
    delete static_cast<std::recursive_mutex*>(pSection->pImpl);
    pSection->pImpl = nullptr;
}

// ---------------------------------------------------------------- interlocked operations

LONG InterlockedExchange(volatile LONG* pTarget, LONG value)
{
    return __atomic_exchange_n(pTarget, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(volatile LONG* pTarget, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(pTarget, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;  // left as the previous value whether or not it matched
}

LONG InterlockedIncrement(volatile LONG* pTarget)
{
    return __atomic_add_fetch(pTarget, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* pTarget)
{
    return __atomic_sub_fetch(pTarget, 1, __ATOMIC_SEQ_CST);
}

void* InterlockedExchangePointer(void* volatile* pTarget, void* pValue)
{
    return __atomic_exchange_n(pTarget, pValue, __ATOMIC_SEQ_CST);
}

void* InterlockedCompareExchangePointer(void* volatile* pTarget, void* pExchange, void* pComparand)
{
    __atomic_compare_exchange_n(pTarget, &pComparand, pExchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return pComparand;
}
