// The simulated engine as the library meets it: through the slave side of its
// pseudo-terminal, opened the way the library opens COM2:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "SimEngine.h"
#include "TempDir.h"

using Clock = std::chrono::steady_clock;
using ovsim::Printable;

namespace {

const uint8_t ACK = ovsupport::kAck;
const uint8_t NAK = ovsupport::kNak;
const uint8_t ENQ = ovsupport::kEnq;
const uint8_t ETX = ovsupport::kEtx;

std::vector<uint8_t> Bytes(const std::string& text)
{
    // A text literal turned into a std::string stops at its first zero byte, so such a byte cannot
    // be passed this way.
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Menu(const std::string& text)
{
    // The whole text goes in as the command with an empty value, so queries, sets and free text
    // share one path. "SHOTGN?" becomes SYN M CR, the text, then '.' CR LF.
    return ovsim::SettingFrame(text, "");
}

// Any of these three ends the text of a reply, which is how ReadReply finds its end without
// knowing the length.
bool IsStatus(uint8_t b)
{
    return b == ACK || b == NAK || b == ENQ;
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The library's end of the line: the slave, raw and non-blocking.
class LibraryPort {
public:
    explicit LibraryPort(const std::string& path)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        // O_NONBLOCK lets the poll calls below decide how long to wait, so that a silent engine
        // cannot hang a read.
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct termios settings;
        if (m_fd >= 0 && tcgetattr(m_fd, &settings) == 0) {
            // Without raw mode the terminal layer would echo input, turn CR into LF and take the
            // byte 0x03, which ends a barcode, for the interrupt key.
            cfmakeraw(&settings);
            tcsetattr(m_fd, TCSANOW, &settings);
        }
    }
    ~LibraryPort() { Close(); }

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        // Forgetting the descriptor makes a second Close, such as the destructor's, do nothing
        // instead of closing a number that may be in use again.
        m_fd = -1;
    }

    void Write(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        // A full line may take only part of the bytes, so the loop goes on from done. EAGAIN waits
        // up to 100 ms for room, EINTR simply tries again, and anything else, a write of 0
        // included, fails the test and gives up.
        while (done < bytes.size()) {
            ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                struct pollfd p = {m_fd, POLLOUT, 0};
                poll(&p, 1, 100);
            } else if (!(n < 0 && errno == EINTR)) {
                ADD_FAILURE() << "write to the line failed";
                return;
            }
        }
    }

    // Reads until done(everything so far) holds, the line hangs up or the time is up.
    std::vector<uint8_t> ReadUntil(const std::function<bool(const std::vector<uint8_t>&)>& done, int timeoutMs)
    {
        // Returns whatever arrived, even when the time ran out; a timeout is no failure here, and
        // the caller's comparison shows what is lacking. The condition is first asked with nothing
        // read, so it has to cope with an empty vector.
        std::vector<uint8_t> got;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(got)) {
            // The time left is worked out anew each round, so bytes trickling in cannot stretch
            // the deadline. Less than a whole millisecond rounds down to 0 and ends the wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            struct pollfd p = {m_fd, POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left));
            // A poll that timed out or was interrupted goes back to the deadline check, which
            // decides whether to go on.
            if (n <= 0)
                continue;
            uint8_t buffer[4096];
            // One read may bring more than the condition needs. Those bytes are returned too, not
            // kept for the next call.
            ssize_t count = read(m_fd, buffer, sizeof buffer);
            if (count > 0)
                got.insert(got.end(), buffer, buffer + count);
            else if (!(count < 0 && (errno == EAGAIN || errno == EINTR)))
                break;  // hung up
        }
        return got;
    }

    std::vector<uint8_t> ReadFor(int ms)
    {
        // The condition never holds, so this lasts the full time unless the line hangs up. An
        // empty result means the engine stayed silent that long.
        return ReadUntil([](const std::vector<uint8_t>&) { return false; }, ms);
    }

    std::vector<uint8_t> ReadCount(size_t count, int timeoutMs = 2000)
    {
        return ReadUntil([count](const std::vector<uint8_t>& got) { return got.size() >= count; }, timeoutMs);
    }

    // A reply: up to its status byte, and the '.' after it when one is expected.
    std::vector<uint8_t> ReadReply(bool dot, int timeoutMs = 2000)
    {
        // With a dot expected, one byte must follow the status byte; stopping at the status could
        // leave the '.' to head the next reply. "SHOTGN0" ACK is complete at 8 bytes without the
        // dot and at 9 with it.
        return ReadUntil(
            [dot](const std::vector<uint8_t>& got) {
                for (size_t i = 0; i < got.size(); ++i)
                    if (IsStatus(got[i]))
                        return !dot || i + 1 < got.size();
                return false;
            },
            timeoutMs);
    }

    // Everything up to and including the n-th ETX.
    std::vector<uint8_t> ReadBarcodes(int n, int timeoutMs = 2000)
    {
        // This counts ETX bytes, so it suits only a suffix that ends in ETX; with another suffix
        // it would run into its timeout.
        return ReadUntil(
            [n](const std::vector<uint8_t>& got) {
                int seen = 0;
                for (uint8_t b : got)
                    seen += b == ETX;
                return seen >= n;
            },
            timeoutMs);
    }

private:
    int m_fd = -1;  // the slave side; -1 when closed
};

class Engine : public ::testing::Test {
protected:
    // Starts the engine with the options as they stand and opens the line.
    void Begin()
    {
        // Tests call Begin again inside loops. The old port closes before its engine goes, and the
        // old engine is gone before the next one starts. A failed ASSERT leaves only Begin, not
        // the test that called it.
        port.reset();
        sim.reset();
        sim = std::make_unique<ovsim::Simulator>(options);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        port = std::make_unique<LibraryPort>(sim->DevicesDir() + "/COM2");
        ASSERT_TRUE(port->IsOpen());
    }

