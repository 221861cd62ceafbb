#include "SequenceStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ovbridge {

SequenceStore::~SequenceStore()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool SequenceStore::Open(const std::string& path, uint64_t lastQueued, std::string* error)
{
    if (m_fd >= 0)
        close(m_fd);
    m_path = path;
    m_next = 1;
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        *error = "cannot open the sequence file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Held while the bridge runs: two bridges on one queue would send and
    // number its barcodes twice.
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "another ovscan bridge uses " + path + " and its queue (one bridge a station)"
                                      : "cannot lock the sequence file " + path + ": " + std::strerror(errno);
        close(m_fd);
        m_fd = -1;
        return false;
    }
    char text[32] = {0};
    const ssize_t length = pread(m_fd, text, sizeof text - 1, 0);
    if (length < 0) {
        *error = "cannot read the sequence file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Empty: made, and no barcode numbered yet.
    if (length > 0) {
        char* end = nullptr;
        const unsigned long long stored = std::strtoull(text, &end, 10);
        if (end == text || stored == 0 || (*end != '\n' && *end != 0)) {
            *error = "the sequence file " + path + " holds no number (remove it to start again at 1)";
            return false;
        }
        m_next = stored;
    }
    RaiseAbove(lastQueued);
    return true;
}

void SequenceStore::RaiseAbove(uint64_t sequence)
{
    if (sequence >= m_next)
        m_next = sequence + 1;
}

bool SequenceStore::Commit(uint64_t sequence, std::string* error)
{
    RaiseAbove(sequence);
    // Written in place, twenty digits: every number is as long as the last,
    // so the new text never leaves a tail of the old one.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(m_next));
    const bool ok = m_fd >= 0 && pwrite(m_fd, text, static_cast<size_t>(length), 0) == length && fdatasync(m_fd) == 0;
    if (!ok)
        *error = "cannot write the sequence file " + m_path + ": " + std::strerror(errno);
    return ok;
}

bool SequenceStore::Take(uint64_t* sequence, std::string* error)
{
    *sequence = m_next;
    return Commit(*sequence, error);
}

}  // namespace ovbridge
