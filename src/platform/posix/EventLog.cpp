// The bounded log of what a terminal would have shown or done outside the
// library, which the host reads through ovplatform.h.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <stdlib.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

// Hosts of every width read the same record (ovplatform.h).
static_assert(sizeof(OVPlatformEvent) == 1056, "OVPlatformEvent is 1056 bytes on every target");
static_assert(offsetof(OVPlatformEvent, arg) == 4 && offsetof(OVPlatformEvent, pad) == 20 &&
                  offsetof(OVPlatformEvent, timeUs) == 24 && offsetof(OVPlatformEvent, text) == 32,
              "OVPlatformEvent has the same field offsets on every target");

namespace ovplatform {
namespace {

// A ring of the capacity the host chose, allocated once (at first use or
// when the host resizes it), so that logging allocates nothing: the library
// logs on its reader thread for every barcode.
class EventLog {
public:
    void Append(const OVPlatformEvent& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AllocateLocked();
        if (m_nCount == m_nCapacity) {
            DropOldestLocked();
            ++m_nDropped;
        }
        m_events[(m_nFirst + m_nCount) % m_nCapacity] = event;
        ++m_nCount;
        m_added.notify_one();
    }

    bool TakeOldest(OVPlatformEvent* pEvent, int nTimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto available = [this] { return m_nCount != 0; };
        if (nTimeoutMs < 0)
            m_added.wait(lock, available);
        else if (!m_added.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), available))
            return false;
        *pEvent = m_events[m_nFirst];
        DropOldestLocked();
        return true;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nFirst = 0;
        m_nCount = 0;
        m_nDropped = 0;
    }

    uint32_t Dropped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nDropped;
    }

    // A new ring of nCapacity events holding the newest of the old one; the
    // ones that no longer fit count as dropped.
    void Resize(size_t nCapacity)
    {
        std::unique_ptr<OVPlatformEvent[]> events(new OVPlatformEvent[nCapacity]);
        std::lock_guard<std::mutex> lock(m_mutex);
        while (m_nCount > nCapacity) {
            DropOldestLocked();
            ++m_nDropped;
        }
        for (size_t i = 0; i < m_nCount; ++i)
            events[i] = m_events[(m_nFirst + i) % m_nCapacity];
        m_events = std::move(events);
        m_nCapacity = nCapacity;
        m_nFirst = 0;
    }

    uint32_t Capacity()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AllocateLocked();
        return static_cast<uint32_t>(m_nCapacity);
    }

private:
    // The first use allocates the ring, of OVSCANNER_EVENT_CAPACITY events when
    // the environment names a valid number, else of the default.
    void AllocateLocked()
    {
        if (m_events)
            return;
        const char* pszCapacity = getenv("OVSCANNER_EVENT_CAPACITY");
        char* pEnd = nullptr;
        unsigned long nCapacity = pszCapacity != nullptr ? strtoul(pszCapacity, &pEnd, 10) : 0;
        if (pEnd == pszCapacity || *pEnd != 0 || nCapacity < 1 || nCapacity > OVPLATFORM_EVENT_MAX_CAPACITY)
            nCapacity = OVPLATFORM_EVENT_DEFAULT_CAPACITY;
        m_nCapacity = nCapacity;
        m_events.reset(new OVPlatformEvent[m_nCapacity]);
    }

    void DropOldestLocked()
    {
        m_nFirst = (m_nFirst + 1) % m_nCapacity;
        --m_nCount;
    }

    std::mutex m_mutex;                        // guards the fields below
    std::condition_variable m_added;           // signalled for each new event
    std::unique_ptr<OVPlatformEvent[]> m_events;  // the ring; null until first used
    size_t m_nCapacity = 0;                    // events the ring holds (0 until first used)
    size_t m_nFirst = 0;                       // index of the oldest event in the ring
    size_t m_nCount = 0;                       // events held, at most m_nCapacity
    uint32_t m_nDropped = 0;                   // events dropped since the last clear
};

EventLog& Log()
{
    // Never destroyed: detached threads may log while the process exits.
    static EventLog* log = new EventLog;
    return *log;
}

uint64_t NowMicroseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

void LogEvent(uint32_t kind, uint32_t arg0, uint32_t arg1, uint32_t arg2, uint32_t arg3, const WCHAR* pszText,
              size_t cchText)
{
    OVPlatformEvent event;
    memset(&event, 0, sizeof event);
    event.timeUs = NowMicroseconds();
    event.kind = kind;
    event.arg[0] = arg0;
    event.arg[1] = arg1;
    event.arg[2] = arg2;
    event.arg[3] = arg3;
    const size_t cchField = sizeof event.text / sizeof event.text[0];
    size_t n = BoundedLength(pszText, cchText < cchField - 1 ? cchText : cchField - 1);
    for (size_t i = 0; i < n; ++i)
        event.text[i] = pszText[i];
    event.text[n] = 0;
    Log().Append(event);
}

}  // namespace ovplatform

using namespace ovplatform;

extern "C" {

OVPLATFORM_API int OVPlatformNextEvent(OVPlatformEvent* pEvent, int nTimeoutMs)
{
    if (pEvent == nullptr)
        return 0;
    return Log().TakeOldest(pEvent, nTimeoutMs) ? 1 : 0;
}

OVPLATFORM_API void OVPlatformClearEvents(void)
{
    Log().Clear();
}

OVPLATFORM_API uint32_t OVPlatformDroppedEvents(void)
{
    return Log().Dropped();
}

OVPLATFORM_API int OVPlatformSetEventCapacity(uint32_t nEvents)
{
    if (nEvents < 1 || nEvents > OVPLATFORM_EVENT_MAX_CAPACITY)
        return 0;
    Log().Resize(nEvents);
    return 1;
}

OVPLATFORM_API uint32_t OVPlatformEventCapacity(void)
{
    return Log().Capacity();
}

}  // extern "C"