    void TearDown() override
    {
        // Same order as in Begin: the library's side closes while the engine still exists.
        port.reset();
        sim.reset();
    }

    // Sends one menu frame and returns the reply, printable.
    std::string Ask(const std::string& text)
    {
        // The wait follows options.trailingDot, so that option must not be changed between Begin
        // and the questions asked.
        port->Write(Menu(text));
        return Printable(port->ReadReply(options.trailingDot));
    }

    // Scans once and returns what the engine sent, printable.
    std::string Scan(size_t expectedBytes)
    {
        // The read ends once expectedBytes are there. Too small a count can leave the rest for the
        // next read, and too large a one costs the full 2 s. "b]A0FIRST" with its ETX is 1 + 3 + 5
        // + 1 = 10.
        sim->Trigger();
        return Printable(port->ReadCount(expectedBytes));
    }

    // Calls the installed board driver as the library's DeviceIoControl would.
    bool Board(uint32_t code, uint32_t value)
    {
        // The value goes in as 4 bytes with no output buffer, and a result of 1 counts as success.
        OVPlatformBoardDriver driver = sim->BoardDriver();
        return driver.pfnControl(driver.pContext, code, &value, 4, nullptr, 0) == 1;
    }

    bool BoardPin(uint32_t pin, uint32_t level)
    {
        OVPlatformBoardDriver driver = sim->BoardDriver();
        // The pin form uses the same code 1 as Board(1, value), but with an 8-byte record of pin
        // and level instead of a 4-byte value.
        uint32_t record[2] = {pin, level};
        return driver.pfnControl(driver.pContext, 1, record, 8, nullptr, 0) == 1;
    }

    // Begin builds the engine from these, so a test sets them first; a later change has no effect
    // on the engine until the next Begin.
    ovsim::SimOptions options;
    std::unique_ptr<ovsim::Simulator> sim;
    std::unique_ptr<LibraryPort> port;
};

// ---------------------------------------------------------------- menu frames

