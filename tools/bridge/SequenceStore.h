// The station's next barcode number, kept in a small file so that numbers
// go on rising across restarts, also after the queue has emptied.
#pragma once

#include <cstdint>
#include <string>

namespace ovbridge {

class SequenceStore {
public:
    SequenceStore() = default;
    SequenceStore(const SequenceStore&) = delete;
    SequenceStore& operator=(const SequenceStore&) = delete;
    ~SequenceStore();

    // Reads the file (none yet, or empty: numbering starts at 1) and locks
    // it for as long as the store lives; the next number is also above
    // lastQueued. false with *error when the file cannot be read, holds no
    // number, or another bridge has it.
    bool Open(const std::string& path, uint64_t lastQueued, std::string* error);
    // The next number comes after this one at least (what the queue holds).
    void RaiseAbove(uint64_t sequence);

    // The number for the next barcode. It is queued first and then
    // committed: a crash in between leaves the number in the queue, which
    // the next Open rises above, so numbers neither repeat nor skip.
    uint64_t Next() const { return m_next; }
    // The number was used; the file says so. false with *error when the file cannot be written.
    bool Commit(uint64_t sequence, std::string* error);
    // Next and Commit in one, for a number nothing else holds.
    bool Take(uint64_t* sequence, std::string* error);

    // The last number handed out; 0 when none ever was.
    uint64_t Last() const { return m_next - 1; }

private:
    std::string m_path;   // the file holding the next number
    int m_fd = -1;        // open on it; -1 before Open
    uint64_t m_next = 1;  // the number the next barcode gets
};

}  // namespace ovbridge
