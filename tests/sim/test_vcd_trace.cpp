// The session timeline as a Value Change Dump: what waveform viewers need of
// the header, bytes laid out at line speed, UART wires that decode to the
// same bytes, and board lines from the simulator's board log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "SimEngine.h"
#include "VcdTrace.h"

namespace {

using ovsim::BoardLineRecord;
using ovsim::LineRecord;
using ovsim::VcdTrace;

// One entry of a wire's history. timeUs is the time in force when the value line was read, so
// several entries can share a time and their order in the list decides which holds.
struct Change {
    uint64_t timeUs;
    std::string value;  // "0", "1", "x" or the bits of a vector
};

// The value changes of a dump by signal name, and its header lines.
struct Dump {
    std::vector<std::string> header;                // every line up to $enddefinitions
    // Looking up a name through operator[] adds an empty list when the dump has no such wire, so a
    // misspelt name shows up as missing changes, not as an error. This is also why the helpers
    // take a Dump that isn't const.
    std::map<std::string, std::vector<Change>> by;  // signal name -> changes, $dumpvars included
    std::vector<uint64_t> times;                    // every #time, in file order
};

// Reads the dump in two phases: declarations fill the table from identifier to name, then the
// body's value lines are filed under those names. The body carries identifiers alone, so the
// declarations must come first.
Dump Parse(const std::string& text)
{
    Dump dump;
    std::map<std::string, std::string> names;  // identifier -> name
    std::istringstream in(text);
    std::string line;
    bool body = false;
    // Values listed before the first # line are filed at time 0.
    uint64_t now = 0;
    while (std::getline(in, line)) {
        if (!body) {
            dump.header.push_back(line);
            std::istringstream words(line);
            std::string var, type, width, id, name, bit;
            if (words >> var >> type >> width >> id >> name && var == "$var") {
                // The word after the name is either a bit index or the closing $end. "$var wire 1
                // ( tx_to_engine [7] $end" gives "tx_to_engine[7]", while for power the word is
                // "$end" and the name stays as it is.
                if (words >> bit && bit[0] == '[')
                    name += bit;  // one bit of a bus: "tx_to_engine[7]"
                names[id] = name;
                EXPECT_EQ(width, "1") << name;  // single-bit wires only: every reader takes those
            }
            // Tested after the line was stored, so the end marker itself is the last header entry.
            body = line == "$enddefinitions $end";
            continue;
        }
        // Skips only the keyword lines such as $dumpvars and its $end. The values between them are
        // read like all others, which gives each list its initial "x".
        if (line.empty() || line[0] == '$')
            continue;
        if (line[0] == '#') {
            now = std::stoull(line.substr(1));
            dump.times.push_back(now);
        } else if (line[0] == 'b') {
            // A vector line separates value and identifier with a space: "b0101 !" gives the value
            // "0101" for the identifier "!".
            size_t space = line.find(' ');
            dump.by[names[line.substr(space + 1)]].push_back(Change{now, line.substr(1, space - 1)});
        } else {
            // A single-bit line has no space: "1!" is the value "1" for the identifier "!".
            dump.by[names[line.substr(1)]].push_back(Change{now, line.substr(0, 1)});
        }
    }
    return dump;
}

// The level of a wire at a time, from its changes.
int LevelAt(const std::vector<Change>& changes, double timeUs)
{
    // -1 means unknown, both before the first change and while the wire is "x".
    int level = -1;
    for (const Change& c : changes) {
        // A change exactly at timeUs counts, and among several at one time the last wins: with "x"
        // and then "0" both at 0, the level at 0 is 0. The early break relies on the changes being
        // in time order.
        if (static_cast<double>(c.timeUs) > timeUs)
            break;
        level = c.value == "1" ? 1 : c.value == "0" ? 0 : -1;
    }
    return level;
}

// Reads a UART wire as a receiver would: start bit, then each data bit sampled in its middle.
std::vector<uint8_t> DecodeUart(const std::vector<Change>& changes)
{
    std::vector<uint8_t> bytes;
    double searchFrom = 0;
    for (const Change& c : changes) {
        // Only a fall to 0 at or after searchFrom can be a start bit. Earlier falls belong to the
        // data bits of the byte just decoded.
        if (c.value != "0" || static_cast<double>(c.timeUs) < searchFrom)
            continue;
        double start = static_cast<double>(c.timeUs);
        uint8_t byte = 0;
        // Bits come least significant first. The start bit fills bit time 0 to 1, so data bit 0 is
        // sampled at 1.5 and bit 7 at 8.5 bit times after the fall.
        for (int bit = 0; bit < 8; ++bit)
            byte |= static_cast<uint8_t>(LevelAt(changes, start + (bit + 1.5) * VcdTrace::kBitUs) << bit);
        EXPECT_EQ(LevelAt(changes, start + 9.5 * VcdTrace::kBitUs), 1) << "stop bit";
        bytes.push_back(byte);
        // Resumes in the middle of the stop bit. The next start bit of a back-to-back byte falls
        // at 10 bit times, so half a bit is left for times rounded to whole microseconds.
        searchFrom = start + 9.5 * VcdTrace::kBitUs;
    }
    return bytes;
}

// The byte values of a bus (bits name[7] to name[0]) at each time one of its bits changed.
std::vector<std::pair<uint64_t, int>> ByteValues(Dump& dump, const std::string& name)
{
    std::vector<uint64_t> times;
    for (int bit = 0; bit < 8; ++bit) {
        for (const Change& c : dump.by[name + "[" + std::to_string(bit) + "]"])
            times.push_back(c.timeUs);
    }
    // Bits that change together give the same time up to eight times. Sorting and removing
    // duplicates leaves one sample for each moment, as unique only drops neighbours that are
    // equal.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<std::pair<uint64_t, int>> values;
    // Samples all eight bits at each moment, since the bits that did not change then keep their
    // earlier level. A byte that leaves every bit as it was adds no entry, so the tests send
    // neighbouring bytes that differ.
    for (uint64_t t : times) {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            int level = LevelAt(dump.by[name + "[" + std::to_string(bit) + "]"], static_cast<double>(t));
            if (level < 0) {
                value = -1;  // still unknown
                break;
            }
            value |= level << bit;
        }
        if (value >= 0)
            values.emplace_back(t, value);
    }
    return values;
}

