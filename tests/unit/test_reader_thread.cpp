// The reader thread against a raw pseudo-terminal: what the engine sends,
// however it is cut, reaches the owner's sink and the reply slot in order, and
// the thread ends on request whatever state the line and the device are in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "PtyEngine.h"
#include "link/SettingTable.h"
#include "link/Transactions.h"

#include <cstring>
#include "ovplatform.h"
#include "ovscanner.h"
#include "CodePageScope.h"

namespace {

using linktest::Eventually;

class ReaderThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine.Start();
        OVPlatformClearEvents();
        m_pOwner = linktest::MakeOpenOwner();
        linktest::StartReader(m_pOwner);
    }

    void TearDown() override
    {
        if (m_pOwner != nullptr)
            linktest::DestroyOwner(m_pOwner);
        m_engine.Stop();
    }

    // The barcode frames handed to the sink until timeoutMs pass without one.
    std::vector<std::string> Delivered(int timeoutMs = 300) { return m_pOwner->TakeDataFrames(timeoutMs); }

    std::string Reply(int* pnStatus, int timeoutMs = 2000)
    {
        WCHAR text[REPLY_TEXT_UNITS] = {};
        if (!WaitResponse(m_pOwner, pnStatus, text, REPLY_TEXT_UNITS, timeoutMs))
            return "<none>";
        std::string out;
        for (int i = 0; text[i] != 0; ++i)
            out.push_back(static_cast<char>(text[i]));
        return out;
    }

    // As a transaction does before its frame goes out: the next reply that
    // echoes this command, or none, is taken.
    void Expect(const char* echo)
    {
        EnterCriticalSection(&m_pOwner->csResponse);
        memset(m_pOwner->expectation.szEcho, 0, sizeof(m_pOwner->expectation.szEcho));
        strncpy(m_pOwner->expectation.szEcho, echo, MENU_COMMAND_LENGTH);
        m_pOwner->expectation.bWaiting = TRUE;
        LeaveCriticalSection(&m_pOwner->csResponse);
    }

    DWORD Queued()
    {
        COMSTAT stat = {};
        ClearCommError(m_pOwner->port.GetHandle(), nullptr, &stat);
        return stat.cbInQue;
    }

    linktest::PtyEngine m_engine;
    linktest::FakeLinkOwner* m_pOwner = nullptr;
};

// Code ID, AIM identifier and data of two symbologies, and each as the sink
// receives it: without its ETX.
const std::string kCode128Frame = std::string("j]C0") + "ABC-123";
const std::string kEan13Frame = std::string("d]E0") + "4006381333931";
const std::string kCode128 = kCode128Frame + "\x03";
const std::string kEan13 = kEan13Frame + "\x03";
using Frames = std::vector<std::string>;

TEST_F(ReaderThreadTest, EveryFrameOfOneReadIsHandedOverInOrder)
{
    m_engine.Send(kCode128 + kEan13 + kCode128);
    EXPECT_EQ(Delivered(), (Frames{kCode128Frame, kEan13Frame, kCode128Frame}));
}

