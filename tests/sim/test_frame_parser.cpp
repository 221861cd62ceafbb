// Cutting the library's byte stream into frames, and finding the next frame
// again after garbage, broken headers and floods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameParser.h"
#include "FrameText.h"

using ovsim::Frame;
using ovsim::FrameKind;
using ovsim::FrameParser;

namespace {

// Takes the text by its length. A literal converted to std::string ends at its first zero byte, so
// streams written this way cannot contain one.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each frame as "M:<text>", "T" or "U".
std::vector<std::string> Describe(const std::vector<Frame>& frames)
{
    // A menu frame with empty text becomes "M:", which keeps it distinct from no frame at all.
    std::vector<std::string> out;
    for (const Frame& f : frames)
        out.push_back(f.kind == FrameKind::Menu ? "M:" + f.text : f.kind == FrameKind::TriggerOn ? "T" : "U");
    return out;
}

// 13 bytes: SYN M CR, the seven characters SHOTGN?, then dot, CR, LF.
const std::vector<uint8_t> kQuery = ovsim::SettingFrame("SHOTGN", "?");
const std::vector<uint8_t> kOn = ovsim::TriggerFrame(true);
const std::vector<uint8_t> kOff = ovsim::TriggerFrame(false);

// Each stream is fed twice, whole and byte by byte, and must give the same frames. The parser
// therefore has to keep an unfinished frame between calls.
TEST(FrameParser, CutsEveryFrameKindAndResynchronises)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<std::string> frames;
        size_t discarded;
    };
    // A menu frame ends at the full sequence dot, CR, LF, so "A.B" CR LF "C" passes as text. A SYN
    // gives up the frame in progress and its bytes count as discarded: SYN M CR SHO is 6, SYN M CR
    // SHOTGN1 is 10. A wrong kind letter or a missing CR after T costs the 3 bytes of that header.
    const std::vector<Case> cases = {
        {"one query", kQuery, {"M:SHOTGN?"}, 0},
        {"trigger frames", Join({kOn, kOff}), {"T", "U"}, 0},
        {"a set, a command alone, free text", Join({ovsim::SettingFrame("SHOTGN", "1"), ovsim::SettingFrame("PRECA2", ""),
                                                    ovsim::SettingFrame("hello world", "")}),
         {"M:SHOTGN1", "M:PRECA2", "M:hello world"}, 0},
        {"empty command text", Bytes("\x16M\r.\r\n"), {"M:"}, 0},
        {"text may hold CR, LF and dots", Bytes("\x16M\rA.B\r\nC.\r\n"), {"M:A.B\r\nC"}, 0},
        {"garbage before a frame", Join({Bytes("xyz\r\n"), kQuery}), {"M:SHOTGN?"}, 5},
        {"unknown kind letter", Join({Bytes("\x16Q\r"), kOn}), {"T"}, 3},
        {"trigger letter without CR", Join({Bytes("\x16Tx"), kOff}), {"U"}, 3},
        {"a SYN inside a frame starts a new one", Join({Bytes("\x16M\rSHO"), kQuery}), {"M:SHOTGN?"}, 6},
        {"a frame cut off by a trigger frame", Join({Bytes("\x16M\rSHOTGN1"), kOn}), {"T"}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameParser whole;
        EXPECT_EQ(Describe(whole.Feed(c.stream.data(), c.stream.size())), c.frames);
        EXPECT_EQ(whole.DiscardedBytes(), c.discarded);

        // Byte by byte gives the same frames: a frame may arrive over many reads.
        FrameParser bytewise;
        // Feed returns just the frames completed by the bytes of that call, most often none here,
        // so they are collected across calls.
        std::vector<Frame> frames;
        for (uint8_t b : c.stream)
            for (Frame& f : bytewise.Feed(&b, 1))
                frames.push_back(f);
        EXPECT_EQ(Describe(frames), c.frames);
    }
}

// The raw bytes of a frame run from its SYN to its last byte; the garbage before the first frame
// must not be attached to it.
TEST(FrameParser, KeepsTheExactBytesOfEachFrame)
{
    FrameParser parser;
    std::vector<uint8_t> stream = Join({Bytes("junk"), kQuery, kOn});
    std::vector<Frame> frames = parser.Feed(stream.data(), stream.size());
    // Stops here on a wrong count, since the next lines index both frames.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, kQuery);
    EXPECT_EQ(frames[1].bytes, kOn);
}

// A frame that starts properly but never ends must not grow without limit. The parser gives it up,
// counts all 5000 bytes as discarded and waits for the next SYN.
TEST(FrameParser, DropsAnUnterminatedFloodAndRecovers)
{
    FrameParser parser;
    std::vector<uint8_t> flood = Bytes("\x16M\r");
    // Growing the vector keeps the 3 header bytes and adds 4997 letters.
    flood.resize(5000, 'A');
    EXPECT_TRUE(parser.Feed(flood.data(), flood.size()).empty());
    EXPECT_EQ(parser.DiscardedBytes(), flood.size());
    // This would complete the frame if the parser still held its start.
    std::vector<uint8_t> terminator = Bytes(".\r\n");
    EXPECT_TRUE(parser.Feed(terminator.data(), terminator.size()).empty()) << "the flood's end is no frame";
    EXPECT_EQ(Describe(parser.Feed(kQuery.data(), kQuery.size())), std::vector<std::string>{"M:SHOTGN?"});
}

TEST(FrameParser, TakesTheLongestFrameTheLibraryCanSend)
{
    // The other 12 bytes are the 3-byte header, the 6-character command and the 3-byte terminator,
    // so the frame is exactly as long as the limit. A limit that was one too strict would drop it.
    std::string value(FrameParser::kMaxFrameBytes - 12, '7');
    std::vector<uint8_t> longest = ovsim::SettingFrame("SHOTGN", value);
    ASSERT_EQ(longest.size(), FrameParser::kMaxFrameBytes);
    FrameParser parser;
    std::vector<Frame> frames = parser.Feed(longest.data(), longest.size());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, "SHOTGN" + value);
}

}  // namespace