// The start of the byte at this index in an unbroken run, from 0. The product is rounded once, so
// rounding errors do not add up from byte to byte.
uint64_t ByteSlot(int index)
{
    return static_cast<uint64_t>(std::llround(index * VcdTrace::kByteUs));
}

const uint64_t kBase = 5000000;  // an arbitrary monotonic time, us

TEST(VcdTrace, HeaderIsWhatViewersExpect)
{
    // Nothing is added to the trace: the header must declare all its wires even for an empty
    // session.
    VcdTrace trace;
    Dump dump = Parse(trace.Text("today"));
    const std::vector<std::string> expected = {
        "$date", "   today", "$end", "$version", "   ovscanner simulated engine", "$end"};
    ASSERT_GE(dump.header.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(dump.header.begin(), dump.header.begin() + 6), expected);
    std::string header;
    for (const std::string& line : dump.header)
        header += line + "\n";
    size_t timescale = header.find("$timescale 1 us $end\n");
    size_t scope = header.find("$scope module ovscanner $end\n");
    size_t upscope = header.find("$upscope $end\n");
    ASSERT_NE(timescale, std::string::npos);
    ASSERT_NE(scope, std::string::npos);
    ASSERT_NE(upscope, std::string::npos);
    EXPECT_LT(timescale, scope);
    EXPECT_LT(scope, upscope);
    for (const char* var : {"$var wire 1 ! power $end", "$var wire 1 \" trigger $end", "$var wire 1 % wake $end",
                            "$var wire 1 ( tx_to_engine [7] $end", "$var wire 1 / tx_to_engine [0] $end",
                            "$var wire 1 : rx_from_engine [7] $end", "$var wire 1 [ rx_from_engine [0] $end",
                            "$var wire 1 & txd $end", "$var wire 1 ' rxd $end"}) {
        // A declaration that is absent gives npos, the largest size_t, which fails the comparison
        // with upscope. The added newline makes the match run to the end of the line.
        size_t at = header.find(std::string(var) + "\n");
        EXPECT_TRUE(at > scope && at < upscope) << var;
    }
    EXPECT_EQ(dump.header.back(), "$enddefinitions $end");
}

