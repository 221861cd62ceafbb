// What a serial line knows of its queues from its own latest look at the tty,
// so that ClearCommError answers the reader without asking the tty again what
// WaitCommEvent or ReadFile has just seen. Each note of the input answers one
// ClearCommError at most: a note kept longer would hide bytes that have come
// since from a caller that asks again and again (waiting for input to arrive).
#ifndef OV_QUEUE_NOTES_H
#define OV_QUEUE_NOTES_H

#include "PlatformInternal.h"

#include <atomic>
#include <cstdint>

namespace ovplatform {

class QueueNotes {
public:
    // The tty held cbQueued input bytes just now.
    void SawInput(DWORD cbQueued) { m_input.store(static_cast<long>(cbQueued)); }

    // The input count of the latest look, for this one ClearCommError; false
    // when there is none (the caller then asks the tty, and tells Answered).
    bool TakeInput(DWORD* pcbQueued)
    {
        long cbQueued = m_input.exchange(kUnknown);
        if (cbQueued < 0)
            return false;
        *pcbQueued = static_cast<DWORD>(cbQueued);
        m_answered.store(cbQueued);
        return true;
    }

    // ClearCommError reported cbQueued input bytes, asked of the tty.
    void Answered(DWORD cbQueued) { m_answered.store(static_cast<long>(cbQueued)); }

    // ReadFile asked for cbAsked bytes and got cbRead. A short read emptied
    // the queue; reading all that ClearCommError last reported emptied it as
    // of that look (what has come since, the next wait or question finds).
    void Read(DWORD cbAsked, DWORD cbRead)
    {
        long cbAnswered = m_answered.exchange(kUnknown);
        bool bEmptied = cbRead < cbAsked || static_cast<long>(cbRead) == cbAnswered;
        m_input.store(bEmptied ? 0 : kUnknown);
    }

    // The input queue changed behind the notes' back (purged, a new tty).
    void ForgetInput()
    {
        m_input.store(kUnknown);
        m_answered.store(kUnknown);
    }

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
    void Forget()
    {
        ForgetInput();
        Wrote();
    }

private:
    static const long kUnknown = -1;

    std::atomic<long> m_input{kUnknown};        // input bytes at the latest look, for one answer; -1 none
    std::atomic<long> m_answered{kUnknown};     // ClearCommError's latest input count, for the next ReadFile; -1 none
    std::atomic<uint32_t> m_writes{1};          // writes so far (from 1: nothing is known of a new line)
    std::atomic<uint32_t> m_emptyAfterWrites{0};  // m_writes when the output was last seen empty
};

}  // namespace ovplatform

#endif  // OV_QUEUE_NOTES_H