TEST_F(Engine, AnswersMenuFramesAsTheLibraryExpects)
{
    struct Exchange {
        const char* send;
        const char* reply;
    };
    struct Script {
        const char* what;
        std::vector<Exchange> steps;
    };
    // Replies are written as Printable shows them, control bytes as names in angle brackets. The
    // steps of one script build on each other: a set is usually followed by the query that proves
    // it was stored, or that a refusal changed nothing.
    const std::vector<Script> scripts = {
        {"a query answers the command and its factory value",
         {{"SHOTGN?", "SHOTGN0<ACK>."},
          {"SHWNRD?", "SHWNRD0<ACK>."},
          {"AOSMPT?", "AOSMPT3000<ACK>."},
          {"C39ENA?", "C39ENA1<ACK>."},
          {"UPEEN0?", "UPEEN01<ACK>."},
          {"PWRMOD?", "PWRMOD0<ACK>."},
          {"PWRLPT?", "PWRLPT0<ACK>."},
          {"I25MIN?", "I25MIN4<ACK>."},
          {"PREBK2?", "PREBK2<ACK>."}}},
        {"a set is echoed and stored",
         {{"SHOTGN1", "SHOTGN1<ACK>."},
          {"SHOTGN?", "SHOTGN1<ACK>."},
          {"AOSMPT9950", "AOSMPT9950<ACK>."},
          {"AOSMPT?", "AOSMPT9950<ACK>."}}},
        {"values are stored as sent, unchecked", {{"SHOTGN-5x", "SHOTGN-5x<ACK>."}, {"SHOTGN?", "SHOTGN-5x<ACK>."}}},
        {"a setting named alone is echoed and keeps its value",
         {{"SHOTGN1", "SHOTGN1<ACK>."}, {"SHOTGN", "SHOTGN<ACK>."}, {"SHOTGN?", "SHOTGN1<ACK>."}}},
        {"the two numbers of C11CK2 share one setting", {{"C11CK21", "C11CK21<ACK>."}, {"C11CK2?", "C11CK21<ACK>."}}},
        {"REVINF answers the version text",
         {{"REVINF", "Simulated linear engine 1.0<ACK>."}, {"REVINF?", "Simulated linear engine 1.0<ACK>."}}},
        {"ALLENA switches every symbology and nothing else",
         {{"ALLENA0", "ALLENA0<ACK>."},
          {"C39ENA?", "C39ENA0<ACK>."},
          {"UPEEN0?", "UPEEN00<ACK>."},
          {"RSEENA?", "RSEENA0<ACK>."},
          {"PWRMOD?", "PWRMOD0<ACK>."},
          {"ALLENA1", "ALLENA1<ACK>."},
          {"128ENA?", "128ENA1<ACK>."}}},
        {"DEFALT restores every factory value",
         {{"SHOTGN1", "SHOTGN1<ACK>."},
          {"PWRMOD1", "PWRMOD1<ACK>."},
          {"PREBK2995C80", "PREBK2995C80<ACK>."},
          {"DEFALT", "DEFALT<ACK>."},
          {"SHOTGN?", "SHOTGN0<ACK>."},
          {"PWRMOD?", "PWRMOD0<ACK>."},
          {"PREBK2?", "PREBK2<ACK>."}}},
        {"PRECA2 and SUFCA2 clear the prefix and the suffix",
         {{"PREBK2995C80", "PREBK2995C80<ACK>."},
          {"SUFBK29903", "SUFBK29903<ACK>."},
          {"PRECA2", "PRECA2<ACK>."},
          {"PREBK2?", "PREBK2<ACK>."},
          {"SUFBK2?", "SUFBK29903<ACK>."},
          {"SUFCA2", "SUFCA2<ACK>."},
          {"SUFBK2?", "SUFBK2<ACK>."}}},
        {"unknown commands and free text are refused with their echo",
         {{"XYZABC1", "XYZABC1<NAK>."},
          {"hello world", "hello world<NAK>."},
          {"", "<NAK>."},
          {"shotgn1", "shotgn1<NAK>."},
          {"0", "0<NAK>."},
          {"SHOTG", "SHOTG<NAK>."}}},
        {"a prefix or suffix the engine cannot read is refused and changes nothing",
         {{"PREBK2995C80", "PREBK2995C80<ACK>."},
          {"PREBK2123", "PREBK2123<NAK>."},
          {"PREBK2995", "PREBK2995<NAK>."},
          {"PREBK299ZZ", "PREBK299ZZ<NAK>."},
          {"SUFBK20103", "SUFBK20103<NAK>."},
          {"PREBK2?", "PREBK2995C80<ACK>."},
          {"SUFBK2?", "SUFBK2<ACK>."}}},
        {"an action takes no value", {{"DEFALT1", "DEFALT1<NAK>."}, {"PRECA2x", "PRECA2x<NAK>."}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        // A fresh engine for each script keeps the values one script stored from showing up in the
        // next.
        Begin();
        for (const Exchange& step : script.steps)
            EXPECT_EQ(Ask(step.send), step.reply) << "sent " << step.send;
    }
}

TEST_F(Engine, ValueAndSetValueShareTheStoreWithTheLine)
{
    Begin();
    EXPECT_EQ(Ask("SHOTGN1"), "SHOTGN1<ACK>.");
    EXPECT_EQ(sim->Value("SHOTGN"), "1");
    EXPECT_TRUE(sim->SetValue("AOSMPT", "1500"));
    EXPECT_EQ(Ask("AOSMPT?"), "AOSMPT1500<ACK>.");
    // An empty answer alone does not mark an unknown name, as PREBK2 has an empty factory value
    // too. The result of SetValue does tell them apart.
    EXPECT_EQ(sim->Value("NOSUCH"), "");
    EXPECT_FALSE(sim->SetValue("NOSUCH", "1"));
    EXPECT_FALSE(sim->SetValue("PREBK2", "5C80")) << "not for all symbologies";
    sim->SetVersionText("Engine 2.5 build 7");
    EXPECT_EQ(Ask("REVINF"), "Engine 2.5 build 7<ACK>.");
}

TEST_F(Engine, TrailingDotFollowsTheStatusByteOnlyWhenAsked)
{
    for (bool dot : {true, false}) {
        SCOPED_TRACE(dot ? "with dot" : "without dot");
        options.trailingDot = dot;
        Begin();
        port->Write(Menu("SHOTGN?"));
        std::vector<uint8_t> reply = port->ReadReply(dot);
        // Reading on for 50 ms is what makes the case without a dot meaningful: ReadReply stops at
        // the status byte there, and a dot sent after it would otherwise go unnoticed.
        std::vector<uint8_t> rest = port->ReadFor(50);
        reply.insert(reply.end(), rest.begin(), rest.end());
        EXPECT_EQ(Printable(reply), dot ? "SHOTGN0<ACK>." : "SHOTGN0<ACK>");
    }
}

TEST_F(Engine, InitialisedStartLooksLikeAnEarlierOpen)
{
    options.initialised = true;
    Begin();
    EXPECT_EQ(Ask("PWRMOD?"), "PWRMOD1<ACK>.");
    EXPECT_EQ(sim->Value("PWRLPT"), "3");
    EXPECT_EQ(sim->Value("SHWNRD"), "0");
    EXPECT_EQ(sim->Value("PREBK2"), "995C805C81");
    ASSERT_TRUE(sim->QueueBarcode(22, "1234"));
    // The preset prefix and suffix frame the data: the letter, the three characters ]I0, four
    // digits and ETX make 9 bytes.
    EXPECT_EQ(Scan(9), "e]I01234<ETX>");
}

// ---------------------------------------------------------------- barcode frames

TEST_F(Engine, BarcodesTakeTheFrameShapeOfTheInitialisation)
{
    Begin();
    ASSERT_TRUE(sim->QueueBarcode(12, "ABC123"));
    EXPECT_EQ(Scan(6), "ABC123") << "before the configuration: the data alone";
    // Scan stops at 6 bytes, so only this further wait shows that no suffix follows the data.
    EXPECT_TRUE(port->ReadFor(30).empty());

    // The frame shape is set up in steps, clearing the prefix and then the suffix before each is
    // set; from here on barcodes carry both.
    EXPECT_EQ(Ask("PRECA2"), "PRECA2<ACK>.");
    EXPECT_EQ(Ask("PREBK2995C805C81"), "PREBK2995C805C81<ACK>.");
    EXPECT_EQ(Ask("SUFCA2"), "SUFCA2<ACK>.");
    EXPECT_EQ(Ask("SUFBK29903"), "SUFBK29903<ACK>.");
    ASSERT_TRUE(sim->QueueBarcode(44, "0123"));
    EXPECT_EQ(Scan(9), "E]E00123<ETX>");

    EXPECT_EQ(Ask("DEFALT"), "DEFALT<ACK>.");
    ASSERT_TRUE(sim->QueueBarcode(12, "RAW"));
    EXPECT_EQ(Scan(3), "RAW") << "factory defaults drop the frame shape again";
}

TEST_F(Engine, PrefixAndSuffixTemplatesFillInEachBarcode)
{
    struct Case {
        const char* prefix;
        const char* suffix;
        const char* sent;
    };
    // After the leading 99 the templates are hex pairs, each sent as a byte. 5C80 puts in the
    // barcode's letter and 5C81 its identifier, so 995C805C81 gives "b]A0". 5C before anything
    // else, or at the end, is a plain backslash: 995C41 gives "\A". Lower-case hex works too, and
    // 99 alone adds nothing.
    const Case cases[] = {
        {"995C805C81", "9903", "b]A0X<ETX>"},
        {"99", "99", "X"},
        {"99414243", "990D0A", "ABCX<CR><LF>"},
        {"995C41", "995C", "\\AX\\"},
        {"995c80", "995C815C80", "bX]A0b"},
    };
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + std::string(" / ") + c.suffix);
        EXPECT_EQ(Ask(std::string("PREBK2") + c.prefix), "PREBK2" + std::string(c.prefix) + "<ACK>.");
        EXPECT_EQ(Ask(std::string("SUFBK2") + c.suffix), "SUFBK2" + std::string(c.suffix) + "<ACK>.");
        sim->QueueRawBarcode('b', "]A0", "X");
        sim->Trigger();
        // The length differs by case, so the wait is for the exact text. If it never comes, the
        // wait ends after 1 s and the comparison below shows what did arrive.
        std::vector<uint8_t> sent = port->ReadUntil(
            [&](const std::vector<uint8_t>& got) { return Printable(got) == c.sent; }, 1000);
        // Bytes sent after a correct barcode would slip past the wait above; this short extra read
        // catches them.
        std::vector<uint8_t> more = port->ReadFor(20);
        sent.insert(sent.end(), more.begin(), more.end());
        EXPECT_EQ(Printable(sent), c.sent);
    }
}

