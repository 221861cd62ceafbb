/*
 * Holds a bounded queue of numbered events under one mutex. Publish appends and wakes the waiters;
 * a subscriber passes WaitAfter the last id it saw and continues from the id it gets back. The hub
 * keeps no record of its subscribers.
 */
#include "EventHub.h"

namespace ovserve {

// With room for none, Publish would drop each event at once.
EventHub::EventHub(size_t kept) : m_kept(kept == 0 ? 1 : kept) {}

void EventHub::Publish(const std::string& name, const std::string& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    StationEvent event;
    event.id = ++m_lastId;
    event.name = name;
    event.data = data;
    m_events.push_back(event);
    if (m_events.size() > m_kept)
        m_events.pop_front();
    m_posted.notify_all();
}

uint64_t EventHub::LastId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastId;
}

bool EventHub::WaitAfter(uint64_t id, std::chrono::steady_clock::time_point until, StationEvent* event) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Closing wins over events still held.
    if (!m_posted.wait_until(lock, until, [&] { return m_closed || m_lastId > id; }) || m_closed)
        return false;
    // With 5 to 8 held, asking after 2 gives 5.
    for (const StationEvent& held : m_events) {
        if (held.id > id) {
            *event = held;
            return true;
        }
    }
    return false;
}

void EventHub::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_posted.notify_all();
}

bool EventHub::Closed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

std::string EventStreamFrame(const StationEvent& event)
{
    // The data is one line of JSON, so one data: field carries it.
    return "id: " + std::to_string(event.id) + "\nevent: " + event.name + "\ndata: " + event.data + "\n\n";
}

}  // namespace ovserve
