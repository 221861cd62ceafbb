#include "SequenceStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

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
    m_fd = -1;
    m_path = path;
    m_next = 1;
    std::ifstream file(path);
    if (file.is_open()) {
        // Empty: made, and no barcode numbered yet.
        uint64_t stored = 1;
        const bool empty = file.peek() == std::ifstream::traits_type::eof();
        if (!empty && (!(file >> stored) || stored == 0)) {
            *error = "the sequence file " + path + " holds no number (remove it to start again at 1)";
            return false;
        }
        m_next = stored;
    } else if (errno != ENOENT) {
        *error = "cannot read the sequence file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (lastQueued >= m_next)
        m_next = lastQueued + 1;
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        *error = "cannot write the sequence file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool SequenceStore::Take(uint64_t* sequence, std::string* error)
{
    // Written in place, twenty digits: every number is as long as the
    // last, so the new text never leaves a tail of the old one. The number is written
    // before the barcode is queued; a crash in between costs a number, never
    // gives one twice.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(m_next + 1));
    const bool ok = m_fd >= 0 && pwrite(m_fd, text, static_cast<size_t>(length), 0) == length && fdatasync(m_fd) == 0;
    if (!ok) {
        *error = "cannot write the sequence file " + m_path + ": " + std::strerror(errno);
        return false;
    }
    *sequence = m_next++;
    return true;
}

}  // namespace ovbridge