TEST_F(Engine, QueueBarcodeTakesCodesFromTheSymbologyTable)
{
    options.initialised = true;
    Begin();
    struct Case {
        int symbologyId;
        const char* sent;
    };
    const Case cases[] = {
        {12, "b]A0D<ETX>"}, {44, "E]E0D<ETX>"}, {45, "E]X0D<ETX>"}, {128, "f]S0D<ETX>"}, {77, "}]e0D<ETX>"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sim->QueueBarcode(c.symbologyId, "D"));
        // Each barcode is 6 bytes: a letter, a three-character identifier, the one data byte and
        // ETX. Only the id was given, so the letter and identifier come from the table.
        EXPECT_EQ(Scan(6), c.sent) << c.symbologyId;
    }
    EXPECT_FALSE(sim->QueueBarcode(999, "D"));
    EXPECT_FALSE(sim->QueueBarcode(0, "D"));
    // The five good barcodes have been scanned, so a count of 0 shows that the refused ids queued
    // nothing.
    EXPECT_EQ(sim->QueuedBarcodes(), 0u);
}

// ---------------------------------------------------------------- scanning

TEST_F(Engine, EachScanSendsOneBarcodeAndNoReadsOnlyWhenEnabled)
{
    options.initialised = true;
    Begin();
    ASSERT_TRUE(sim->QueueBarcode(12, "FIRST"));
    ASSERT_TRUE(sim->QueueBarcode(12, "SECOND"));
    EXPECT_EQ(sim->QueuedBarcodes(), 2u);
    EXPECT_EQ(Scan(10), "b]A0FIRST<ETX>");
    EXPECT_EQ(sim->QueuedBarcodes(), 1u);
    EXPECT_EQ(Scan(11), "b]A0SECOND<ETX>");

    // A scan with an empty queue sends nothing while SHWNRD is 0, and it is not counted as a
    // no-read either.
    sim->Trigger();
    EXPECT_TRUE(port->ReadFor(100).empty()) << "nothing queued and SHWNRD 0: silence";
    EXPECT_EQ(sim->NoReadsSent(), 0);

    EXPECT_EQ(Ask("SHWNRD1"), "SHWNRD1<ACK>.");
    // A no-read is framed like a barcode: the byte 0x9C in place of the letter, ]A0, the text NR
    // and the suffix, 7 bytes in all.
    EXPECT_EQ(Scan(7), "<0x9C>]A0NR<ETX>");
    EXPECT_EQ(Ask("SUFBK2990D"), "SUFBK2990D<ACK>.");
    EXPECT_EQ(Scan(7), "<0x9C>]A0NR<CR>") << "the no-read takes the configured suffix";
    EXPECT_EQ(sim->BarcodesSent(), 2);
    // Only the two scans after SHWNRD1 count; the silent one before them added nothing.
    EXPECT_EQ(sim->NoReadsSent(), 2);
}

TEST_F(Engine, SerialTriggerFramesScanAndGetNoReply)
{
    options.initialised = true;
    Begin();
    ASSERT_TRUE(sim->QueueBarcode(9, "128"));
    port->Write(ovsim::TriggerFrame(true));
    EXPECT_EQ(Printable(port->ReadBarcodes(1)), "j]C0128<ETX>");
    port->Write(ovsim::TriggerFrame(false));
    // The wait also shows that the trigger-on frame before it got no reply after its barcode.
    EXPECT_TRUE(port->ReadFor(100).empty()) << "trigger-off: no reply, no scan";

    sim->SetValue("SHWNRD", "1");
    port->Write(ovsim::TriggerFrame(true));
    EXPECT_EQ(Printable(port->ReadBarcodes(1)), "<0x9C>]A0NR<ETX>");
    EXPECT_TRUE(port->ReadFor(50).empty());
    // The frames are on, off, on, so index 1 is the trigger-off: it was received and recorded
    // although nothing visible came of it.
    ASSERT_TRUE(sim->WaitForFrames(3, 1000));
    EXPECT_EQ(sim->ReceivedFrames()[1], ovsim::TriggerFrame(false));
}

