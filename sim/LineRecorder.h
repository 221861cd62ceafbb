// What crossed the line on the master side, both directions, with times, and
// the frames the library sent; shared by the simulator's reader and writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace ovsim {

// One read or write on the master side of the line.
struct LineRecord {
    uint64_t timeUs;             // monotonic clock, microseconds
    bool fromLibrary;            // true: read from the line (the library wrote it); false: written by the engine
    std::vector<uint8_t> bytes;  // exactly what the one read or write carried
};

// Microseconds on the monotonic clock, the time base of LineRecord.
uint64_t MonotonicMicros();

class LineRecorder {
public:
    // read() and write() on the line, each recorded in the same step, so that
    // whoever has seen the bytes on the other side finds them in the log: a
    // read at its return, a write at its start.
    ssize_t ReadLogged(int fd, uint8_t* buffer, size_t capacity);
    ssize_t WriteLogged(int fd, const uint8_t* bytes, size_t count);
    void AddFrame(const std::vector<uint8_t>& frame);

    std::vector<LineRecord> Records() const;
    std::vector<std::vector<uint8_t>> Frames() const;
    // Blocks until at least count frames were added (since the last Clear) or the time is up.
    bool WaitForFrames(size_t count, int timeoutMs) const;
    void Clear();

private:
    void RecordLocked(uint64_t timeUs, bool fromLibrary, const uint8_t* bytes, ssize_t count);

    mutable std::mutex m_mutex;                     // guards the two lists
    mutable std::condition_variable m_frameAdded;   // signalled for every frame added
    std::vector<LineRecord> m_records;              // every read and write, in order
    std::vector<std::vector<uint8_t>> m_frames;     // every complete frame the library sent, in order
};

}  // namespace ovsim