TEST(VcdTrace, BytesTakeAByteTimeEachAndDecodeFromTheWire)
{
    VcdTrace trace;
    // The library's frame read in one piece; a second piece comes before the first has left the line.
    trace.AddLine({LineRecord{kBase, true, {0x16, 'M', 0x0D}}, LineRecord{kBase + 100, true, {0xA5}},
                   LineRecord{kBase + 50000, false, {'O', 0x06}}});
    Dump dump = Parse(trace.Text("d"));

    using Values = std::vector<std::pair<uint64_t, int>>;
    // Times count from the earliest record, so kBase becomes 0. The piece stamped 100 us later has
    // to wait for the three bytes ahead of it and starts at slot 3, not at 100.
    EXPECT_EQ(ByteValues(dump, "tx_to_engine"),
              (Values{{0, 0x16}, {ByteSlot(1), 'M'}, {ByteSlot(2), 0x0D}, {ByteSlot(3), 0xA5}}));
    EXPECT_EQ(DecodeUart(dump.by["txd"]), (std::vector<uint8_t>{0x16, 'M', 0x0D, 0xA5}));

    // The other direction keeps its own time.
    EXPECT_EQ(ByteValues(dump, "rx_from_engine"), (Values{{50000, 'O'}, {50000 + ByteSlot(1), 0x06}}));
    EXPECT_EQ(DecodeUart(dump.by["rxd"]), (std::vector<uint8_t>{'O', 0x06}));

    // Each time may be written once only and must grow, even though two directions and several
    // wires share the dump.
    for (size_t i = 1; i < dump.times.size(); ++i)
        EXPECT_LT(dump.times[i - 1], dump.times[i]);
    // The dump runs on past the last stop bit.
    EXPECT_GE(dump.times.back(), 50000 + ByteSlot(2));
}

TEST(VcdTrace, BoardLinesChangeOnlyWhereTheyChanged)
{
    VcdTrace trace;
    // The fields after the time are power, trigger and wake. Each record repeats all three levels,
    // though from one to the next only one of them differs.
    trace.AddBoard({BoardLineRecord{kBase, false, 1, 0}, BoardLineRecord{kBase + 1000, true, 1, 0},
                    BoardLineRecord{kBase + 2000, true, 1, 1}, BoardLineRecord{kBase + 52000, true, 1, 0},
                    BoardLineRecord{kBase + 60000, true, 0, 0}});
    // Added after the board records although its time lies between the first two: the dump has to
    // merge both sources by time. Zero is the first board record, so the byte appears at 500.
    trace.AddLine({LineRecord{kBase + 500, true, {0x16}}});
    Dump dump = Parse(trace.Text("d"));
    auto values = [&](const char* name) {
        std::vector<std::pair<uint64_t, std::string>> out;
        for (const Change& c : dump.by[name])
            out.emplace_back(c.timeUs, c.value);
        return out;
    };
    using V = std::vector<std::pair<uint64_t, std::string>>;
    // The "x" is the initial value and the "0" comes from the first record, both at time 0. The
    // later records repeat power as on and must add nothing.
    EXPECT_EQ(values("power"), (V{{0, "x"}, {0, "0"}, {1000, "1"}}));
    EXPECT_EQ(values("wake"), (V{{0, "x"}, {0, "0"}, {2000, "1"}, {52000, "0"}}));
    EXPECT_EQ(values("trigger"), (V{{0, "x"}, {0, "1"}, {60000, "0"}}));
    EXPECT_EQ(ByteValues(dump, "tx_to_engine"), (std::vector<std::pair<uint64_t, int>>{{500, 0x16}}));
}

