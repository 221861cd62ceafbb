// A serial line's receive buffer, as a serial driver keeps one: the bytes
// the tty has delivered that no ReadFile has taken yet. WaitCommEvent fills
// it with the read that follows its poll(), so ClearCommError and ReadFile
// answer the reader from it without asking the tty again.
//
// Only a wait and ReadFile take bytes from the tty: ClearCommError adds what
// the tty holds to the count without reading it, so a question from another
// thread never takes input from under a WaitCommEvent that polls the tty.
//
// A fill that read less than it had room for saw the tty empty. That look
// answers one ClearCommError without asking the tty, and a ReadFile that
// takes just what that answer reported renews it once (the queue is then
// known empty as of that look): a caller asking again and again still
// reaches the tty on every other question, so bytes that came since are
// never hidden.
#ifndef OV_RECEIVE_QUEUE_H
#define OV_RECEIVE_QUEUE_H

#include "PlatformInternal.h"

#include <mutex>

namespace ovplatform {

class ReceiveQueue {
public:
    static const DWORD kCapacity = 4096;  // as much as a tty's own input buffer holds

    enum class Fill {
        Bytes,   // the queue holds bytes
        Empty,   // nothing queued and nothing came (input purged, or a stray wake-up)
        HungUp   // the tty hung up (end of file, EIO) and the queue is empty
    };

    // Whether bytes are queued; no system call.
    bool Holds();

    // Reads what the tty fd (non-blocking) holds into the free room, when the
    // queue is empty. Bytes already queued are reported without reading.
    Fill FillIfEmpty(int fd);

    // ClearCommError's count of input bytes: what is queued, and what the tty
    // holds unless the latest look still stands; false when the tty does not
    // tell.
    bool Count(int fd, DWORD* pcbQueued);

    // ReadFile: takes up to cbWanted bytes, the queue's first and then the
    // tty's. False only when nothing was taken because the tty hung up.
    bool Take(int fd, BYTE* pBuffer, DWORD cbWanted, DWORD* pcbTaken);

    // Discards the queue and flushes the tty's queues named by tcQueue
    // (TCIFLUSH, TCIOFLUSH), so that no fill can come in between; false when
    // the tty refused.
    bool Purge(int fd, int tcQueue);

    // The tty changed (lost, or a new one in place): its look is void. What
    // was read from the old one stays queued, as a driver's buffer would.
    void ForgetLook();

private:
    // Appends what the tty holds; the caller holds m_mutex.
    Fill ReadTty(int fd);

    std::mutex m_mutex;              // guards every field below
    BYTE m_bytes[kCapacity];         // the queued bytes, from m_first
    DWORD m_first = 0;               // index of the oldest queued byte
    DWORD m_count = 0;               // bytes queued
    bool m_bLook = false;            // the latest fill saw the tty empty, for one answer
    long m_answered = -1;            // bytes ClearCommError last reported, for the next Take; -1 none
};

}  // namespace ovplatform

#endif  // OV_RECEIVE_QUEUE_H
