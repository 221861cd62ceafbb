/*
 * Keeps records in a file, one payload per line, and in memory in the same order. Append syncs a
 * line to disk before the record joins the list; Acknowledge takes records off the front of the
 * list and counts their lines, still in the file, as dead. The file is emptied when no record is
 * left and rewritten when enough lines are dead. Open reads the lines back, so a dead line still
 * there returns as a wanted record. The methods take no lock, so calls must be serialised.
 */
#include "DiskQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovbridge {
namespace {

// Acknowledged lines at the front of the file that make it worth rewriting.
const size_t kRewriteAfterLines = 1024;

// Call it straight after the failing call, before close or unlink can change errno.
std::string Why(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A rename is on the disk only once its folder is.
void SyncFolderOf(const std::string& path)
{
    // The path queue gives ".", /queue gives "/", and /var/q/queue gives /var/q.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

DiskQueue::~DiskQueue()
{
    Close();
}

bool DiskQueue::Close()
{
    bool ok = true;
    if (m_fd >= 0)
        ok = close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

uint64_t DiskQueue::SequenceOf(const std::string& payload)
{
    static const char kKey[] = "\"sequence\":";
    const size_t at = payload.find(kKey);
    if (at == std::string::npos)
        return 0;
    // 0 stands for no number. In {"sequence":42,"station"... the key is at 1 and the digits start
    // at 12, as sizeof also counts the closing zero; the comma ends them at 42.
    uint64_t value = 0;
    for (size_t i = at + sizeof kKey - 1; i < payload.size() && payload[i] >= '0' && payload[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint64_t>(payload[i] - '0');
    return value;
}

bool DiskQueue::Open(const std::string& path, size_t capacity, FullPolicy policy, std::string* error)
{
    Close();
    m_path = path;
    m_capacity = capacity;
    m_policy = policy;
    m_records.clear();
    m_deadLines = 0;
    m_dropped = 0;
    m_lastSequence = 0;
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        *error = Why("cannot open the queue file", path);
        return false;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = Why("cannot read the queue file", path);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    size_t start = 0;
    bool damaged = false;  // a line without its sequence, or one cut short
    for (size_t newline; (newline = content.find('\n', start)) != std::string::npos; start = newline + 1) {
        Entry entry;
        entry.payload = content.substr(start, newline - start);
        entry.sequence = SequenceOf(entry.payload);
        if (entry.sequence == 0) {
            damaged = true;
            continue;
        }
        if (entry.sequence > m_lastSequence)
            m_lastSequence = entry.sequence;
        m_records.push_back(entry);
    }
    // start is now just past the last newline, and bytes beyond it are a line cut short. Rewriting
    // removes them, or the next append would join onto them.
    damaged = damaged || start != content.size();
    // A capacity smaller than the file's content drops the oldest, whichever policy is set.
    while (m_records.size() > m_capacity) {
        m_records.pop_front();
        ++m_dropped;
        damaged = true;
    }
    return !damaged || Rewrite(error);
}

bool DiskQueue::Append(const QueuedRecord& record, bool* dropped, std::string* error)
{
    *dropped = false;
    // Counted even when the record is then dropped, since its number is used up.
    if (record.sequence > m_lastSequence)
        m_lastSequence = record.sequence;
    if (m_records.size() >= m_capacity) {
        *dropped = true;
        ++m_dropped;
        // With capacity 0 there is no front to pop, so drop-oldest acts like drop-newest.
        if (m_policy == FullPolicy::DropNewest || m_capacity == 0)
            return false;
        m_records.pop_front();
        ++m_deadLines;
    }
    if (!WriteAll(m_fd, record.payload + "\n") || fdatasync(m_fd) != 0) {
        *error = Why("cannot write the queue file", m_path);
        return false;
    }
    Entry entry;
    entry.sequence = record.sequence;
    entry.payload = record.payload;
    m_records.push_back(entry);
    if (m_deadLines >= kRewriteAfterLines)
        return Rewrite(error);
    return true;
}

bool DiskQueue::Acknowledge(uint64_t sequence, std::string* error)
{
    for (Entry& entry : m_records) {
        if (entry.sequence == sequence)
            entry.acknowledged = true;
    }
    // Records leave only from the front: with 5, 6 and 7 queued, acknowledging 6 just marks it,
    // and acknowledging 5 then removes both.
    while (!m_records.empty() && m_records.front().acknowledged) {
        m_records.pop_front();
        ++m_deadLines;
    }
    if (m_records.empty() && m_deadLines > 0) {
        // Everything is with the broker: the file starts again empty.
        if (ftruncate(m_fd, 0) != 0 || fdatasync(m_fd) != 0) {
            *error = Why("cannot empty the queue file", m_path);
            return false;
        }
        m_deadLines = 0;
        return true;
    }
    if (m_deadLines >= kRewriteAfterLines)
        return Rewrite(error);
    return true;
}

// The records still wanted, into a new file that replaces the old one whole.
bool DiskQueue::Rewrite(std::string* error)
{
    // Until the rename, the old file and m_fd stay untouched, so a failure up to there loses no
    // record. The new file is synced first, or a crash could leave the queue's name on missing
    // content.
    const std::string fresh = m_path + ".new";
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = Why("cannot write", fresh);
        return false;
    }
    std::string content;
    for (const Entry& entry : m_records)
        content += entry.payload + "\n";
    if (!WriteAll(fd, content) || fdatasync(fd) != 0) {
        *error = Why("cannot write", fresh);
        close(fd);
        unlink(fresh.c_str());
        return false;
    }
    close(fd);
    if (rename(fresh.c_str(), m_path.c_str()) != 0) {
        *error = Why("cannot replace the queue file", m_path);
        unlink(fresh.c_str());
        return false;
    }
    SyncFolderOf(m_path);
    // m_fd still refers to the replaced file, and anything appended there would vanish with it.
    Close();
    m_fd = open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        *error = Why("cannot reopen the queue file", m_path);
        return false;
    }
    m_deadLines = 0;
    return true;
}

}  // namespace ovbridge
