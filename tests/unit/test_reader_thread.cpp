// The reader thread against a raw pseudo-terminal: what the engine sends,
// however it is cut, reaches the link's client and the reply slot in order,
// and the thread ends on request whatever state the line and the device are
// in. The reply slot on its own: what it takes, and what it keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "PtyEngine.h"
#include "Utf16Text.h"
#include "link/CommandFrame.h"
#include "link/ReplySlot.h"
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
        m_pClient = linktest::MakeOpenLink();
        linktest::StartReader(m_pClient);
    }

    void TearDown() override
    {
        if (m_pClient != nullptr)
            linktest::DestroyLink(m_pClient);
        m_engine.Stop();
    }

    // The barcode frames handed to the client until timeoutMs pass without one.
    std::vector<std::string> Delivered(int timeoutMs = 300) { return m_pClient->TakeDataFrames(timeoutMs); }

    std::string Reply(int* pnStatus, int timeoutMs = 2000)
    {
        WCHAR text[REPLY_TEXT_UNITS] = {};
        if (!m_pClient->link.WaitResponse(pnStatus, text, REPLY_TEXT_UNITS, timeoutMs))
            return "<none>";
        std::string out;
        for (int i = 0; text[i] != 0; ++i)
            out.push_back(static_cast<char>(text[i]));
        return out;
    }

    // As a transaction does before its frame goes out: the next reply that
    // echoes this command, or none, is taken.
    void Expect(const char* echo) { m_pClient->link.Reply().Expect(echo); }

    DWORD Queued()
    {
        COMSTAT stat = {};
        ClearCommError(m_pClient->link.Port().GetHandle(), nullptr, &stat);
        return stat.cbInQue;
    }

    linktest::PtyEngine m_engine;
    linktest::FakeLinkClient* m_pClient = nullptr;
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
    // The same frame comes first and last, so the result also shows that a repeated barcode is not
    // merged with the earlier one.
    m_engine.Send(kCode128 + kEan13 + kCode128);
    EXPECT_EQ(Delivered(), (Frames{kCode128Frame, kEan13Frame, kCode128Frame}));
}

TEST_F(ReaderThreadTest, AFrameSplitOverSeveralReadsIsHandedOverOnce)
{
    // The cuts give "d]", then "E04006", then "381333931" with the ETX. The first falls inside the
    // AIM identifier, and neither of the first two parts holds a terminator, so the reader has to
    // keep them until the third arrives.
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
    // The status byte 6 ends the reply and the ETX ends the barcode, so one read can carry both.
    // The escape \x06 stops at the '.', which is no hexadecimal digit.
    m_engine.Send(std::string("SHOTGN1\x06.") + kCode128);
    int nStatus = 0;
    EXPECT_EQ(Reply(&nStatus), "SHOTGN1");
    EXPECT_EQ(nStatus, 6);
    EXPECT_EQ(Delivered(), (Frames{kCode128Frame}));

    Expect("C39ENA");
    // Here the '.' stands before the reply itself and must not show up in its text. The status is
    // 0x15, and the text is still handed over.
    m_engine.Send(std::string(".C39ENA0\x15"));
    EXPECT_EQ(Reply(&nStatus), "C39ENA0");
    EXPECT_EQ(nStatus, 0x15);
    Expect("C39ENA");
    // A lone status byte is a complete reply with empty text. It is taken although it does not
    // echo C39ENA.
    m_engine.Send(std::string("\x05"));
    EXPECT_EQ(Reply(&nStatus), "");
    EXPECT_EQ(nStatus, 5);
}

