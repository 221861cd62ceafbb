// What the exports' results leave unsaid, as the host reads it: whether the
// engine answered the open at all (OVScannerOpen returns 1 either way), and
// how it answered each transaction of the calling thread (ACK, NAK, ENQ or
// no reply, where a setter still returns 1).
#include "ScannerFixture.h"

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace ovtest;

namespace {

// Longer than a set waits for its reply (3000 ms).
const int kLateReplyMs = 3500;

// Pairs the state code with its text, narrowed so that tests can compare it with plain string
// literals.
struct EngineAnswer {
    int state = -1;
    std::string text;
};

// The buffer starts zeroed, so the text reads as empty if the call writes nothing into it.
EngineAnswer LastEngineAnswer()
{
    OVWCHAR text[512] = {0};
    EngineAnswer answer;
    answer.state = OVPlatformGetEngineAnswer(text, 512);
    answer.text = Narrow(text);
    return answer;
}

// One transaction as the calling thread reads it back.
struct Noted {
    int status = -1;
    std::string sent;
    // Status and sent text are compared together, so the right status left by the wrong command
    // still fails a check.
    bool operator==(const Noted& other) const { return status == other.status && sent == other.sent; }
};

// GoogleTest finds this operator by argument lookup and prints both fields when a comparison
// fails, rather than raw bytes.
std::ostream& operator<<(std::ostream& out, const Noted& noted)
{
    return out << "{status " << noted.status << ", sent \"" << noted.sent << "\"}";
}

// Call this on the thread that made the transaction, since the status belongs to the calling
// thread. Both the code and the sent text come from one call, so they describe the same
// transaction.
Noted LastReply()
{
    OVWCHAR sent[OVPLATFORM_SENT_CHARS] = {0};
    Noted noted;
    noted.status = OVPlatformGetReplyStatus(sent, OVPLATFORM_SENT_CHARS);
    noted.sent = Narrow(sent);
    return noted;
}

// Reads the first NAK or ENQ since the last clear, where LastReply reads the newest transaction.
// With no refusal it gives OVPLATFORM_REPLY_NONE and an empty text.
Noted FirstRefusal()
{
    OVWCHAR sent[OVPLATFORM_SENT_CHARS] = {0};
    Noted noted;
    noted.status = OVPlatformGetRefusal(sent, OVPLATFORM_SENT_CHARS);
    noted.sent = Narrow(sent);
    return noted;
}

// Gives back the export's result and drops the reply text. That result is 1 even for text the
// engine refuses, so callers look at LastReply for the engine's verdict.
int CommandString(const char* text)
{
    OVWCHAR reply[OVSCANNER_REPLY_CHARS] = {0};
    return OVScannerSetCommandString(U16(text).c_str(), reply);
}

class EngineAnswerAtOpen : public ScannerFixture {};

// Runs one open for each engine condition and checks the same outcome three ways: the state, the
// sentence, and the logged event's three numbers.
TEST_F(EngineAnswerAtOpen, EachOpenSaysWhetherTheEngineAnsweredIt)
{
    struct Case {
        const char* engine;
        std::function<void()> prepare;
        int state;
        uint32_t answered;
        uint32_t asked;
        const char* words;
    };
    // The counts follow the open's course. A probe that reads 1 ends it, giving 1 of 1. A probe
    // that reads 0 is followed by seven commands, giving 8 of 8. Without an answer the probe is
    // sent ten times before the seven commands, so 17 are asked.
    const Case cases[] = {
        {"initialised by an earlier open", [&] { sim->SetValue("PWRMOD", "1"); }, OVPLATFORM_ENGINE_ANSWERED, 1, 1,
         "the engine answered 1 of the open's 1 command"},
        {"fresh from the factory", [&] { sim->SetValue("PWRMOD", "0"); }, OVPLATFORM_ENGINE_ANSWERED, 8, 8,
         "the engine answered 8 of the open's 8 commands"},
        // Ten probes and PWRMOD1 unanswered; the other six commands answered.
        {"deaf to PWRMOD alone", [&] { sim->SetCommandReply("PWRMOD", std::nullopt); }, OVPLATFORM_ENGINE_ANSWERED,
         6, 17, "the engine answered 6 of the open's 17 commands"},
        {"silent", [&] { sim->SetSilent(true); }, OVPLATFORM_ENGINE_SILENT, 0, 17,
         "the engine answered none of the open's 17 commands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        // The reset comes before prepare, so that it cannot wipe out the condition this case is
        // about to set.
        sim->ResetFaults();
        c.prepare();
        // Emptying the event log here lets the count of one below speak for this open alone.
        OVPlatformClearEvents();
        Open();
        EngineAnswer answer = LastEngineAnswer();
        EXPECT_EQ(answer.state, c.state);
        EXPECT_NE(answer.text.find("COM2: (" + sim->DevicesDir() + "/COM2)"), std::string::npos) << answer.text;
        EXPECT_NE(answer.text.find(c.words), std::string::npos) << answer.text;
        std::vector<Event> logged = EventsOfKind(DrainEvents(), OVPLATFORM_EVENT_ENGINE);
        ASSERT_EQ(logged.size(), 1u) << "one event for each open";
        EXPECT_EQ(logged[0].arg[0], static_cast<uint32_t>(c.state));
        EXPECT_EQ(logged[0].arg[1], c.answered);
        EXPECT_EQ(logged[0].arg[2], c.asked);
        EXPECT_EQ(Narrow(logged[0].text.c_str()), answer.text);
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(LastEngineAnswer().state, c.state) << "still there after close";
    }
}

// Covers the advice in the silent engine's text, the optional and the short output buffer, and an
// open that fails at its port.
TEST_F(EngineAnswerAtOpen, ASilentEngineSaysWhatToCheckAndAFailedOpenAsksNothing)
{
    sim->SetSilent(true);
    Open();
    EngineAnswer silent = LastEngineAnswer();
    ASSERT_EQ(silent.state, OVPLATFORM_ENGINE_SILENT);
    for (const char* words : {"nothing sent to the engine will be answered", "powered", "9600 baud 8N1"})
        EXPECT_NE(silent.text.find(words), std::string::npos) << words << " in " << silent.text;
    EXPECT_EQ(OVPlatformGetEngineAnswer(nullptr, 0), OVPLATFORM_ENGINE_SILENT) << "the text is optional";
    OVWCHAR cut[8];
    // Eight units hold seven characters and the terminator, hence the comparison with the first
    // seven.
    OVPlatformGetEngineAnswer(cut, 8);
    EXPECT_EQ(Narrow(cut), silent.text.substr(0, 7)) << "cut and terminated";

    // An open that fails before it reaches the engine asks it nothing.
    std::string com2 = sim->DevicesDir() + "/COM2";
    // The link's target is read before the link is removed, because the last step needs it to put
    // COM2 back.
    std::string target = std::filesystem::read_symlink(com2);
    std::filesystem::remove(com2);
    EXPECT_EQ(OVScannerOpen(0), -1);
    // The failed open replaces the silent state of the open before it, rather than leaving that
    // answer to be read again.
    EngineAnswer failed = LastEngineAnswer();
    EXPECT_EQ(failed.state, OVPLATFORM_ENGINE_NOT_ASKED);
    EXPECT_EQ(failed.text, "");
    std::filesystem::create_symlink(target, com2);
}

// ------------------------------------------------------------------ each thread's replies

class ReplyStatus : public OpenScannerFixture {
protected:
    // The option is set before the base SetUp so that it is in place when the simulator starts.
    // The clear comes last because the open sends commands of its own on this thread, and their
    // status would otherwise still be there.
    void SetUp() override
    {
        simOptions.strictValues = true;  // NAK for a value out of range, ENQ for an unknown command
        OpenScannerFixture::SetUp();
        OVPlatformClearReplyStatus();
    }
};

TEST_F(ReplyStatus, EachTransactionLeavesItsStatusAndWhatItSent)
{
    struct Case {
        const char* call;
        std::function<int()> run;
        Noted last;
    };
    int value = -1;
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = {0};
    // The order matters: the NAK for C39ENA7 comes first and an ENQ follows it, so the check after
    // the loop shows that a later refusal does not replace the first one.
    const Case cases[] = {
        {"command text refused", [] { return CommandString("C39ENA7"); }, {OVPLATFORM_REPLY_NAK, "C39ENA7"}},
        {"command text unknown", [] { return CommandString("XYZABC1"); }, {OVPLATFORM_REPLY_ENQ, "XYZABC1"}},
        {"command text taken", [] { return CommandString("C39ENA?"); }, {OVPLATFORM_REPLY_ACK, "C39ENA?"}},
        {"a set", [] { return OVScannerSetSymboleEnable(12, 0); }, {OVPLATFORM_REPLY_ACK, "C39ENA0"}},
        {"a query", [&] { return OVScannerGetSymboleEnable(12, &value); }, {OVPLATFORM_REPLY_ACK, "C39ENA?"}},
        {"the version", [&] { return OVScannerGetVersion(version); }, {OVPLATFORM_REPLY_ACK, "REVINF"}},
        {"a number", [] { return OVScannerSetTimeOut(2500); }, {OVPLATFORM_REPLY_ACK, "AOSMPT2500"}},
        {"the command alone", [] { return OVScannerSetDefault(); }, {OVPLATFORM_REPLY_ACK, "DEFALT"}},
        {"a trigger frame, which gets no reply", [] { return OVScannerSetCommand(18); },
         {OVPLATFORM_REPLY_NONE, "U"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(), 1) << "the export's result stays what it was";
        EXPECT_EQ(LastReply(), c.last);
    }
    // The first refusal since the clear, whatever came after it.
    EXPECT_EQ(FirstRefusal(), (Noted{OVPLATFORM_REPLY_NAK, "C39ENA7"}));
    // One clear empties both records, the last reply and the first refusal.
    OVPlatformClearReplyStatus();
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_NONE, ""}));
    EXPECT_EQ(FirstRefusal(), (Noted{OVPLATFORM_REPLY_NONE, ""}));
    // An export that sends nothing leaves the status alone.
    CommandString("C39ENA?");
    EXPECT_EQ(OVScannerSetSymboleEnable(3, 1), 1) << "no such symbology: nothing sent";
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_ACK, "C39ENA?"}));
    OVWCHAR cut[4];
    EXPECT_EQ(OVPlatformGetReplyStatus(cut, 4), OVPLATFORM_REPLY_ACK);
    EXPECT_EQ(Narrow(cut), "C39") << "cut and terminated";
    EXPECT_EQ(OVPlatformGetReplyStatus(nullptr, 0), OVPLATFORM_REPLY_ACK);
}