TEST_F(Engine, TheTriggerLineScansOnlyWhenAssertedAfterAReleaseWithPower)
{
    options.initialised = true;
    options.installBoard = false;  // the driver is called directly here
    Begin();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(sim->QueueBarcode(12, std::to_string(i)));

    // Code 7 with 6 brings the trigger line to level 0, which is asserted, and 7 with 7 releases
    // it to level 1. Code 2 with 1 switches the power on. A scan takes a change from released to
    // asserted while powered.
    ASSERT_TRUE(Board(7, 6));
    EXPECT_TRUE(port->ReadFor(50).empty()) << "asserted without power";
    // The line is still asserted from the attempt without power, so it must be released before an
    // assertion can count as a change.
    ASSERT_TRUE(Board(7, 7));
    ASSERT_TRUE(Board(2, 1));
    EXPECT_EQ(sim->TriggerLevel(), 1);
    ASSERT_TRUE(Board(7, 6));
    EXPECT_EQ(Printable(port->ReadBarcodes(1)), "b]A00<ETX>");
    EXPECT_EQ(sim->TriggerLevel(), 0);
    // Two different codes ask for the same assertion here. Both act on one line that is already at
    // level 0, so neither makes a change and neither scans.
    ASSERT_TRUE(Board(7, 6));
    ASSERT_TRUE(Board(1, 2));
    EXPECT_TRUE(port->ReadFor(50).empty()) << "asserted again without a release";

    ASSERT_TRUE(Board(1, 0));
    ASSERT_TRUE(Board(1, 2));
    EXPECT_EQ(Printable(port->ReadBarcodes(1)), "b]A01<ETX>") << "fallback code release and assert";
    ASSERT_TRUE(BoardPin(ovsim::BoardLines::kTriggerPin, 1));
    ASSERT_TRUE(BoardPin(ovsim::BoardLines::kTriggerPin, 0));
    EXPECT_EQ(Printable(port->ReadBarcodes(1)), "b]A02<ETX>") << "pin form release and assert";
    // Of the four barcodes, 0, 1 and 2 went out, one for each way of driving the line; the
    // attempts that had to stay silent used up none.
    EXPECT_EQ(sim->QueuedBarcodes(), 1u);
}

TEST_F(Engine, SettingsSurviveAPowerCycle)
{
    options.installBoard = false;
    Begin();
    ASSERT_TRUE(Board(2, 1));
    EXPECT_EQ(Ask("SHOTGN1"), "SHOTGN1<ACK>.");
    EXPECT_EQ(Ask("PREBK2995C80"), "PREBK2995C80<ACK>.");
    EXPECT_EQ(Ask("PWRMOD1"), "PWRMOD1<ACK>.");
    // Power goes off by the plain code and comes back by the pin form, so both must act on the
    // same power line.
    ASSERT_TRUE(Board(2, 0));
    EXPECT_FALSE(sim->PoweredOn());
    ASSERT_TRUE(BoardPin(ovsim::BoardLines::kPowerPin, 1));
    EXPECT_TRUE(sim->PoweredOn());
    // The count is of switch-ons: the one at the start of the test and the one just made.
    EXPECT_EQ(sim->PowerCycles(), 2);
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN1<ACK>.");
    EXPECT_EQ(Ask("PWRMOD?"), "PWRMOD1<ACK>.");
    sim->QueueRawBarcode('b', "]A0", "Z");
    // The stored prefix 995C80 is still in force: it adds the letter only, and no suffix was set,
    // hence two bytes.
    EXPECT_EQ(Scan(2), "bZ");
}

// ---------------------------------------------------------------- the line

TEST_F(Engine, FindsTheNextFrameAfterGarbage)
{
    Begin();
    // Three kinds of rubbish come before the query: plain text, a frame start with an unknown
    // letter, and a menu frame cut short by the next SYN. The engine has to drop the unfinished
    // frame and start afresh at the new SYN.
    std::vector<uint8_t> stream = Bytes("noise\x16Q\r\x16M\rSHO");
    std::vector<uint8_t> query = Menu("SHOTGN?");
    stream.insert(stream.end(), query.begin(), query.end());
    port->Write(stream);
    EXPECT_EQ(Printable(port->ReadReply(true)), "SHOTGN0<ACK>.");
    EXPECT_TRUE(port->ReadFor(50).empty()) << "one reply only";
    // The count is 5 for "noise", 3 for SYN Q CR and 6 for SYN M CR SHO, 14 in all.
    EXPECT_EQ(sim->DiscardedBytes(), 14u);
    ASSERT_TRUE(sim->WaitForFrames(1, 100));
    EXPECT_EQ(sim->ReceivedFrames(), std::vector<std::vector<uint8_t>>{query});

    // Two frames in one write: both are answered, in order.
    std::vector<uint8_t> two = Menu("SHOTGN1");
    std::vector<uint8_t> second = Menu("REVINF");
    two.insert(two.end(), second.begin(), second.end());
    port->Write(two);
    // ReadReply would stop at the first status byte, so this waits for two and the final dot. The
    // count is tested first, which keeps back() from being called on an empty vector.
    std::vector<uint8_t> replies = port->ReadUntil(
        [](const std::vector<uint8_t>& got) { return std::count_if(got.begin(), got.end(), IsStatus) == 2 &&
                                                     got.back() == '.'; },
        2000);
    EXPECT_EQ(Printable(replies), "SHOTGN1<ACK>.Simulated linear engine 1.0<ACK>.");
}