TEST_F(ReaderThreadTest, OverlongGarbageIsDroppedAndTheNextBarcodeArrives)
{
    // Two buffers full without a terminator, however the reads cut them.
    m_engine.Send(std::string(2 * ENGINE_FRAME_BYTES, 'g'));
    // Once the queue is empty the reader has taken the garbage off the line, so the barcode comes
    // in a later read. It must arrive without any 'g' in front.
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

TEST_F(ReaderThreadTest, InputWhileAsleepIsPurgedAndNeverHandedOver)
{
    SharedWrite(&m_pClient->bAwake, 0);
    m_engine.Send(kCode128.substr(0, 5));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    m_engine.Send(kCode128.substr(5));
    ASSERT_TRUE(Eventually([&] { return Queued() == 0; }));
    EXPECT_TRUE(Delivered(100).empty());

    SharedWrite(&m_pClient->bAwake, 1);
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

TEST_F(ReaderThreadTest, StopsWhileAsleep)
{
    SharedWrite(&m_pClient->bAwake, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(linktest::StopReader(m_pClient, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(ReaderThreadTest, StopsAfterShutdownLine)
{
    SharedWrite(&m_pClient->bStopping, 1);
    m_pClient->link.Port().ShutdownLine();
    if (m_pClient->link.StopEvent() != nullptr)
        EventModify(m_pClient->link.StopEvent(), EVENT_SET);
    EXPECT_EQ(WaitForSingleObject(m_pClient->hReadThread, 1000), WAIT_OBJECT_0);
}

TEST_F(ReaderThreadTest, AHungUpLineNeitherSpinsNorKeepsTheThreadFromStopping)
{
    m_engine.HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double cpuBefore = linktest::ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double cpuUsed = linktest::ProcessCpuMs() - cpuBefore;
    EXPECT_LT(cpuUsed, 150.0) << "the reader retries a failed wait without pausing";
    EXPECT_TRUE(linktest::StopReader(m_pClient, 1000));
}

TEST_F(ReaderThreadTest, TheReaderWaitsAgainAfterEachRead)
{
    m_engine.Send(kCode128);
    EXPECT_EQ(Delivered(), (Frames{kCode128Frame}));
    // Sent only once the first barcode has been delivered, so it cannot share a read with it and
    // needs a new wait.
    m_engine.Send(kEan13);
    EXPECT_EQ(Delivered(), (Frames{kEan13Frame}));
}

// The status and the text of the reply the slot holds.
std::pair<int, std::u16string> Held(CReplySlot& slot)
{
    int nStatus = -1;
    WCHAR text[REPLY_TEXT_UNITS];
    std::fill(std::begin(text), std::end(text), u'#');
    slot.Read(&nStatus, text, REPLY_TEXT_UNITS);
    return {nStatus, std::u16string(text)};
}

TEST(ReplySlot, WidensTheReplyAndSignalsTheWaiter)
{
    const CodePageScope terminal("Windows-1252");
    CReplySlot slot;
    ASSERT_TRUE(slot.Create());

    slot.Expect(nullptr);
    const BYTE reply[] = {'R', 'E', 'V', 0xE9, '1'};
    slot.Offer(reply, sizeof(reply), 0x15);
    EXPECT_TRUE(slot.Wait(0));
    EXPECT_EQ(Held(slot), std::make_pair(0x15, std::u16string(u"REV\u00E91")));

    // A shorter reply leaves nothing of the longer one behind.
    const BYTE shorter[] = {'O', 'K'};
    slot.Expect(nullptr);
    slot.Offer(shorter, sizeof(shorter), 6);
    EXPECT_EQ(Held(slot), std::make_pair(6, std::u16string(u"OK")));

    // The longest reply fits with its terminator.
    std::string longest(REPLY_TEXT_UNITS - 1, 'x');
    slot.Expect(nullptr);
    slot.Offer(reinterpret_cast<const BYTE*>(longest.data()), static_cast<int>(longest.size()), 6);
    EXPECT_EQ(Held(slot).second.size(), longest.size());
}

TEST(ReplySlot, TakesOnlyTheAnswerOfTheWaitingTransaction)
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
        CReplySlot slot;
        ASSERT_TRUE(slot.Create());
        if (c.waiting)
            slot.Expect(*c.echo != 0 ? c.echo : nullptr);
        slot.Offer(reinterpret_cast<const BYTE*>(c.reply.data()), int(c.reply.size()), 0x15);
        EXPECT_EQ(bool(slot.Wait(0)), c.taken);
        // A reply not taken leaves the slot as the open left it: ACK, no text.
        EXPECT_EQ(Held(slot), c.taken ? std::make_pair(0x15, ovsupport::U16(c.reply))
                                      : std::make_pair(int(BYTE_ACK), std::u16string()));
        EXPECT_EQ(slot.Dropped(), c.taken ? 0 : 1);

        // One reply per transaction: a bare refusal that comes next is taken
        // only while the transaction still waits.
        const bool stillWaiting = c.waiting && !c.taken;
        slot.Offer(nullptr, 0, BYTE_ENQ);
        EXPECT_EQ(bool(slot.Wait(0)), stillWaiting);
        EXPECT_EQ(slot.Dropped(), (c.taken ? 0 : 1) + (stillWaiting ? 0 : 1));
    }
}

}  // namespace

namespace {

using ovsupport::Narrow;

// A transaction started on the reader thread, as the application's callback
// starts one while a barcode is delivered: the reader reads its reply itself.
class NestedReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine.Start();
        m_pClient = linktest::MakeOpenLink();
    }

    void TearDown() override
    {
        linktest::DestroyLink(m_pClient);
        m_engine.Stop();
    }

    // Starts the reader; the delivery of the first barcode queries SHOTGN
    // with dwTimeout before it returns, and notes what it saw.
    void QueryWhileDelivering(DWORD dwTimeout)
    {
        m_pClient->whileDelivering = [this, dwTimeout](const std::string&) {
            if (m_bQueried.exchange(true))
                return;
            m_bOnReader = m_pClient->link.IsReaderThread() != FALSE;
            WCHAR text[QUERY_TEXT_UNITS] = {};
            m_bReplied = QuerySetting(&m_pClient->link, SETTING_SHOTGN, nullptr, text, QUERY_TEXT_UNITS, dwTimeout);
            m_reply = Narrow(text);
            m_deliveredDuringWait = m_pClient->TakeDataFrames(0).size();
        };
        linktest::StartReader(m_pClient);
    }

    // The barcodes delivered, until there are count of them or 10 s have passed.
    Frames DeliveredAtLeast(size_t count)
    {
        Frames frames;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
            Frames more = m_pClient->TakeDataFrames(50);
            frames.insert(frames.end(), more.begin(), more.end());
        }
        return frames;
    }

    // The running number makes a lost, doubled or misplaced barcode visible in the comparison.
    static std::string Barcode(int i) { return "b]A0NESTED-" + std::to_string(i); }

    linktest::PtyEngine m_engine;
    linktest::FakeLinkClient* m_pClient = nullptr;
    std::atomic<bool> m_bQueried{false};
    std::atomic<bool> m_bOnReader{false};
    std::atomic<bool> m_bReplied{false};
    std::string m_reply;                         // written by the reader before the frame is recorded
    std::atomic<size_t> m_deliveredDuringWait{0};
};

TEST_F(NestedReadTest, TheReplyIsReadOnTheCallingThreadAndBarcodesMeanwhileWait)
{
    QueryWhileDelivering(2000);
    m_engine.Send(Barcode(0) + "\x03");
    ASSERT_EQ(m_engine.ReceiveFrame(5000), "\x16M\rSHOTGN?.\r\n");
    m_engine.Send(Barcode(1) + "\x03" + "SHOTGN1\x06" + Barcode(2) + "\x03");
    EXPECT_EQ(DeliveredAtLeast(3), (Frames{Barcode(0), Barcode(1), Barcode(2)}));
    EXPECT_TRUE(m_bOnReader);
    EXPECT_TRUE(m_bReplied);
    EXPECT_EQ(m_reply, "SHOTGN1");
    EXPECT_EQ(m_deliveredDuringWait.load(), 0u) << "nothing is delivered from inside the wait";
    EXPECT_TRUE(m_pClient->TakeDataFrames(100).empty());
}

TEST_F(NestedReadTest, ReplyBehindMoreBarcodesThanWaitRunsOutAndLosesNone)
{
    QueryWhileDelivering(300);
    m_engine.Send(Barcode(0) + "\x03");
    ASSERT_EQ(m_engine.ReceiveFrame(5000), "\x16M\rSHOTGN?.\r\n");
    Frames expected{Barcode(0)};
    std::string input;
    for (int i = 1; i <= PENDING_FRAME_SLOTS + 4; ++i) {
        input += Barcode(i) + "\x03";
        expected.push_back(Barcode(i));
    }
    m_engine.Send(input + "SHOTGN1\x06");

    // Every barcode once and in order, delivered after the wait gave up; the
    // reply behind them is read too, and dropped, since nobody waits for it.
    EXPECT_EQ(DeliveredAtLeast(expected.size()), expected);
    EXPECT_FALSE(m_bReplied) << "the wait runs out rather than drop a barcode";
    EXPECT_TRUE(Eventually([&] { return m_pClient->link.Reply().Dropped() == 1; }));
    EXPECT_TRUE(m_pClient->TakeDataFrames(100).empty());
}

}  // namespace
