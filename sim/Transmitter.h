// The engine's sending side: one thread that writes queued transmissions to
// the line in order, each at its scheduled time, optionally cut into pieces
// with pauses and paced at the line's baud rate (9600 unless asked otherwise)
// by an absolute schedule.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "LineRecorder.h"

namespace ovsim {

struct Transmission {
    std::vector<uint8_t> bytes;          // what goes out
    std::chrono::milliseconds delay{0};  // think time before the first byte
    std::chrono::nanoseconds crossing{0};  // line time of the frame that asked for it, before the think time
    int pieces = 1;                      // writes the bytes are spread over
    std::chrono::milliseconds pause{0};  // between two pieces
    bool paced = false;                  // no faster than one byte a byteTime
    std::chrono::nanoseconds byteTime{(10 * 1000000000LL + 9599) / 9600};  // of a paced byte: 9600 baud unless set
};

class Transmitter {
public:
    using Clock = std::chrono::steady_clock;
    // Time one byte takes on the line: start bit, 8 data bits, stop bit at
    // 9600 baud, rounded up so that the pace is never faster.
    static constexpr std::chrono::nanoseconds kByteTime{(10 * 1000000000LL + 9599) / 9600};
    // The same at another baud rate (8N1), never faster than the rate.
    static constexpr std::chrono::nanoseconds ByteTime(int baud)
    {
        return std::chrono::nanoseconds{(10 * 1000000000LL + baud - 1) / baud};
    }

    explicit Transmitter(LineRecorder* log) : m_log(log) {}
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;
    ~Transmitter() { Stop(); }

    // Starts the thread writing to lineFd. The owner makes stopFd readable
    // before Stop, so that a write waiting for room in the line gives up.
    void Start(int lineFd, int stopFd);
    // Ends the thread; queued transmissions are dropped. Safe to call twice.
    void Stop();

    // Queues a transmission; returns its number, 0 when stopped.
    uint64_t Enqueue(Transmission transmission);
    // Blocks until transmission number seq has been handled, the time is up or the thread stops.
    bool WaitSent(uint64_t seq, int timeoutMs);

private:
    struct Queued {
        uint64_t seq;                // number given by Enqueue, rising
        Clock::time_point due;       // earliest start of the first byte
        Transmission transmission;   // what to send
    };

    void Run();
    bool Send(const Queued& queued);
    bool SendPaced(const std::vector<uint8_t>& piece, std::chrono::nanoseconds byteTime, Clock::time_point* at);
    bool SleepUntil(Clock::time_point deadline);
    bool WriteAll(const uint8_t* bytes, size_t count);
    bool WaitWritable();

    LineRecorder* m_log;    // where every write is recorded
    int m_lineFd = -1;      // the master side of the line
    int m_stopFd = -1;      // readable once Stop was asked for
    std::thread m_thread;   // the writer

    std::mutex m_mutex;                 // guards the fields below
    std::condition_variable m_changed;  // new work, a finished transmission, or stop
    std::deque<Queued> m_queue;         // waiting transmissions, in order
    uint64_t m_nextSeq = 1;             // number of the next transmission queued
    uint64_t m_doneSeq = 0;             // number of the last transmission handled
    bool m_running = false;             // the thread was started and not stopped

    Clock::time_point m_lineFreeAt;     // writer thread only: when the last paced byte has left the line
};

}  // namespace ovsim
