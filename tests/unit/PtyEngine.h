// Test helpers for the engine link: a pseudo-terminal whose far end the test
// plays as the engine, and a scanner object set up as the open sequence
// leaves it (port open, events and locks made), without starting any thread.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "TempDir.h"
#include "WaitUntil.h"
#include "api/BarcodeScanner.h"
#include "link/ReaderThread.h"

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

// A scanner as a successful open leaves it, with the engine on the pty and
// the built-in board, but no thread started.
inline CBarcodeScanner* MakeOpenScanner()
{
    CBarcodeScanner* pScanner = new CBarcodeScanner;
    InitializeCriticalSection(&pScanner->m_csSend);
    InitializeCriticalSection(&pScanner->m_csTransaction);
    InitializeCriticalSection(&pScanner->m_csResponse);
    pScanner->m_bLocksReady = TRUE;
    SharedWrite(&pScanner->m_bAwake, 1);
    pScanner->m_module.OpenDriver();
    pScanner->m_port.SetLineSettings(CBR_9600, 8, ONESTOPBIT, NOPARITY);
    EXPECT_TRUE(pScanner->m_port.Open());
    pScanner->m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pScanner->m_hResponseEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return pScanner;
}

inline void StartReader(CBarcodeScanner* pScanner)
{
    pScanner->m_hReadThread = CreateThread(nullptr, 0, ThreadComProc, pScanner, 0, nullptr);
    ASSERT_NE(pScanner->m_hReadThread, nullptr);
}

// Stops the reader as the close sequence does: the stop flag, then its waits
// released every 50 ms. True when it ended within timeoutMs.
inline bool StopReader(CBarcodeScanner* pScanner, int timeoutMs = 2000)
{
    if (pScanner->m_hReadThread == nullptr)
        return true;
    SharedWrite(&pScanner->m_bStopping, 1);
    ReleaseReader(pScanner);
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (WaitForSingleObject(pScanner->m_hReadThread, 50) == WAIT_OBJECT_0) {
            CloseHandle(pScanner->m_hReadThread);
            pScanner->m_hReadThread = nullptr;
            return true;
        }
        ReleaseReader(pScanner);
    }
    return false;
}

inline void DestroyScanner(CBarcodeScanner* pScanner)
{
    if (!StopReader(pScanner))
        return;  // leaked on purpose: the thread may still use it
    if (pScanner->m_port.IsOpened())
        pScanner->m_port.Close();
    CloseHandle(pScanner->m_hStopEvent);
    CloseHandle(pScanner->m_hResponseEvent);
    pScanner->m_module.CloseDriver();
    DeleteCriticalSection(&pScanner->m_csSend);
    DeleteCriticalSection(&pScanner->m_csTransaction);
    DeleteCriticalSection(&pScanner->m_csResponse);
    pScanner->m_bLocksReady = FALSE;
    delete pScanner;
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
