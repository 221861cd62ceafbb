// Test helpers for the engine link: a pseudo-terminal whose far end the test
// plays as the engine, and a small client of a link opened as the open
// sequence leaves the scanner's (port open, events made), without starting
// any thread.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "WaitUntil.h"
#include "hardware/BarcodeModule.h"
#include "link/EngineLink.h"
#include "link/ILinkClient.h"

namespace linktest {

class PtyEngine {
public:
    // Makes the pty, COM2 in a fresh devices directory, and a fresh registry file.
    void Start()
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-link");
        ASSERT_FALSE(m_dir.empty());
        std::filesystem::create_directories(m_dir + "/devices");
        setenv("OVSCANNER_DEVICES", (m_dir + "/devices").c_str(), 1);
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        std::filesystem::create_symlink(ptsname(m_master), m_dir + "/devices/COM2");
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }

    void Stop()
    {
        HangUp();
        ovsupport::RemoveTempDir(m_dir);
        unsetenv("OVSCANNER_DEVICES");
        unsetenv("OVSCANNER_REGISTRY");
    }

    // The engine's end goes away, as a pulled cable does.
    void HangUp()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

    void Send(const std::string& bytes)
    {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything received until timeoutMs pass without a byte.
    std::string Receive(int timeoutMs)
    {
        std::string got;
        while (WaitReadable(timeoutMs))
            if (!ReadSome(&got))
                break;
        return got;
    }

    // The next frame ended by CR LF, waiting up to timeoutMs; empty when none came.
    std::string ReceiveFrame(int timeoutMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                std::string frame = m_pending.substr(0, end + 2);
                m_pending.erase(0, end + 2);
                return frame;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(static_cast<int>(left.count())) || !ReadSome(&m_pending))
                return std::string();
        }
    }

    const std::string& Dir() const { return m_dir; }

private:
    bool WaitReadable(int timeoutMs)
    {
        struct pollfd fd = {m_master, POLLIN, 0};
        return poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN) != 0;
    }

    bool ReadSome(std::string* pOut)
    {
        char buf[512];
        ssize_t n = read(m_master, buf, sizeof(buf));
        if (n <= 0)
            return false;
        pOut->append(buf, static_cast<size_t>(n));
        return true;
    }

    std::string m_dir;
    int m_master = -1;
    std::string m_pending;  // bytes received after the last whole frame
};

// What the link asks of a scanner, and nothing more, with the link it
// serves: barcodes are recorded, the wake pulse goes to the built-in board.
class FakeLinkClient : public ILinkClient {
public:
    void WakeEngine() override { module.PulseWake(); }
    BOOL IsStopping() override { return SharedRead(&bStopping) != 0; }
    BOOL IsAwake() override { return SharedRead(&bAwake) != 0; }

    // On the reader thread; whileDelivering runs first, as the
    // application's callback does, before the frame is recorded.
    void DeliverDataFrame(const BYTE* pFrame, int cbFrame) override
    {
        std::string frame(reinterpret_cast<const char*>(pFrame), static_cast<size_t>(cbFrame));
        if (whileDelivering)
            whileDelivering(frame);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dataFrames.push_back(frame);
        m_arrived.notify_all();
    }

    // The barcode frames handed over until none more came for quietMs, taken.
    std::vector<std::string> TakeDataFrames(int quietMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        size_t seen = m_dataFrames.size();
        while (m_arrived.wait_for(lock, std::chrono::milliseconds(quietMs), [&] { return m_dataFrames.size() != seen; }))
            seen = m_dataFrames.size();
        std::vector<std::string> frames;
        frames.swap(m_dataFrames);
        return frames;
    }

    CBarcodeModule module;
    CEngineLink link{this};
    HANDLE hReadThread = nullptr;  // ThreadComProc on link, started by the test
    volatile LONG bStopping = 0;
    volatile LONG bAwake = 0;
    std::function<void(const std::string&)> whileDelivering;  // what a delivery does on the reader thread

private:
    std::mutex m_mutex;                     // guards m_dataFrames
    std::condition_variable m_arrived;      // a barcode frame was recorded
    std::vector<std::string> m_dataFrames;  // barcode frames not yet taken, in order
};

// A link as a successful open leaves the scanner's, with the engine on the
// pty and the built-in board, but no thread started.
inline FakeLinkClient* MakeOpenLink()
{
    FakeLinkClient* pClient = new FakeLinkClient;
    SharedWrite(&pClient->bAwake, 1);
    pClient->module.OpenDriver();
    EXPECT_TRUE(pClient->link.Open());
    EXPECT_TRUE(pClient->link.CreateEvents());
    return pClient;
}

inline void StartReader(FakeLinkClient* pClient)
{
    pClient->hReadThread = CreateThread(nullptr, 0, ThreadComProc, &pClient->link, 0, nullptr);
    ASSERT_NE(pClient->hReadThread, nullptr);
}

// Stops the reader as the close sequence does: the stop flag, then its waits
// released every 50 ms. True when it ended within timeoutMs.
inline bool StopReader(FakeLinkClient* pClient, int timeoutMs = 2000)
{
    if (pClient->hReadThread == nullptr)
        return true;
    SharedWrite(&pClient->bStopping, 1);
    pClient->link.ReleaseReader();
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (WaitForSingleObject(pClient->hReadThread, 50) == WAIT_OBJECT_0) {
            CloseHandle(pClient->hReadThread);
            pClient->hReadThread = nullptr;
            return true;
        }
        pClient->link.ReleaseReader();
    }
    return false;
}

inline void DestroyLink(FakeLinkClient* pClient)
{
    if (!StopReader(pClient))
        return;  // leaked on purpose: the thread may still use it
    pClient->link.Close();
    pClient->module.CloseDriver();
    delete pClient;
}

// Waits for a condition that another thread makes true.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 3000)
{
    return ovsupport::WaitUntil(condition, timeoutMs);
}

// CPU time of the whole process, to tell a thread that waits from one that spins.
inline double ProcessCpuMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace linktest