TEST_F(Engine, RecordsEveryFrameAndBothDirectionsOfTheLine)
{
    Begin();
    // Taken before any traffic, this is the lower bound for the first time stamp in the log.
    uint64_t before = ovsim::MonotonicMicros();
    auto start = Clock::now();
    std::thread library([&] {
        // The pause lets the main thread reach WaitForFrames before any frame exists, so that the
        // blocking itself is tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port->Write(Menu("SHOTGN?"));
        port->Write(ovsim::TriggerFrame(true));
        port->Write(Bytes("garbage"));
        port->Write(Menu("PWRMOD1"));
    });
    // Three frames, not four: the stray text between them is logged as line traffic but is not a
    // frame. The trigger frame counts, though it gets no reply.
    EXPECT_TRUE(sim->WaitForFrames(3, 3000));
    EXPECT_GE(MsSince(start), 99.0) << "blocks until the frames came";
    library.join();
    EXPECT_EQ(sim->ReceivedFrames(),
              (std::vector<std::vector<uint8_t>>{Menu("SHOTGN?"), ovsim::TriggerFrame(true), Menu("PWRMOD1")}));
    // Both replies, 18 bytes, are read first so that the engine has written and logged them before
    // the log is examined.
    port->ReadCount(Bytes("SHOTGN0\x06.PWRMOD1\x06.").size());

    std::string fromLibrary, toLibrary;
    uint64_t last = before;
    // How the bytes are divided into records is not fixed, so each direction is joined up before
    // it is compared. Times may be equal but never go back.
    for (const ovsim::LineRecord& r : sim->LineLog()) {
        EXPECT_GE(r.timeUs, last);
        last = r.timeUs;
        (r.fromLibrary ? fromLibrary : toLibrary).append(r.bytes.begin(), r.bytes.end());
    }
    EXPECT_EQ(Printable(Bytes(fromLibrary)), "<SYN>M<CR>SHOTGN?.<CR><LF><SYN>T<CR>garbage<SYN>M<CR>PWRMOD1.<CR><LF>");
    EXPECT_EQ(Printable(Bytes(toLibrary)), "SHOTGN0<ACK>.PWRMOD1<ACK>.");

    EXPECT_FALSE(sim->WaitForFrames(4, 50));
    sim->ClearLog();
    EXPECT_TRUE(sim->ReceivedFrames().empty());
    EXPECT_TRUE(sim->LineLog().empty());
    // Asking for no frames is met at once, even with an empty log and no time to wait.
    EXPECT_TRUE(sim->WaitForFrames(0, 0));
}

TEST_F(Engine, TheLibraryMayCloseAndReopenThePort)
{
    Begin();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        port->Close();
        sim->QueueRawBarcode('b', "]A0", "LOST");
        sim->Trigger();            // sent while the port is closed: the library never sees it
        sim->SendRaw(Bytes("z"));  // returns once everything before it is written too
        port = std::make_unique<LibraryPort>(sim->DevicesDir() + "/COM2");
        ASSERT_TRUE(port->IsOpen());
        // Anything of the lost barcode still held in the line would otherwise stand in front of
        // the next reply and spoil the comparison.
        tcflush(port->Fd(), TCIOFLUSH);  // as the library purges after its open
        EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN0<ACK>.");
    }
}

// ---------------------------------------------------------------- faults

TEST_F(Engine, SilentEngineReadsFramesButAnswersNone)
{
    options.initialised = true;
    Begin();
    sim->SetSilent(true);
    port->Write(Menu("SHOTGN1"));
    EXPECT_TRUE(port->ReadFor(150).empty());
    ASSERT_TRUE(sim->WaitForFrames(1, 1000));
    EXPECT_EQ(sim->Value("SHOTGN"), "1") << "the frame was still taken";
    ASSERT_TRUE(sim->QueueBarcode(12, "S"));
    EXPECT_EQ(Scan(6), "b]A0S<ETX>") << "scanning is no reply";
    sim->SetSilent(false);
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN1<ACK>.");
}

TEST_F(Engine, LateAnswersComeAfterTheDelay)
{
    Begin();
    sim->SetReplyDelayMs(300);
    auto start = Clock::now();
    // The delay is measured around the whole exchange. It must stay below the 2 s for which
    // ReadReply waits, or the answer would be missed.
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN0<ACK>.");
    double elapsed = MsSince(start);
    EXPECT_GE(elapsed, 300.0);
    EXPECT_LT(elapsed, 3000.0);
}

TEST_F(Engine, ReplyStatusMayBeNakOrEnqButRefusalsStayNak)
{
    Begin();
    struct Case {
        uint8_t status;
        const char* set;
        const char* unknown;
    };
    // The chosen status replaces the ACK of an accepted command only; an unknown command gets NAK
    // under all three settings.
    const Case cases[] = {
        {NAK, "SHOTGN1<NAK>.", "XYZABC<NAK>."},
        {ENQ, "SHOTGN1<ENQ>.", "XYZABC<NAK>."},
        {ACK, "SHOTGN1<ACK>.", "XYZABC<NAK>."},
    };
    for (const Case& c : cases) {
        sim->SetReplyStatus(c.status);
        EXPECT_EQ(Ask("SHOTGN1"), c.set);
        EXPECT_EQ(Ask("XYZABC"), c.unknown);
    }
}

