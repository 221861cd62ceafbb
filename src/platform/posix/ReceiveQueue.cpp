#include "ReceiveQueue.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ovplatform {

const DWORD ReceiveQueue::kCapacity;

bool ReceiveQueue::Holds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count > 0;
}

ReceiveQueue::Fill ReceiveQueue::FillIfEmpty(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count > 0)
        return Fill::Bytes;
    return ReadTty(fd);
}

bool ReceiveQueue::Count(int fd, DWORD* pcbQueued)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DWORD cbQueued = m_count;
    if (!m_bLook) {
        int cbTty = 0;
        if (ioctl(fd, FIONREAD, &cbTty) != 0)
            return false;
        if (cbTty > 0)
            cbQueued += static_cast<DWORD>(cbTty);
    }
    m_bLook = false;
    m_answered = static_cast<long>(cbQueued);
    *pcbQueued = cbQueued;
    return true;
}

bool ReceiveQueue::Take(int fd, BYTE* pBuffer, DWORD cbWanted, DWORD* pcbTaken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const long answered = m_answered;
    m_answered = -1;
    DWORD cbTaken = cbWanted < m_count ? cbWanted : m_count;
    memcpy(pBuffer, m_bytes + m_first, cbTaken);
    m_first += cbTaken;
    m_count -= cbTaken;
    if (m_count == 0)
        m_first = 0;
    *pcbTaken = cbTaken;
    if (cbTaken == cbWanted) {
        // All that a look reported: the queue is empty as of that look.
        m_bLook = m_count == 0 && answered >= 0 && static_cast<DWORD>(answered) == cbTaken;
        return true;
    }
    // The queue is empty; the rest comes straight from the tty.
    const DWORD cbAsked = cbWanted - cbTaken;
    for (;;) {
        ssize_t n = read(fd, pBuffer + cbTaken, cbAsked);
        if (n > 0) {
            *pcbTaken = cbTaken + static_cast<DWORD>(n);
            // A short read emptied the tty; so did taking all that was reported.
            m_bLook = static_cast<DWORD>(n) < cbAsked || static_cast<long>(*pcbTaken) == answered;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_bLook = true;
            return true;
        }
        m_bLook = false;
        return cbTaken > 0;  // end of file or EIO: hung up, once what was queued is handed out
    }
}

bool ReceiveQueue::Purge(int fd, int tcQueue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_first = 0;
    m_count = 0;
    m_bLook = false;
    m_answered = -1;
    return tcflush(fd, tcQueue) == 0;
}

void ReceiveQueue::ForgetLook()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bLook = false;
    m_answered = -1;
}

ReceiveQueue::Fill ReceiveQueue::ReadTty(int fd)
{
    if (m_first > 0 && m_first + m_count == kCapacity) {
        memmove(m_bytes, m_bytes + m_first, m_count);
        m_first = 0;
    }
    const DWORD cbRoom = kCapacity - (m_first + m_count);
    m_bLook = false;
    if (cbRoom == 0)
        return Fill::Bytes;
    for (;;) {
        ssize_t n = read(fd, m_bytes + m_first + m_count, cbRoom);
        if (n > 0) {
            m_count += static_cast<DWORD>(n);
            m_bLook = static_cast<DWORD>(n) < cbRoom;  // a short read emptied the tty
            return Fill::Bytes;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_bLook = true;
            return m_count > 0 ? Fill::Bytes : Fill::Empty;
        }
        return m_count > 0 ? Fill::Bytes : Fill::HungUp;  // end of file or EIO
    }
}

}  // namespace ovplatform