TEST(VcdTrace, WithoutABoardTheLinesStayUnknown)
{
    VcdTrace trace;
    trace.AddLine({LineRecord{kBase, true, {0x16, 'T', 0x0D}}});
    Dump dump = Parse(trace.Text("d"));
    for (const char* line : {"power", "trigger", "wake"}) {
        // The single entry is the initial "x": traffic on the line alone must not make up board
        // levels.
        ASSERT_EQ(dump.by[line].size(), 1u) << line;
        EXPECT_EQ(dump.by[line][0].value, "x") << line;
    }
}

TEST(VcdTrace, WriteReportsAPathThatCannotBeWritten)
{
    VcdTrace trace;
    std::string error;
    EXPECT_FALSE(trace.Write("/nonexistent-dir/x.vcd", &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.vcd"), std::string::npos);
}

// PulseView reads dumps with libsigrok; its command-line front end, where
// installed, shows that the file opens there and that the wires decode.
TEST(VcdTrace, SigrokOpensTheDumpAndDecodesTheUartWires)
{
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed";
    const std::vector<uint8_t> frame = ovsim::SettingFrame("C39ENA", "?");
    VcdTrace trace;
    // This record sets time zero, so the first byte starts 1000 us into the dump and not at its
    // very beginning.
    trace.AddBoard({BoardLineRecord{kBase, true, 1, 0}});
    trace.AddLine({LineRecord{kBase + 1000, true, frame}, LineRecord{kBase + 30000, false, {'O', 'K', 0x06}}});
    // A writable array, because mkstemp replaces the X characters in place. The descriptor is
    // closed at once, as the dump is written through the path.
    char path[] = "/tmp/ovsim-sigrok-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string error;
    ASSERT_TRUE(trace.Write(path, &error)) << error;
    auto decode = [&](const char* wire) {
        std::string command = std::string("sigrok-cli -I vcd -i ") + path + " -P uart:rx=" + wire +
                              ":baudrate=9600:format=hex -A uart=rx-data 2>&1";
        std::vector<uint8_t> bytes;
        FILE* out = popen(command.c_str(), "r");
        char line[256];
        unsigned value = 0;
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            // Only lines with a decoded byte are taken. Error text, merged in by 2>&1, is passed
            // over, so a failed run shows as missing bytes in the comparison.
            if (std::sscanf(line, "uart-1: %x", &value) == 1)
                bytes.push_back(static_cast<uint8_t>(value));
        }
        if (out != nullptr)
            pclose(out);
        return bytes;
    };
    EXPECT_EQ(decode("txd"), frame);
    EXPECT_EQ(decode("rxd"), (std::vector<uint8_t>{'O', 'K', 0x06}));
    std::remove(path);
}

// ------------------------------------------------------------------ from the simulator

class VcdOfASession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test calls through the
        // empty m_board.
        ASSERT_TRUE(m_sim.Start()) << m_sim.LastError();
        m_board = m_sim.BoardDriver();
    }

    // Sends one 32-bit value with a control code and expects no output. A nonzero return from the
    // driver counts as success.
    bool Control(uint32_t code, uint32_t value)
    {
        return m_board.pfnControl(m_board.pContext, code, &value, sizeof value, nullptr, 0) != 0;
    }

    uint32_t ReadPower()
    {
        uint32_t power = 0;
        m_board.pfnControl(m_board.pContext, 3, nullptr, 0, &power, sizeof power);
        return power;
    }

    ovsim::Simulator m_sim;
    OVPlatformBoardDriver m_board{};
};

