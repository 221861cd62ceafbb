// What a serial line knows of its output queue from its own latest look at
// the tty, so that ClearCommError asks the tty only after a write. (The input
// is ReceiveQueue.h's.)
#ifndef OV_QUEUE_NOTES_H
#define OV_QUEUE_NOTES_H

#include "PlatformInternal.h"

#include <atomic>
#include <cstdint>

namespace ovplatform {

class QueueNotes {
public:
    // Output goes to the tty; the count of writes before a look is Writes().
    void Wrote() { m_writes.fetch_add(1); }
    uint32_t Writes() const { return m_writes.load(); }

    // The tty's output queue held cbQueued bytes at a look that began after
    // writes writes: empty stays known until the next write.
    void SawOutput(uint32_t writes, DWORD cbQueued)
    {
        if (cbQueued == 0)
            m_emptyAfterWrites.store(writes);
    }

    // True while no write has come since the output was last seen empty.
    bool OutputEmpty() const { return m_emptyAfterWrites.load() == m_writes.load(); }

    // Nothing is known any more (a tty in place of a lost one).
    void Forget() { Wrote(); }

private:
    std::atomic<uint32_t> m_writes{1};          // writes so far (from 1: nothing is known of a new line)
    std::atomic<uint32_t> m_emptyAfterWrites{0};  // m_writes when the output was last seen empty
};

}  // namespace ovplatform

#endif  // OV_QUEUE_NOTES_H
