// Command transactions against a raw pseudo-terminal on which the test plays
// the engine: frames out, replies back through the reader thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "PtyEngine.h"
#include "Utf16Text.h"
#include "link/CommandFrame.h"
#include "link/SettingTable.h"
#include "link/Transactions.h"
#include "ovplatform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto& Wide = ovsupport::U16;
using ovsupport::Narrow;

// The menu text of a frame: what lies between SYN 'M' CR and '.' CR LF.
std::string Body(const std::string& frame)
{
    if (frame.size() < 6 || frame.compare(0, 3, "\x16M\r") != 0)
        return std::string();
    return frame.substr(3, frame.size() - 6);
}

int WakeEvents()
{
    return ovsupport::CountControls(ovsupport::TakeEvents(), IOCTL_WRITE_WAKE);
}

class TransactionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine.Start();
        m_pClient = linktest::MakeOpenLink();
        linktest::StartReader(m_pClient);
        m_pLink = &m_pClient->link;
        OVPlatformClearEvents();
    }

    void TearDown() override
    {
        StopResponder();
        linktest::DestroyLink(m_pClient);
        m_engine.Stop();
    }

    // Plays the engine on its own thread: each frame received gets the reply
    // the function makes of its menu text ("" for no reply), then '.'.
    void StartResponder(std::function<std::string(const std::string&)> answer)
    {
        m_bRunning = true;
        m_responder = std::thread([this, answer] {
            while (m_bRunning) {
                std::string frame = m_engine.ReceiveFrame(20);
                if (frame.empty())
                    continue;
                std::string reply = answer(Body(frame));
                if (!reply.empty())
                    m_engine.Send(reply + ".");
            }
        });
    }

    void StopResponder()
    {
        m_bRunning = false;
        if (m_responder.joinable())
            m_responder.join();
    }

    // Echo of a set, or of a query with the value "1" after the command.
    static std::string Echo(const std::string& body)
    {
        if (!body.empty() && body.back() == '?')
            return body.substr(0, body.size() - 1) + "1\x06";
        return body + "\x06";
    }

    linktest::PtyEngine m_engine;
    linktest::FakeLinkClient* m_pClient = nullptr;
    CEngineLink* m_pLink = nullptr;  // m_pClient's
    std::thread m_responder;
    std::atomic<bool> m_bRunning{false};
};

TEST_F(TransactionsTest, QueryGetsTheReplyTextAndStatus)
{
    StartResponder(Echo);
    WCHAR text[QUERY_TEXT_UNITS] = {};
    int nStatus = 0;
    ASSERT_TRUE(QuerySetting(m_pLink, SETTING_SHOTGN, &nStatus, text, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS));
    EXPECT_EQ(Narrow(text), "SHOTGN1");
    EXPECT_EQ(nStatus, 6);
    int nValue = -1;
    ASSERT_TRUE(GetNumber(m_pLink, SETTING_PWRMOD, &nValue, TIMEOUT_QUERY_MS));
    EXPECT_EQ(nValue, 1);
    // The wake pulse came before each frame.
    EXPECT_EQ(WakeEvents(), 4);
}

TEST_F(TransactionsTest, SetsSendTheirValueBytes)
{
    std::vector<std::string> bodies;
    std::mutex mutex;
    StartResponder([&](const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.push_back(body);
        return body + "\x06";
    });
    int nStatus = 0;
    EXPECT_TRUE(SetSetting(m_pLink, SETTING_DEFALT, &nStatus, nullptr, 0));
    EXPECT_EQ(nStatus, 6);
    EXPECT_TRUE(SetNumber(m_pLink, 32, 1500));
    EXPECT_TRUE(SetNumber(m_pLink, 32, -5));
    EXPECT_TRUE(SetText(m_pLink, SETTING_PREBK2, u"995C805C81"));
    const std::u16string wide = u"\u0141Z";  // only the low byte of each unit goes out
    EXPECT_TRUE(SetSetting(m_pLink, 41, nullptr, reinterpret_cast<const WCHAR*>(wide.c_str()), 2));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(bodies, (std::vector<std::string>{"DEFALT", "DLYCCT1500", "DLYCCT-5", "PREBK2995C805C81",
                                                "C39ENA\x41Z"}));
}

