// What the station's page and other local subscribers are told as it
// happens: barcodes, the line lost and back. Publishers never wait for a
// subscriber; a subscriber that falls behind skips what the hub no longer
// holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace ovserve {

struct StationEvent {
    uint64_t id = 0;    // 1 for the first event, one more for each after it
    std::string name;   // "barcode" or "line"
    std::string data;   // one line of JSON
};

class EventHub {
public:
    // Keeps at most kept events for subscribers that fall behind.
    explicit EventHub(size_t kept = 64);

    void Publish(const std::string& name, const std::string& data);

    // The id of the last event published, 0 before the first: a subscriber
    // that starts there sees only what comes after.
    uint64_t LastId() const;

    // Waits until an event after id is published, the hub closes, or until;
    // true with the oldest such event still held. A subscriber that fell
    // more than kept behind gets the oldest held.
    bool WaitAfter(uint64_t id, std::chrono::steady_clock::time_point until, StationEvent* event) const;

    // Wakes every waiter for good: the server is stopping.
    void Close();
    bool Closed() const;

private:
    const size_t m_kept;                       // events held at most
    mutable std::mutex m_mutex;                // guards the fields below
    mutable std::condition_variable m_posted;  // an event was published, or the hub closed
    std::deque<StationEvent> m_events;         // the last events, oldest first
    uint64_t m_lastId = 0;                     // the id of the newest event
    bool m_closed = false;                     // Close was called
};

// The frame of one event on a text/event-stream: id, event name and data.
std::string EventStreamFrame(const StationEvent& event);

}  // namespace ovserve