TEST_F(Engine, SplitWritesSpreadEachTransmissionWithPauses)
{
    options.initialised = true;
    Begin();
    struct Case {
        int pieces;
        int pauseMs;
        std::vector<size_t> sizes;  // of the writes of the 9-byte reply "SHOTGN0" ACK '.'
    };
    // Uneven lengths put the larger pieces first: 9 bytes in 2 pieces go as 5 and 4. More pieces
    // than bytes come down to one byte each, so 50 gives 9 writes.
    const Case cases[] = {
        {3, 40, {3, 3, 3}},
        {2, 10, {5, 4}},
        {50, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {1, 100, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces);
        sim->SetSplitWrites(c.pieces, c.pauseMs);
        sim->ClearLog();
        EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN0<ACK>.");
        std::vector<size_t> sizes;
        std::vector<uint64_t> times;
        for (const ovsim::LineRecord& r : sim->LineLog()) {
            if (!r.fromLibrary) {
                sizes.push_back(r.bytes.size());
                times.push_back(r.timeUs);
            }
        }
        EXPECT_EQ(sizes, c.sizes);
        // Only the gaps between writes are held to the pause, so the case with a single piece has
        // nothing to check.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], static_cast<uint64_t>(c.pauseMs) * 1000);
    }
    sim->SetSplitWrites(3, 5);
    sim->ClearLog();
    ASSERT_TRUE(sim->QueueBarcode(12, "SPLIT"));
    EXPECT_EQ(Scan(10), "b]A0SPLIT<ETX>");
    // The log was cleared and nothing was asked since, so the 10 bytes of the barcode account for
    // all three records.
    EXPECT_EQ(sim->LineLog().size(), 3u) << "barcodes are split too";
}

TEST_F(Engine, CommandReplyOverridesOneCommandOnly)
{
    Begin();
    // The given text replaces the echo for both the query and the set. The status byte is still
    // added after it, and the command is still carried out.
    sim->SetCommandReply("SHOTGN", std::string("SHOTGN7"));
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN7<ACK>.");
    EXPECT_EQ(Ask("SHOTGN1"), "SHOTGN7<ACK>.");
    EXPECT_EQ(sim->Value("SHOTGN"), "1") << "the set still took effect";
    EXPECT_EQ(Ask("PWRMOD?"), "PWRMOD0<ACK>.");

    // No text at all means no reply, which differs from an empty text; the other commands still
    // answer.
    sim->SetCommandReply("PWRMOD", std::nullopt);
    port->Write(Menu("PWRMOD?"));
    EXPECT_TRUE(port->ReadFor(150).empty()) << "silent for PWRMOD";
    EXPECT_EQ(Ask("SHWNRD?"), "SHWNRD0<ACK>.");

    sim->SetCommandReply("hello", std::string("hi"));
    EXPECT_EQ(Ask("hello"), "hi<NAK>.") << "free text: the whole text names it";

    sim->ResetFaults();
    // Lifting the faults leaves the settings alone, so the 1 stored while the reply was overridden
    // shows now.
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN1<ACK>.");
    EXPECT_EQ(Ask("PWRMOD?"), "PWRMOD0<ACK>.");
}

TEST_F(Engine, SendRawWritesItsBytesInOneWrite)
{
    Begin();
    sim->ClearLog();
    // The bytes look like two replies, a stray ETX and rubbish, to show that SendRaw passes them
    // on as they are.
    std::vector<uint8_t> raw = Bytes("SHOTGN1\x06.REVINF\x06.\x03junk");
    sim->SendRaw(raw);
    // The log is read without waiting, which relies on SendRaw returning only after its write.
    std::vector<ovsim::LineRecord> log = sim->LineLog();
    ASSERT_EQ(log.size(), 1u) << "written before SendRaw returned";
    EXPECT_FALSE(log[0].fromLibrary);
    EXPECT_EQ(log[0].bytes, raw);
    EXPECT_EQ(port->ReadCount(raw.size()), raw);

    // Nobody reads until SendRaw returns, as it is the same thread that reads afterwards. The
    // flood must therefore fit in what the line can hold, and 3000 bytes do.
    std::vector<uint8_t> flood(3000, 'A');
    sim->SendRaw(flood);
    EXPECT_EQ(port->ReadCount(flood.size()), flood);
}

TEST_F(Engine, ResetFaultsRestoresPromptWholeAnswers)
{
    Begin();
    // Any fault that outlived the reset would fail a check below: silence or the missing reply
    // gives no text, ENQ a wrong status, the 2000 ms delay breaks the 1500 ms limit, and splitting
    // gives more than one write.
    sim->SetSilent(true);
    sim->SetReplyDelayMs(2000);
    sim->SetReplyStatus(ENQ);
    sim->SetSplitWrites(4, 50);
    sim->SetCommandReply("SHOTGN", std::nullopt);
    sim->ResetFaults();
    sim->ClearLog();
    auto start = Clock::now();
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN0<ACK>.");
    EXPECT_LT(MsSince(start), 1500.0);
    size_t writes = 0;
    for (const ovsim::LineRecord& r : sim->LineLog())
        writes += r.fromLibrary ? 0 : 1;
    EXPECT_EQ(writes, 1u) << "the reply in one piece";
}

TEST_F(Engine, HangUpMakesTheLibrarySideSeeAHangUp)
{
    Begin();
    EXPECT_EQ(Ask("SHOTGN?"), "SHOTGN0<ACK>.");
    sim->HangUp();
    // POLLHUP is reported without being asked for in events; POLLIN is there only for ordinary
    // input.
    struct pollfd p = {port->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    uint8_t byte;
    // A read after the hang-up may report the end of the data or an error, so both 0 and -1 are
    // accepted.
    EXPECT_LE(read(port->Fd(), &byte, 1), 0);
    EXPECT_EQ(write(port->Fd(), "x", 1), -1);
    EXPECT_EQ(sim->ReceivedFrames().size(), 1u) << "what was received stays";
    // These calls must return although the other end is gone, and Stop must still work after a
    // hang-up.
    sim->Trigger();  // nothing to send to any more
    sim->SendRaw(Bytes("x"));
    sim->Stop();
}

// ---------------------------------------------------------------- pacing

TEST_F(Engine, PacedOutputKeepsToTheLineSpeed)
{
    for (int baud : {9600, 115200}) {
        SCOPED_TRACE(baud);
        // The fixture keeps its options from one round to the next, so each rate starts from fresh
        // defaults.
        options = ovsim::SimOptions();
        options.initialised = true;
        options.paceAtLineSpeed = true;
        if (baud != 9600)
            options.paceBaud = baud;  // 9600 is what an unset rate gives
        options.replyDelayMs = 0;
        Begin();
        const std::string data(60, '9');
        ASSERT_TRUE(sim->QueueBarcode(12, data));
        ASSERT_TRUE(sim->QueueBarcode(12, data));
        sim->ClearLog();
        // Each barcode adds 5 bytes to its 60 of data, the letter, the three-character identifier
        // and ETX, so the two make 130.
        const size_t total = 2 * (data.size() + 5);
        // Taken before the first trigger, so no byte can have an earlier place in the schedule
        // than the one computed from here.
        const uint64_t start = ovsim::MonotonicMicros();
        sim->Trigger();
        sim->Trigger();
        EXPECT_EQ(port->ReadBarcodes(2, 5000).size(), total);
        // A byte takes 10 bits on the line, the start and stop bits included: about 1042 us at
        // 9600 baud and 87 us at 115200.
        const double byteUs = 1e6 * 10 / baud;
        // The first byte may leave at once, so 130 bytes need at least 129 byte times: about 134
        // ms at 9600 baud and 11 ms at 115200.
        EXPECT_GE(ovsim::MonotonicMicros() - start, static_cast<uint64_t>((total - 1) * byteUs));
        EXPECT_LT(ovsim::MonotonicMicros() - start, 3000000u);

        // No byte left before its place in the schedule, across both barcodes.
        size_t index = 0;
        for (const ovsim::LineRecord& r : sim->LineLog()) {
            ASSERT_FALSE(r.fromLibrary);
            // A record is checked by the place of its first byte, and index then moves on by the
            // record's length. The second barcode goes on counting from the first, so a pause
            // forgotten between them would show.
            EXPECT_GE(r.timeUs - start, static_cast<uint64_t>(index * byteUs)) << "byte " << index;
            index += r.bytes.size();
        }
        EXPECT_EQ(index, total);
    }
}

// ---------------------------------------------------------------- lifecycle

TEST(SimulatorLifecycle, StopRemovesWhatStartMadeAndMayBeCalledTwice)
{
    ovsim::Simulator sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const std::string dir = sim.DevicesDir();
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/COM2"), sim.PtyPath());
    // The second Start has to fail without disturbing the running engine, whose link is checked
    // next.
    EXPECT_FALSE(sim.Start()) << "already started";
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/COM2")) << "and still running";
    sim.Stop();
    EXPECT_FALSE(std::filesystem::exists(dir)) << "the temporary directory goes";
    // The destructor follows as well, so stopping has to be harmless when nothing is running.
    sim.Stop();
}

TEST(SimulatorLifecycle, AGivenDirectoryKeepsEverythingButTheLink)
{
    const std::string dir = ovsupport::MakeTempDir("ovsim-test");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/other") << "x";
    // The link points nowhere, as after a run that never cleaned up. Creating a link over an
    // existing name fails, so Start has to remove this one first.
    std::filesystem::create_symlink("/nonexistent/stale", dir + "/COM2");  // left by an earlier run
    {
        ovsim::SimOptions options;
        options.devicesDir = dir;
        // Stop is not called here: the end of the block destroys the engine, and that alone has to
        // take the link away.
        ovsim::Simulator sim(options);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        EXPECT_EQ(std::filesystem::read_symlink(dir + "/COM2"), sim.PtyPath());
    }
    // is_symlink looks at the link itself. exists would follow it and also say no for a dangling
    // link that had been left behind.
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/COM2"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/other"));
    ovsupport::RemoveTempDir(dir);
}