TEST_F(TransactionsTest, ValuesAndCommandTextsOverTheLimitAreNotSentAtAll)
{
    std::atomic<int> nFrames{0};
    StartResponder([&](const std::string& body) {
        ++nFrames;
        return body + "\x06";
    });
    const std::u16string tooLong(FRAME_VALUE_MAX + 1, u'7');
    auto start = Clock::now();
    EXPECT_FALSE(SetSetting(m_pLink, 41, nullptr, reinterpret_cast<const WCHAR*>(tooLong.c_str()),
                            FRAME_VALUE_MAX + 1));
    EXPECT_FALSE(SetText(m_pLink, 41, reinterpret_cast<const WCHAR*>(tooLong.c_str())));
    const std::u16string longCommand(COMMAND_TEXT_MAX + 1, u'Q');
    WCHAR reply[16] = {'k', 'e', 'p', 't', 0};
    EXPECT_FALSE(SendCommandString(m_pLink, reinterpret_cast<const WCHAR*>(longCommand.c_str()), reply, 16));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(TIMEOUT_SET_MS));  // no wait for a reply
    EXPECT_EQ(Narrow(reply), "kept");
    EXPECT_EQ(WakeEvents(), 0);

    // At the limits themselves everything goes out.
    const std::u16string longest(FRAME_VALUE_MAX, u'7');
    EXPECT_TRUE(SetText(m_pLink, 41, reinterpret_cast<const WCHAR*>(longest.c_str())));
    const std::u16string longestCommand(COMMAND_TEXT_MAX, u'Q');
    EXPECT_TRUE(SendCommandString(m_pLink, reinterpret_cast<const WCHAR*>(longestCommand.c_str()), reply, 16));
    EXPECT_EQ(nFrames.load(), 2);
}

TEST_F(TransactionsTest, ReplyTextIsCutToTheCallersBuffer)
{
    StartResponder([](const std::string&) { return std::string("VERSION-TEXT-1.23\x06"); });
    WCHAR reply[5];
    ASSERT_TRUE(SendCommandString(m_pLink, u"REVINF", reply, 5));
    EXPECT_EQ(Narrow(reply), "VERS");
    WCHAR value[4];
    ASSERT_TRUE(GetText(m_pLink, 41, value, 4));
    EXPECT_EQ(Narrow(value), "N-T");  // after the six-unit echo "VERSIO"
    WCHAR whole[QUERY_TEXT_UNITS];
    ASSERT_TRUE(GetText(m_pLink, 41, whole, QUERY_TEXT_UNITS));
    EXPECT_EQ(Narrow(whole), "N-TEXT-1.23");
}

TEST_F(TransactionsTest, TwoThreadsEachGetTheReplyToTheirOwnFrame)
{
    // The engine gathers what arrives within 150 ms and answers it in one
    // burst, so that two transactions in flight at once would share one
    // signalled reply and one slot.
    m_bRunning = true;
    m_responder = std::thread([this] {
        while (m_bRunning) {
            std::string frame = m_engine.ReceiveFrame(20);
            if (frame.empty())
                continue;
            std::string burst = Echo(Body(frame)) + ".";
            for (std::string more; !(more = m_engine.ReceiveFrame(150)).empty();)
                burst += Echo(Body(more)) + ".";
            m_engine.Send(burst);
        }
    });
    std::atomic<int> nWrong{0};
    auto run = [&](int nSettingId, const std::string& expected) {
        for (int i = 0; i < 3; ++i) {
            WCHAR text[QUERY_TEXT_UNITS] = {};
            int nStatus = 0;
            if (!QuerySetting(m_pLink, nSettingId, &nStatus, text, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS) ||
                Narrow(text) != expected)
                ++nWrong;
        }
    };
    std::thread a(run, SETTING_SHOTGN, "SHOTGN1");
    std::thread b(run, 41, "C39ENA1");
    a.join();
    b.join();
    EXPECT_EQ(nWrong.load(), 0);
}

TEST_F(TransactionsTest, NoReplyFailsAfterTheTimeOutAndLeavesOutputsAlone)
{
    StartResponder([](const std::string&) { return std::string(); });
    int nValue = 42;
    auto start = Clock::now();
    EXPECT_FALSE(GetNumber(m_pLink, SETTING_PWRMOD, &nValue, TIMEOUT_PROBE_MS));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(TIMEOUT_PROBE_MS));
    EXPECT_EQ(nValue, 42);
}

