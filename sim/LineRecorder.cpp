/*
 * Performs the reads and writes on the line and logs them under one mutex, which also guards the
 * list of frames. AddFrame wakes threads in WaitForFrames; Records and Frames hand out copies,
 * which stay valid while logging goes on.
 */
#include "LineRecorder.h"

#include <chrono>
#include <unistd.h>

namespace ovsim {

uint64_t MonotonicMicros()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

ssize_t LineRecorder::ReadLogged(int fd, uint8_t* buffer, size_t capacity)
{
    // Held across the read and its record so the log keeps its order. A read that blocks holds up
    // the other members too, so data should be ready or the descriptor non-blocking.
    std::lock_guard<std::mutex> lock(m_mutex);
    ssize_t n = read(fd, buffer, capacity);
    RecordLocked(MonotonicMicros(), true, buffer, n);
    return n;
}

ssize_t LineRecorder::WriteLogged(int fd, const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time the bytes went out: the other side may read them, and act,
    // before this thread runs again after the write.
    uint64_t timeUs = MonotonicMicros();
    ssize_t n = write(fd, bytes, count);
    RecordLocked(timeUs, false, bytes, n);
    return n;
}

void LineRecorder::RecordLocked(uint64_t timeUs, bool fromLibrary, const uint8_t* bytes, ssize_t count)
{
    // Errors (-1) and end of file (0) leave no record, and a partial write logs just the bytes
    // that went out.
    if (count > 0)
        m_records.push_back(LineRecord{timeUs, fromLibrary, std::vector<uint8_t>(bytes, bytes + count)});
}

void LineRecorder::AddFrame(const std::vector<uint8_t>& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(frame);
    m_frameAdded.notify_all();
}

std::vector<LineRecord> LineRecorder::Records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<std::vector<uint8_t>> LineRecorder::Frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

bool LineRecorder::WaitForFrames(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is checked before sleeping and after each wake-up, so frames already there
    // return at once; a negative time-out counts as 0.
    return m_frameAdded.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                 [&] { return m_frames.size() >= count; });
}

void LineRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
    m_frames.clear();
}

}  // namespace ovsim
