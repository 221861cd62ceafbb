// The barcodes a station has taken and the broker has not acknowledged, in a
// file that survives a crash: each record is appended and flushed to the disk
// before Append returns, and leaves the file only once acknowledged.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace ovbridge {

// What happens to a barcode that finds the queue full.
enum class FullPolicy {
    DropNewest,  // the queue keeps what it has; the new barcode is counted as dropped
    DropOldest   // the oldest record gives way to the new one
};

struct QueuedRecord {
    uint64_t sequence = 0;  // the station's number of the barcode
    std::string payload;    // the message as it is published (one line of JSON, no newline)
};

// One line per record: the payload, which carries its own sequence. Not
// thread-safe: the caller locks.
class DiskQueue {
public:
    DiskQueue() = default;
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;
    ~DiskQueue();

    // Opens or creates the file and reads the records it holds; a last line
    // cut short by a crash is dropped. false with *error.
    bool Open(const std::string& path, size_t capacity, FullPolicy policy, std::string* error);

    // Appends and flushes; false with *error when the disk refused (the
    // record is then not queued) or, under DropNewest, when full (*dropped).
    bool Append(const QueuedRecord& record, bool* dropped, std::string* error);

    // The broker acknowledged the record of this sequence; records leave the
    // file from the front once every one before them is acknowledged too.
    // false with *error when the file could not be rewritten.
    bool Acknowledge(uint64_t sequence, std::string* error);

    // Rewrites the file without the acknowledged records still at its
    // front, so that a restart sends none of them again.
    bool Compact(std::string* error) { return m_deadLines == 0 || Rewrite(error); }

    size_t Size() const { return m_records.size(); }
    bool Empty() const { return m_records.empty(); }
    // The i-th record from the front (0 is the oldest).
    const QueuedRecord& At(size_t i) const { return m_records[i]; }
    // The highest sequence ever held in the file since it was opened; 0 when none.
    uint64_t LastSequence() const { return m_lastSequence; }
    // Records dropped because the queue was full, since it was opened.
    uint64_t Dropped() const { return m_dropped; }
    const std::string& Path() const { return m_path; }

    // The sequence a payload carries; 0 when it carries none.
    static uint64_t SequenceOf(const std::string& payload);

private:
    struct Entry : QueuedRecord {
        bool acknowledged = false;  // the broker has it; waits for those before it
    };
    bool Rewrite(std::string* error);
    bool Close();

    std::string m_path;               // the queue file
    int m_fd = -1;                    // open for appending; -1 when closed
    size_t m_capacity = 0;            // records at most
    FullPolicy m_policy = FullPolicy::DropNewest;  // what a full queue does
    std::deque<Entry> m_records;      // what the file holds that is still wanted, oldest first
    size_t m_deadLines = 0;           // lines at the front of the file that left m_records
    uint64_t m_lastSequence = 0;      // the highest sequence seen
    uint64_t m_dropped = 0;           // dropped by the full policy
};

}  // namespace ovbridge
