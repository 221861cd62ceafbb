// The desktop serial line's receive buffer, over a pipe in place of the tty:
// a look that saw the tty empty answers one question, a read that took all
// that answer reported renews it once, anything else asks the tty again; a
// question never takes bytes from the tty (a wait polls it); the bytes come
// out in order, the queue's before the tty's, and a hang-up is reported only
// once what was queued has been handed out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/posix/ReceiveQueue.h"

namespace {

using ovplatform::ReceiveQueue;

// A non-blocking pipe: the reading end plays the tty.
class Pipe {
public:
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    ~Pipe()
    {
        close(m_read);
        HangUp();
    }
    int Tty() const { return m_read; }
    void Send(const std::string& bytes) { ASSERT_EQ(write(m_write, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void HangUp()
    {
        if (m_write >= 0)
            close(m_write);
        m_write = -1;
    }

private:
    int m_read;
    int m_write;
};

DWORD Count(ReceiveQueue& queue, const Pipe& pipe)
{
    DWORD cb = 0;
    EXPECT_TRUE(queue.Count(pipe.Tty(), &cb));
    return cb;
}

std::string Take(ReceiveQueue& queue, const Pipe& pipe, DWORD cb)
{
    std::string bytes(cb, '\0');
    DWORD cbTaken = 0;
    EXPECT_TRUE(queue.Take(pipe.Tty(), reinterpret_cast<BYTE*>(&bytes[0]), cb, &cbTaken));
    bytes.resize(cbTaken);
    return bytes;
}

struct LookCase {
    const char* what;
    std::function<void(ReceiveQueue&, Pipe&)> steps;
    DWORD first;   // the next ClearCommError's count once 3 more bytes wait in the tty
    DWORD second;  // and the one after it
};

TEST(ReceiveQueue, ALookAnswersOneQuestionAndOnlyWhatIsCertain)
{
    auto fill12 = [](ReceiveQueue& q, Pipe& p) {
        p.Send("123456789012");
        EXPECT_EQ(q.FillIfEmpty(p.Tty()), ReceiveQueue::Fill::Bytes);
    };
    const LookCase cases[] = {
        {"a new line", [](ReceiveQueue&, Pipe&) {}, 3, 3},
        {"the wait read 12", fill12, 12, 15},
        {"the wait read 12, all taken",
         [&](ReceiveQueue& q, Pipe& p) { fill12(q, p); Count(q, p); Take(q, p, 12); }, 0, 3},
        {"the wait read 12, part taken",
         [&](ReceiveQueue& q, Pipe& p) { fill12(q, p); Count(q, p); Take(q, p, 5); }, 10, 10},
        {"an answer is for the next read only",
         [&](ReceiveQueue& q, Pipe& p) { fill12(q, p); Count(q, p); Take(q, p, 4); Take(q, p, 8); }, 3, 3},
        {"taken unasked, the tty emptied by a short read",
         [](ReceiveQueue& q, Pipe& p) { p.Send("1234567"); EXPECT_EQ(Take(q, p, 64), "1234567"); }, 0, 3},
        {"nothing to take", [](ReceiveQueue& q, Pipe& p) { EXPECT_EQ(Take(q, p, 64), ""); }, 0, 3},
        {"taken unasked, the buffer filled",
         [](ReceiveQueue& q, Pipe& p) { p.Send("12345678"); EXPECT_EQ(Take(q, p, 8), "12345678"); }, 3, 3},
        {"the wait read 12, purged", [&](ReceiveQueue& q, Pipe& p) { fill12(q, p); q.Purge(p.Tty(), 0); }, 3, 3},
        {"the wait read 12, a new tty", [&](ReceiveQueue& q, Pipe& p) { fill12(q, p); q.ForgetLook(); }, 15, 15},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveQueue queue;
        Pipe pipe;
        c.steps(queue, pipe);
        pipe.Send("abc");
        EXPECT_EQ(Count(queue, pipe), c.first);
        EXPECT_EQ(Count(queue, pipe), c.second);
    }
}

TEST(ReceiveQueue, AQuestionCountsTheTtyWithoutTakingFromIt)
{
    ReceiveQueue queue;
    Pipe pipe;
    pipe.Send("12345");
    EXPECT_EQ(Count(queue, pipe), 5u);
    EXPECT_FALSE(queue.Holds());
    struct pollfd readable = {pipe.Tty(), POLLIN, 0};
    EXPECT_EQ(poll(&readable, 1, 0), 1) << "the bytes must still wake a wait on the tty";
    EXPECT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::Bytes);
    EXPECT_EQ(Take(queue, pipe, 64), "12345");
}

TEST(ReceiveQueue, BytesComeOutInOrderPastAFullQueue)
{
    ReceiveQueue queue;
    Pipe pipe;
    std::string sent;
    for (int i = 0; i < 5000; ++i)
        sent.push_back(static_cast<char>('a' + i % 26));
    pipe.Send(sent);
    ASSERT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::Bytes);
    EXPECT_EQ(Count(queue, pipe), 5000u);  // the queue full, the rest still in the tty
    std::string received = Take(queue, pipe, 100);
    EXPECT_EQ(Count(queue, pipe), 4900u);
    received += Take(queue, pipe, 6000);
    received += Take(queue, pipe, 6000);
    EXPECT_EQ(received, sent);
}

TEST(ReceiveQueue, AHangUpIsReportedOnceTheQueueIsHandedOut)
{
    ReceiveQueue queue;
    Pipe pipe;
    pipe.Send("tail");
    ASSERT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::Bytes);
    pipe.HangUp();
    EXPECT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::Bytes);
    EXPECT_EQ(Take(queue, pipe, 64), "tail");
    EXPECT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::HungUp);
    BYTE byte;
    DWORD cbTaken = 1;
    EXPECT_FALSE(queue.Take(pipe.Tty(), &byte, 1, &cbTaken));
    EXPECT_EQ(cbTaken, 0u);
}

TEST(ReceiveQueue, AFillOfAnEmptyTtyIsEmpty)
{
    ReceiveQueue queue;
    Pipe pipe;
    EXPECT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::Empty);
    EXPECT_FALSE(queue.Holds());
    pipe.Send("x");
    EXPECT_EQ(queue.FillIfEmpty(pipe.Tty()), ReceiveQueue::Fill::Bytes);
    EXPECT_TRUE(queue.Holds());
}

}  // namespace