// The minimum of 999 is refused in the middle of the call and the maximum of 48 is sent after it.
// The last reply is therefore an ACK, and only the refusal record still names C39MIN999.
TEST_F(ReplyStatus, ASetupCallNamesTheSettingItRefusedThoughItGoesOn)
{
    // Starting from 80 makes the later 48 a visible change, which proves that the command after
    // the refused one took effect.
    ASSERT_EQ(sim->Value("C39MAX"), "80");
    EXPECT_EQ(OVScannerSetSetupCode39(0, 0, 1, 2, 999, 48), 1);
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_ACK, "C39MAX48"})) << "the chain went on";
    EXPECT_EQ(FirstRefusal(), (Noted{OVPLATFORM_REPLY_NAK, "C39MIN999"}));
    EXPECT_EQ(sim->Value("C39MAX"), "48");
    EXPECT_EQ(sim->Value("C39MIN"), "4") << "the refused value changed nothing";
}

TEST_F(ReplyStatus, NoReplyInTimeIsNoneWhileTheSetterStillReturnsOne)
{
    // Plants a refusal first, so that the check after the time-out can tell whether silence
    // overwrote it.
    CommandString("C39ENA7");
    sim->SetSilent(true);
    EXPECT_EQ(OVScannerSetMultiScan(1), 1);
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_NONE, "SHOTGN1"}));
    EXPECT_EQ(FirstRefusal(), (Noted{OVPLATFORM_REPLY_NAK, "C39ENA7"})) << "a time-out is no refusal";
    // Late rather than missing: the reply comes after the set gave up.
    sim->SetSilent(false);
    // With 3500 ms against a wait of 3000 ms, the reply arrives about half a second after the set
    // has returned.
    sim->SetReplyDelayMs(kLateReplyMs);
    EXPECT_EQ(OVScannerSetMultiScan(0), 1);
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_NONE, "SHOTGN0"}));
}

TEST_F(ReplyStatus, EachThreadReadsItsOwn)
{
    // The promises fix the order: the other thread is refused, this thread reads and then sends
    // its own command, and only then does the other thread read its status again.
    std::promise<void> refused, accepted;
    std::promise<Noted> seen;
    std::thread other([&] {
        CommandString("C39ENA7");
        refused.set_value();
        accepted.get_future().wait();  // the main thread's transaction came after this one
        seen.set_value(LastReply());
    });
    refused.get_future().wait();
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_NONE, ""})) << "the other thread's NAK is not this thread's";
    CommandString("C39ENA1");
    accepted.set_value();
    EXPECT_EQ(seen.get_future().get(), (Noted{OVPLATFORM_REPLY_NAK, "C39ENA7"}));
    other.join();
    EXPECT_EQ(LastReply(), (Noted{OVPLATFORM_REPLY_ACK, "C39ENA1"}));
    // This thread's refusal record stays empty too, although the other thread was refused during
    // the test.
    EXPECT_EQ(FirstRefusal(), (Noted{OVPLATFORM_REPLY_NONE, ""}));
}

}  // namespace