TEST_F(VcdOfASession, BoardLogKeepsOnlyChanges)
{
    ASSERT_TRUE(Control(2, 1));  // power on
    // Reading the power goes through the same control entry but must leave no record in the log.
    ReadPower();
    ASSERT_TRUE(Control(2, 1));  // again: no change
    ASSERT_TRUE(Control(6, 5));  // wake high
    ASSERT_TRUE(Control(6, 4));  // wake low
    std::vector<BoardLineRecord> log = m_sim.BoardLog();
    ASSERT_EQ(log.size(), 4u);  // the start, power, wake up, wake down
    EXPECT_FALSE(log[0].power);
    EXPECT_EQ(log[0].trigger, 1);
    EXPECT_TRUE(log[1].power);
    EXPECT_EQ(log[2].wake, 1);
    EXPECT_EQ(log[3].wake, 0);
    // Equal times are allowed, as two calls in a row can fall within the same microsecond.
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].timeUs, log[i].timeUs);
}

TEST_F(VcdOfASession, FileHoldsBoardLinesAndBothDirectionsInTimeOrder)
{
    ASSERT_TRUE(Control(2, 1));
    ASSERT_TRUE(Control(6, 5));
    ASSERT_TRUE(Control(6, 4));
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int line = open(m_sim.PtyPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    struct termios raw;
    ASSERT_EQ(tcgetattr(line, &raw), 0);
    // Raw mode turns off echo, line buffering and the translation of carriage returns. Otherwise
    // the reply, which ends in ACK and not in a newline, could be held back from read.
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
    const std::vector<uint8_t> query = ovsim::SettingFrame("C39ENA", "?");
    ASSERT_EQ(write(line, query.data(), query.size()), static_cast<ssize_t>(query.size()));
    ASSERT_TRUE(m_sim.WaitForFrames(1, 5000));
    std::vector<uint8_t> reply;
    struct pollfd wait = {line, POLLIN, 0};
    // Takes one byte at a time up to the eight of the reply. A poll that times out after 5 s ends
    // the loop, and the size check below then reports the short reply.
    while (reply.size() < 8 && poll(&wait, 1, 5000) == 1) {  // "C39ENA1" ACK
        uint8_t byte;
        if (read(line, &byte, 1) == 1)
            reply.push_back(byte);
    }
    ASSERT_EQ(reply.size(), 8u);
    close(line);
    ASSERT_TRUE(Control(7, 6));  // trigger asserted: after the reply

    char path[] = "/tmp/ovsim-vcd-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string error;
    ASSERT_TRUE(ovsim::WriteVcd(m_sim, path, &error)) << error;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // Removed once its text is in memory, so that a failing check further down leaves no file
    // behind.
    std::remove(path);
    Dump dump = Parse(text.str());

    ASSERT_EQ(dump.by["power"].size(), 3u);  // x, off at the start, on
    EXPECT_EQ(dump.by["power"][2].value, "1");
    // Unknown, low at the start, high, low: index 3 is the moment wake fell.
    ASSERT_EQ(dump.by["wake"].size(), 4u);
    const uint64_t wakeFell = dump.by["wake"][3].timeUs;
    ASSERT_FALSE(ByteValues(dump, "tx_to_engine").empty());
    ASSERT_FALSE(ByteValues(dump, "rx_from_engine").empty());
    const uint64_t frameSent = ByteValues(dump, "tx_to_engine")[0].first;
    const uint64_t replySent = ByteValues(dump, "rx_from_engine")[0].first;
    const uint64_t triggered = dump.by["trigger"].back().timeUs;
    EXPECT_LE(wakeFell, frameSent);
    EXPECT_LT(frameSent, replySent);
    EXPECT_LT(replySent, triggered);
    EXPECT_EQ(DecodeUart(dump.by["txd"]), query);
    std::vector<uint8_t> sent = DecodeUart(dump.by["rxd"]);
    // Bytes beyond the eight are tolerated; only the start of the wire's traffic is compared with
    // what the terminal delivered.
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 8), reply);
}

}  // namespace
