// The reader thread against a raw pseudo-terminal: what the engine sends,
// however it is cut, reaches the dispatcher and the reply slot in order, and
// the thread ends on request whatever state the line and the device are in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PtyEngine.h"
#include "link/Transactions.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace {

using linktest::Eventually;

class ReaderThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine.Start();
        OVPlatformClearEvents();
        m_pScanner = linktest::MakeOpenScanner();
        m_hWnd = OVPlatformCreateWindow(reinterpret_cast<const uint16_t*>(u"ReaderTestWindow"));
        SharedWritePointer(&m_pScanner->m_hTargetWnd, m_hWnd);
        linktest::StartReader(m_pScanner);
    }

    void TearDown() override
    {
        if (m_pScanner != nullptr)
            linktest::DestroyScanner(m_pScanner);
        OVPlatformDestroyWindow(m_hWnd);
        m_engine.Stop();
    }

    // The symbology numbers of the WM_SCAN_DATA messages that arrive within timeoutMs of quiet.
    std::vector<int> Delivered(int timeoutMs = 300)
    {
        std::vector<int> ids;
        uint32_t msg = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        while (OVPlatformGetMessage(m_hWnd, &msg, &wParam, &lParam, timeoutMs) == 1) {
            if (msg == WM_SCAN_DATA)
                ids.push_back(static_cast<int>(wParam));
        }
        return ids;
    }

    std::string Reply(int* pnStatus, int timeoutMs = 2000)
    {
        WCHAR text[REPLY_TEXT_UNITS] = {};
        if (!WaitResponse(m_pScanner, pnStatus, text, REPLY_TEXT_UNITS, timeoutMs))
            return "<none>";
        std::string out;
        for (int i = 0; text[i] != 0; ++i)
            out.push_back(static_cast<char>(text[i]));
        return out;
    }

    DWORD Queued()
    {
        COMSTAT stat = {};
        ClearCommError(m_pScanner->m_port.GetHandle(), nullptr, &stat);
        return stat.cbInQue;
    }

    linktest::PtyEngine m_engine;
    CBarcodeScanner* m_pScanner = nullptr;
    void* m_hWnd = nullptr;
};

// Code ID, AIM identifier and data of two symbologies, each ended by ETX.
const std::string kCode128 = std::string("j]C0") + "ABC-123" + "\x03";  // 9
const std::string kEan13 = std::string("d]E0") + "4006381333931" + "\x03";  // 20

TEST_F(ReaderThreadTest, EveryFrameOfOneReadIsHandedOverInOrder)
{
    m_engine.Send(kCode128 + kEan13 + kCode128);
    EXPECT_EQ(Delivered(), (std::vector<int>{9, 20, 9}));
}

TEST_F(ReaderThreadTest, AFrameSplitOverSeveralReadsIsHandedOverOnce)
{
    m_engine.Send(kEan13.substr(0, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_engine.Send(kEan13.substr(2, 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_engine.Send(kEan13.substr(8));
    EXPECT_EQ(Delivered(), (std::vector<int>{20}));
}

TEST_F(ReaderThreadTest, RepliesAndBarcodesInOneReadAllArrive)
{
    // The '.' after the status byte leads the barcode and is dropped.
    m_engine.Send(std::string("SHOTGN1\x06.") + kCode128);
    int nStatus = 0;
    EXPECT_EQ(Reply(&nStatus), "SHOTGN1");
    EXPECT_EQ(nStatus, 6);
    EXPECT_EQ(Delivered(), (std::vector<int>{9}));

    m_engine.Send(std::string(".C39ENA0\x15"));
    EXPECT_EQ(Reply(&nStatus), "C39ENA0");
    EXPECT_EQ(nStatus, 0x15);
    m_engine.Send(std::string("\x05"));
    EXPECT_EQ(Reply(&nStatus), "");
    EXPECT_EQ(nStatus, 5);
}

TEST_F(ReaderThreadTest, OverlongGarbageIsDroppedAndTheNextBarcodeArrives)
{
    // Two buffers full without a terminator, however the reads cut them.
    m_engine.Send(std::string(2 * CInboundFramer::BUFFER_BYTES, 'g'));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (std::vector<int>{20}));
}

TEST_F(ReaderThreadTest, InputWhileAsleepIsPurgedAndNeverHandedOver)
{
    SharedWrite(&m_pScanner->m_bAwake, 0);
    m_engine.Send(kCode128.substr(0, 5));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    m_engine.Send(kCode128.substr(5));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    EXPECT_TRUE(Delivered(100).empty());

    SharedWrite(&m_pScanner->m_bAwake, 1);
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (std::vector<int>{20}));
}

TEST_F(ReaderThreadTest, StopsWhileAsleep)
{
    SharedWrite(&m_pScanner->m_bAwake, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(linktest::StopReader(m_pScanner, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(ReaderThreadTest, StopsAfterShutdownLine)
{
    SharedWrite(&m_pScanner->m_bStopping, 1);
    m_pScanner->m_port.ShutdownLine();
    if (m_pScanner->m_hStopEvent != nullptr)
        EventModify(m_pScanner->m_hStopEvent, EVENT_SET);
    EXPECT_EQ(WaitForSingleObject(m_pScanner->m_hReadThread, 1000), WAIT_OBJECT_0);
}

TEST_F(ReaderThreadTest, AHungUpLineNeitherSpinsNorKeepsTheThreadFromStopping)
{
    m_engine.HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double cpuBefore = linktest::ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double cpuUsed = linktest::ProcessCpuMs() - cpuBefore;
    EXPECT_LT(cpuUsed, 150.0) << "the reader retries a failed wait without pausing";
    EXPECT_TRUE(linktest::StopReader(m_pScanner, 1000));
}

TEST_F(ReaderThreadTest, ReaderIsIdleBetweenReads)
{
    m_engine.Send(kCode128);
    EXPECT_EQ(Delivered(), (std::vector<int>{9}));
    EXPECT_TRUE(Eventually([&] { return SharedRead(&m_pScanner->m_bReaderIdle) == 1; }));
}

TEST(StoreResponse, WidensTheReplyAndSignalsTheWaiter)
{
    CBarcodeScanner* pScanner = new CBarcodeScanner;
    InitializeCriticalSection(&pScanner->m_csResponse);
    pScanner->m_hResponseEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    const BYTE reply[] = {'R', 'E', 'V', 0xE9, '1'};
    StoreResponse(pScanner, reply, sizeof(reply), 0x15);
    EXPECT_EQ(WaitForSingleObject(pScanner->m_hResponseEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(pScanner->m_nResponseCode, 0x15);
    EXPECT_EQ(std::u16string(pScanner->m_tcResponse), u"REV\u00E91");

    // A shorter reply leaves nothing of the longer one behind.
    const BYTE shorter[] = {'O', 'K'};
    StoreResponse(pScanner, shorter, sizeof(shorter), 6);
    EXPECT_EQ(std::u16string(pScanner->m_tcResponse), u"OK");
    EXPECT_EQ(pScanner->m_tcResponse[3], 0);

    // The longest reply fits with its terminator.
    std::string longest(RESPONSE_TEXT_UNITS - 1, 'x');
    StoreResponse(pScanner, reinterpret_cast<const BYTE*>(longest.data()), static_cast<int>(longest.size()), 6);
    EXPECT_EQ(std::u16string(pScanner->m_tcResponse).size(), longest.size());

    CloseHandle(pScanner->m_hResponseEvent);
    DeleteCriticalSection(&pScanner->m_csResponse);
    delete pScanner;
}

}  // namespace
