/*
 * Sends queued transmissions one after another from a single thread, none before its due time,
 * either in whole pieces or byte by byte at line speed. Enqueue numbers the work and WaitSent
 * waits until that number has been dealt with. One mutex and one condition variable cover the
 * queue, the running flag and the last finished number. A stop wakes sleepers through them, while
 * a sender blocked on a full line is woken by the stop descriptor.
 */
#include "Transmitter.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ovsim {

constexpr std::chrono::nanoseconds Transmitter::kByteTime;

void Transmitter::Start(int lineFd, int stopFd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return;
    m_lineFd = lineFd;
    m_stopFd = stopFd;
    m_running = true;
    m_thread = std::thread(&Transmitter::Run, this);
}

// The caller must make the stop descriptor readable first, as a thread polling in WaitWritable
// does not see the notification. The join happens outside the lock because Run needs the mutex to
// notice the stop.
void Transmitter::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_queue.clear();
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

uint64_t Transmitter::Enqueue(Transmission transmission)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running)
        return 0;
    uint64_t seq = m_nextSeq++;
    Clock::time_point due = Clock::now() + transmission.crossing + transmission.delay;
    m_queue.push_back(Queued{seq, due, std::move(transmission)});
    m_changed.notify_all();
    return seq;
}

bool Transmitter::WaitSent(uint64_t seq, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A stop ends the wait too. Number 0, which Enqueue returns when not running, is reported as
    // not sent.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_running || m_doneSeq >= seq; });
    return seq != 0 && m_doneSeq >= seq;
}

void Transmitter::Run()
{
    m_lineFreeAt = Clock::now();
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_running || !m_queue.empty(); });
            if (!m_running)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Send(next);  // a transmission cut short by a hang-up or stop is simply lost
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set even when Send failed, so that waiters are released: it means finished with, not
        // delivered.
        m_doneSeq = next.seq;
        m_changed.notify_all();
    }
}

namespace {

// The bytes cut into at most `pieces` nearly equal, non-empty parts.
std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t>& bytes, int pieces)
{
    // Ten bytes in 3 pieces give 4, 3 and 3; two bytes in 5 pieces give two parts of one. No bytes
    // give a single empty part, for which nothing is written.
    size_t count = std::max<size_t>(1, std::min<size_t>(pieces < 1 ? 1 : pieces, bytes.size()));
    std::vector<std::vector<uint8_t>> parts;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t size = bytes.size() / count + (i < bytes.size() % count ? 1 : 0);
        parts.emplace_back(bytes.begin() + start, bytes.begin() + start + size);
        start += size;
    }
    return parts;
}

}  // namespace

bool Transmitter::Send(const Queued& queued)
{
    const Transmission& t = queued.transmission;
    Clock::time_point at = queued.due;
    std::vector<std::vector<uint8_t>> parts = Split(t.bytes, t.pieces);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            at += t.pause;
        if (t.paced) {
            if (!SendPaced(parts[i], t.byteTime, &at))
                return false;
            continue;
        }
        if (!SleepUntil(at) || !WriteAll(parts[i].data(), parts[i].size()))
            return false;
        // The next pause runs from the actual write here; in paced mode it runs from the end of
        // the last byte's time.
        at = Clock::now();
    }
    return true;
}

// Byte k of the piece leaves at start + k byte times, never before the line
// is free; late wake-ups write every byte already due at once, so the
// schedule does not drift.
bool Transmitter::SendPaced(const std::vector<uint8_t>& piece, std::chrono::nanoseconds byteTime, Clock::time_point* at)
{
    const Clock::time_point start = std::max(*at, m_lineFreeAt);
    size_t sent = 0;
    while (sent < piece.size()) {
        if (!SleepUntil(start + byteTime * static_cast<int64_t>(sent)))
            return false;
        auto elapsed = Clock::now() - start;
        // Woken 3.5 byte times after start with one byte sent, 4 are due and 3 go out together.
        size_t due = static_cast<size_t>(elapsed / byteTime) + 1;
        size_t count = std::min(due, piece.size()) - sent;
        if (!WriteAll(piece.data() + sent, count))
            return false;
        sent += count;
    }
    m_lineFreeAt = start + byteTime * static_cast<int64_t>(piece.size());
    *at = m_lineFreeAt;
    return true;
}

// False means stopping. Enqueue notifies the same condition variable, but the predicate keeps the
// sleep going until its deadline.
bool Transmitter::SleepUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return !m_running; });
    return m_running;
}

bool Transmitter::WriteAll(const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = m_log->WriteLogged(m_lineFd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitWritable())
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The library is not reading and the line's buffer is full: wait for room or stop.
bool Transmitter::WaitWritable()
{
    struct pollfd fds[2] = {{m_lineFd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        if (fds[0].revents & POLLOUT)
            return true;
    }
}

}  // namespace ovsim
