#include "SequenceStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace ovbridge {

bool SequenceStore::Open(const std::string& path, uint64_t lastQueued, std::string* error)
{
    m_path = path;
    m_next = 1;
    std::ifstream file(path);
    if (file.is_open()) {
        uint64_t stored = 0;
        if (!(file >> stored) || stored == 0) {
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
    return true;
}

bool SequenceStore::Take(uint64_t* sequence, std::string* error)
{
    // Written in place, eight digits or more: a number only grows, so the
    // new text never leaves a tail of the old one. The number is written
    // before the barcode is queued; a crash in between costs a number, never
    // gives one twice.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(m_next + 1));
    int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && pwrite(fd, text, static_cast<size_t>(length), 0) == length && fdatasync(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        *error = "cannot write the sequence file " + m_path + ": " + std::strerror(errno);
        return false;
    }
    *sequence = m_next++;
    return true;
}

}  // namespace ovbridge