TEST_F(ReaderThreadTest, AFrameSplitOverSeveralReadsIsHandedOverOnce)
{
    m_engine.Send(kEan13.substr(0, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_engine.Send(kEan13.substr(2, 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_engine.Send(kEan13.substr(8));
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

TEST_F(ReaderThreadTest, RepliesAndBarcodesInOneReadAllArrive)
{
    // The '.' after the status byte leads the barcode and is dropped.
    Expect("SHOTGN");
    m_engine.Send(std::string("SHOTGN1\x06.") + kCode128);
    int nStatus = 0;
    EXPECT_EQ(Reply(&nStatus), "SHOTGN1");
    EXPECT_EQ(nStatus, 6);
    EXPECT_EQ(Delivered(), (Frames{kCode128Frame}));

    Expect("C39ENA");
    m_engine.Send(std::string(".C39ENA0\x15"));
    EXPECT_EQ(Reply(&nStatus), "C39ENA0");
    EXPECT_EQ(nStatus, 0x15);
    Expect("C39ENA");
    m_engine.Send(std::string("\x05"));
    EXPECT_EQ(Reply(&nStatus), "");
    EXPECT_EQ(nStatus, 5);
}

TEST_F(ReaderThreadTest, OverlongGarbageIsDroppedAndTheNextBarcodeArrives)
{
    // Two buffers full without a terminator, however the reads cut them.
    m_engine.Send(std::string(2 * ENGINE_FRAME_BYTES, 'g'));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

TEST_F(ReaderThreadTest, InputWhileAsleepIsPurgedAndNeverHandedOver)
{
    SharedWrite(&m_pOwner->bAwake, 0);
    m_engine.Send(kCode128.substr(0, 5));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    m_engine.Send(kCode128.substr(5));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    EXPECT_TRUE(Delivered(100).empty());

    SharedWrite(&m_pOwner->bAwake, 1);
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

TEST_F(ReaderThreadTest, StopsWhileAsleep)
{
    SharedWrite(&m_pOwner->bAwake, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(linktest::StopReader(m_pOwner, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(ReaderThreadTest, StopsAfterShutdownLine)
{
    SharedWrite(&m_pOwner->bStopping, 1);
    m_pOwner->port.ShutdownLine();
    if (m_pOwner->hStopEvent != nullptr)
        EventModify(m_pOwner->hStopEvent, EVENT_SET);
    EXPECT_EQ(WaitForSingleObject(m_pOwner->hReadThread, 1000), WAIT_OBJECT_0);
}

TEST_F(ReaderThreadTest, AHungUpLineNeitherSpinsNorKeepsTheThreadFromStopping)
{
    m_engine.HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double cpuBefore = linktest::ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double cpuUsed = linktest::ProcessCpuMs() - cpuBefore;
    EXPECT_LT(cpuUsed, 150.0) << "the reader retries a failed wait without pausing";
    EXPECT_TRUE(linktest::StopReader(m_pOwner, 1000));
}

TEST_F(ReaderThreadTest, TheReaderWaitsAgainAfterEachRead)
{
    m_engine.Send(kCode128);
    EXPECT_EQ(Delivered(), (Frames{kCode128Frame}));
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

TEST(StoreResponse, WidensTheReplyAndSignalsTheWaiter)
{
    const CodePageScope terminal("Windows-1252");
    linktest::FakeLinkOwner* pOwner = new linktest::FakeLinkOwner;
    InitializeCriticalSection(&pOwner->csResponse);
    pOwner->hResponseEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    pOwner->expectation.bWaiting = TRUE;
    const BYTE reply[] = {'R', 'E', 'V', 0xE9, '1'};
    StoreResponse(pOwner, reply, sizeof(reply), 0x15);
    EXPECT_EQ(WaitForSingleObject(pOwner->hResponseEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(pOwner->nResponseCode, 0x15);
    EXPECT_EQ(std::u16string(pOwner->tcResponse), u"REV\u00E91");

    // A shorter reply leaves nothing of the longer one behind.
    const BYTE shorter[] = {'O', 'K'};
    pOwner->expectation.bWaiting = TRUE;
    StoreResponse(pOwner, shorter, sizeof(shorter), 6);
    EXPECT_EQ(std::u16string(pOwner->tcResponse), u"OK");
    EXPECT_EQ(pOwner->tcResponse[3], 0);

    // The longest reply fits with its terminator.
    std::string longest(REPLY_TEXT_UNITS - 1, 'x');
    pOwner->expectation.bWaiting = TRUE;
    StoreResponse(pOwner, reinterpret_cast<const BYTE*>(longest.data()), static_cast<int>(longest.size()), 6);
    EXPECT_EQ(std::u16string(pOwner->tcResponse).size(), longest.size());

    CloseHandle(pOwner->hResponseEvent);
    DeleteCriticalSection(&pOwner->csResponse);
    delete pOwner;
}

TEST(StoreResponse, TakesOnlyTheAnswerOfTheWaitingTransaction)
{
    const struct {
        const char* what;
        bool waiting;
        const char* echo;  // the menu command the transaction sent, "" none
        std::string reply;
        bool taken;
    } cases[] = {
        {"nobody waits", false, "SHOTGN", "SHOTGN1", false},
        {"its own echo", true, "SHOTGN", "SHOTGN1", true},
        {"another command's echo", true, "AOSMPT", "C39ENA1", false},
        {"a refusal of its own", true, "C39ENA", "C39ENA9", true},
        {"a text that echoes no command", true, "C39ENA", "OV-ENGINE 3.04", true},
        {"a bare refusal without text", true, "SHOTGN", "", true},
        {"no echo expected: a reply that begins with a command", true, "", "C39ENA1", true},
        {"no echo expected: a version text that begins with a command", true, "", "PAP232 firmware 2.0", true},
        {"no echo expected: free text", true, "", "??", true},
        {"no echo expected: a bare refusal", true, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        linktest::FakeLinkOwner* pOwner = new linktest::FakeLinkOwner;
        InitializeCriticalSection(&pOwner->csResponse);
        pOwner->hResponseEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        pOwner->expectation.bWaiting = c.waiting;
        strncpy(pOwner->expectation.szEcho, c.echo, MENU_COMMAND_LENGTH);
        StoreResponse(pOwner, reinterpret_cast<const BYTE*>(c.reply.data()), int(c.reply.size()), 6);
        EXPECT_EQ(WaitForSingleObject(pOwner->hResponseEvent, 0) == WAIT_OBJECT_0, c.taken);
        EXPECT_EQ(pOwner->nResponseCode, c.taken ? 6 : 0);
        EXPECT_EQ(pOwner->expectation.nDropped, c.taken ? 0 : 1);
        EXPECT_EQ(bool(pOwner->expectation.bWaiting), c.waiting && !c.taken) << "one reply per transaction";
        CloseHandle(pOwner->hResponseEvent);
        DeleteCriticalSection(&pOwner->csResponse);
        delete pOwner;
    }
}

}  // namespace

namespace {

// A transaction started on the reader thread (from the callback): the test
// thread plays the reader, no reader thread runs.
class NestedReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine.Start();
        m_pOwner = linktest::MakeOpenOwner();
        SharedWrite(&m_pOwner->dwReaderThreadId, static_cast<LONG>(GetCurrentThreadId()));
        EnterCriticalSection(&m_pOwner->csResponse);
        strncpy(m_pOwner->expectation.szEcho, "SHOTGN", MENU_COMMAND_LENGTH);
        m_pOwner->expectation.bWaiting = TRUE;
        LeaveCriticalSection(&m_pOwner->csResponse);
    }

    void TearDown() override
    {
        linktest::DestroyOwner(m_pOwner);
        m_engine.Stop();
    }

    // The barcodes waiting for delivery, oldest first, taken.
    std::vector<std::string> TakePending()
    {
        std::vector<std::string> frames;
        BYTE frame[ENGINE_FRAME_BYTES];
        for (int cb; (cb = m_pOwner->pending.Pop(frame)) >= 0;)
            frames.emplace_back(reinterpret_cast<const char*>(frame), static_cast<size_t>(cb));
        return frames;
    }

    static std::string Barcode(int i) { return "b]A0NESTED-" + std::to_string(i); }

    linktest::PtyEngine m_engine;
    linktest::FakeLinkOwner* m_pOwner = nullptr;
};

TEST_F(NestedReadTest, TheReplyIsReadOnTheCallingThreadAndBarcodesMeanwhileWait)
{
    EXPECT_TRUE(IsReaderThread(m_pOwner));
    m_engine.Send(Barcode(0) + "\x03" + "SHOTGN1\x06" + Barcode(1) + "\x03");
    ASSERT_TRUE(ReadUntilReply(m_pOwner, 2000));
    EXPECT_EQ(std::u16string(m_pOwner->tcResponse), u"SHOTGN1");
    EXPECT_TRUE(m_pOwner->TakeDataFrames(0).empty()) << "nothing is delivered from inside the wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReadUntilReply(m_pOwner, 0);  // what came after the reply
    EXPECT_EQ(TakePending(), (Frames{Barcode(0), Barcode(1)}));
}

TEST_F(NestedReadTest, ReplyBehindMoreBarcodesThanWaitRunsOutAndLosesNone)
{
    std::string input;
    for (int i = 0; i < PENDING_FRAME_SLOTS + 4; ++i)
        input += Barcode(i) + "\x03";
    m_engine.Send(input + "SHOTGN1\x06");
    EXPECT_FALSE(ReadUntilReply(m_pOwner, 300));

    // Delivered one by one, as the reader does after the callback: every
    // barcode once and in order, then the reply.
    Frames expected;
    for (int i = 0; i < PENDING_FRAME_SLOTS + 4; ++i)
        expected.push_back(Barcode(i));
    Frames seen;
    bool replied = false;
    for (int round = 0; round < 10 && !replied; ++round) {
        Frames taken = TakePending();
        seen.insert(seen.end(), taken.begin(), taken.end());
        replied = ReadUntilReply(m_pOwner, 100);
    }
    Frames rest = TakePending();
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(replied);
}

}  // namespace