TEST_F(TransactionsTest, AReplyBeforeTheTransactionIsDropped)
{
    StartResponder([](const std::string&) { return std::string(); });
    m_engine.Send("STALE1\x06");
    ASSERT_TRUE(linktest::Eventually([&] { return m_pLink->Reply().Dropped() == 1; }));
    int nValue = 42;
    EXPECT_FALSE(GetNumber(m_pLink, SETTING_PWRMOD, &nValue, TIMEOUT_PROBE_MS));
}

TEST_F(TransactionsTest, ALateReplyOfAnotherCommandCompletesNothing)
{
    // The engine answers each frame only when the next one comes, with the
    // answer of the one before: every reply is another transaction's.
    std::string previous;
    StartResponder([&previous](const std::string& body) {
        std::string reply = previous.empty() ? std::string() : Echo(previous);
        previous = body;
        return reply;
    });
    int nTimeOut = 42;
    EXPECT_FALSE(GetNumber(m_pLink, 41, &nTimeOut, TIMEOUT_PROBE_MS));
    EXPECT_FALSE(GetNumber(m_pLink, SETTING_AOSMPT, &nTimeOut, TIMEOUT_PROBE_MS)) << "C39ENA's answer is not AOSMPT's";
    EXPECT_EQ(nTimeOut, 42);
    // The same command asked again takes the late answer: it is the answer to the same question.
    EXPECT_TRUE(GetNumber(m_pLink, SETTING_AOSMPT, &nTimeOut, TIMEOUT_PROBE_MS));
    EXPECT_EQ(nTimeOut, 1);
    EXPECT_EQ(m_pLink->Reply().Dropped(), 1);
}

TEST_F(TransactionsTest, ATurnThatComesAfterCloseBeganSendsNothing)
{
    std::atomic<int> nFrames{0};
    StartResponder([&](const std::string& body) {
        ++nFrames;
        return Echo(body);
    });
    const struct {
        const char* what;
        std::function<BOOL(WCHAR* out)> run;  // the transaction, with an output of 16 units
    } cases[] = {
        {"a query", [this](WCHAR* out) { return QuerySetting(m_pLink, SETTING_SHOTGN, nullptr, out, 16, 2000); }},
        {"a set", [this](WCHAR*) { return SetNumber(m_pLink, SETTING_AOSMPT, 3000); }},
        {"command text", [this](WCHAR* out) { return SendCommandString(m_pLink, u"SHOTGN?", out, 16); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedWrite(&m_pClient->bStopping, 0);
        OVPlatformClearEvents();
        WCHAR out[16] = {'k', 'e', 'p', 't', 0};
        std::atomic<int> result{-1};
        m_pLink->TransactionLock().Enter();
        std::thread caller([&] { result = c.run(out) ? 1 : 0; });
        ASSERT_TRUE(ovsupport::WaitUntil([&] { return m_pLink->TransactionLock().Waiters() == 1; }, 60000));
        SharedWrite(&m_pClient->bStopping, 1);  // close begins while the caller waits its turn
        m_pLink->TransactionLock().Leave();
        caller.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(Narrow(out), "kept");
        EXPECT_EQ(WakeEvents(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a frame sent would be answered by now
    EXPECT_EQ(nFrames.load(), 0);
}

TEST(ReplyNumber, ReadsTheNumberAfterTheEcho)
{
    const struct {
        const char16_t* reply;
        int expected;
    } cases[] = {
        {u"SHOTGN1", 1},   {u"SHOTGN", 0},      {u"AB", 0},         {u"", 0},          {u"C39MIN12ab", 12},
        {u"DLYCCT-5", -5}, {u"DLYCCT  +7", 7},  {u"DLYCCTx9", 0},   {u"PWRMOD0", 0},   {u"AOSMPT1500", 1500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyNumber(reinterpret_cast<const WCHAR*>(c.reply)), c.expected)
            << std::string(c.reply, c.reply + std::char_traits<char16_t>::length(c.reply));
}

}  // namespace