TEST(SimulatorLifecycle, StartFailsWithAReasonWhenTheDirectoryIsUnusable)
{
    ovsim::SimOptions options;
    // /proc/version is a plain file, so no directory can be made beneath it, whatever rights the
    // test runs with.
    options.devicesDir = "/proc/version/devices";
    ovsim::Simulator sim(options);
    EXPECT_FALSE(sim.Start());
    EXPECT_FALSE(sim.LastError().empty());
    // Stop has to be allowed after a Start that failed.
    sim.Stop();
}

TEST(SimulatorLifecycle, StopIsPromptWhileTheLineIsFullAndNobodyReads)
{
    ovsim::SimOptions options;
    options.installBoard = false;
    auto sim = std::make_unique<ovsim::Simulator>(options);
    ASSERT_TRUE(sim->Start()) << sim->LastError();
    // A mebibyte is far more than the line holds, and no library side is open to read it, so
    // SendRaw is stuck in this thread until Stop.
    std::thread sender([&] { sim->SendRaw(std::vector<uint8_t>(1 << 20, 'A')); });
    // Gives the sender time to fill the line, so that Stop meets a blocked write and not an idle
    // engine.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim->Trigger();
    auto start = Clock::now();
    // Stop and not reset: the sender is still inside SendRaw, so the object has to live until the
    // join below.
    sim->Stop();
    EXPECT_LT(MsSince(start), 2000.0);
    sender.join();
    // Measured from the same start, so stopping and the sender's return together have to fit in 2
    // s.
    EXPECT_LT(MsSince(start), 2000.0) << "SendRaw gives up once stopped";
}

}  // namespace
