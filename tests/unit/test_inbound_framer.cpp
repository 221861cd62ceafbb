// Cutting the engine's input into frames, whatever the reads look like.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/CommandFrame.h"
#include "link/InboundFramer.h"

namespace {

// One handed-over frame: 'D' data, or the status byte of a reply.
struct Cut {
    // A data frame can't be mistaken for a reply, because 'D' differs from the three status bytes
    // used here, 0x06, 0x15 and 0x05.
    char kind;
    std::string bytes;
    bool operator==(const Cut& o) const { return kind == o.kind && bytes == o.bytes; }
};

// gtest prints a failed comparison of cuts through this operator, so control bytes are written as
// escapes that stay readable in the log.
std::ostream& operator<<(std::ostream& os, const Cut& c)
{
    os << (c.kind == 'D' ? std::string("data") : "reply " + std::to_string(static_cast<int>(c.kind))) << " \"";
    // The unsigned type keeps bytes from 0x80 up positive: 0x9C prints as \x9c, where a signed
    // char would widen to a negative int and print as ffffff9c.
    for (unsigned char ch : c.bytes) {
        if (ch >= 0x20 && ch < 0x7F)
            os << ch;
        else
            os << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
    }
    return os << "\"";
}

// Only data frames use up room. Replies return nothing and so can't be refused, and they are
// recorded even when room is 0.
class RecordingSink : public IFrameSink {
public:
    std::vector<Cut> cuts;
    int room = 1 << 30;  // barcodes it takes before it refuses

    BOOL OnDataFrame(const BYTE* pFrame, int cbFrame) override
    {
        // A refusal comes before the frame is recorded, so a barcode that is refused and offered
        // again later still shows up once in cuts.
        if (room == 0)
            return FALSE;
        --room;
        cuts.push_back({'D', std::string(reinterpret_cast<const char*>(pFrame), cbFrame)});
        // The frame is zero after its end, so a reader may take it as text.
        EXPECT_EQ(pFrame[cbFrame], 0);
        return TRUE;
    }

    void OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus) override
    {
        cuts.push_back({static_cast<char>(byStatus), std::string(reinterpret_cast<const char*>(pFrame), cbFrame)});
        EXPECT_EQ(pFrame[cbFrame], 0);
    }
};

// Feeds each chunk as one read, as the reader does.
void Feed(CInboundFramer& framer, RecordingSink& sink, const std::string& chunk)
{
    // A chunk larger than the free space goes in as several commits: 1032 bytes into an empty
    // 1024-byte buffer become one commit of 1024 and one of 8.
    size_t offset = 0;
    while (offset < chunk.size()) {
        int cb = std::min<int>(framer.FreeBytes(), static_cast<int>(chunk.size() - offset));
        // With no free space cb would be 0 and offset would never advance, so this check also
        // keeps the loop from running forever. It leaves Feed only; the calling test goes on.
        ASSERT_GT(framer.FreeBytes(), 0);
        memcpy(framer.FreeSpace(), chunk.data() + offset, cb);
        framer.Commit(cb, sink);
        offset += cb;
    }
}

const char ETX = '\x03';
const char ACK = '\x06';
const char NAK = '\x15';
const char ENQ = '\x05';

Cut Data(const std::string& s) { return {'D', s}; }
Cut Reply(char status, const std::string& s) { return {status, s}; }

struct ChunkCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Cut> expected;
    // Bytes still in the buffer after the last chunk, not yet part of a finished frame.
    int pending;
};

TEST(InboundFramer, ChunkingsGiveEveryFrameOnceAndInOrder)
{
    const std::string barcode = std::string("b]E0") + "4006381333931";
    // Literals are split after an escape when the next character is a hex digit, as in "AB\x06"
    // "CD\x03", since \x06C would be read as one longer escape.
    const ChunkCase cases[] = {
        {"reply in one read", {"SHOTGN1\x06"}, {Reply(ACK, "SHOTGN1")}, 0},
        {"'.' after the status byte is dropped at once", {"SHOTGN1\x06."}, {Reply(ACK, "SHOTGN1")}, 0},
        {"'.' arriving alone is dropped at once", {"SHOTGN1\x06", "."}, {Reply(ACK, "SHOTGN1")}, 0},
        {"a second '.' stays", {"SHOTGN1\x06.", "."}, {Reply(ACK, "SHOTGN1")}, 1},
        {"leftover '.' leads the next reply", {"SHOTGN1\x06.", "SHOTGN0\x06"},
         {Reply(ACK, "SHOTGN1"), Reply(ACK, "SHOTGN0")}, 0},
        {"reply preceded by '.'", {".SHOTGN1\x06"}, {Reply(ACK, "SHOTGN1")}, 0},
        {"only one '.' is dropped", {"..AB\x03"}, {Data(".AB")}, 0},
        {"data frame with leading '.'", {".b]E01\x03"}, {Data("b]E01")}, 0},
        {"barcode in three reads", {barcode.substr(0, 3), barcode.substr(3, 5), barcode.substr(8) + ETX},
         {Data(barcode)}, 0},
        {"split right before the terminator", {barcode, std::string(1, ETX)}, {Data(barcode)}, 0},
        {"two barcodes in one read", {barcode + ETX + "X]A0NR" + ETX}, {Data(barcode), Data("X]A0NR")}, 0},
        {"reply then barcode in one read", {std::string("PWRMOD1\x06.") + barcode + ETX},
         {Reply(ACK, "PWRMOD1"), Data(barcode)}, 0},
        {"second frame split across reads", {barcode + ETX + "ab", "c" + std::string(1, ETX)},
         {Data(barcode), Data("abc")}, 0},
        {"ETX first", {std::string(1, ETX)}, {Data("")}, 0},
        {"status byte first", {std::string(1, ACK)}, {Reply(ACK, "")}, 0},
        {"'.' then ETX", {std::string(".") + ETX}, {Data("")}, 0},
        {"NAK ends a reply", {"C39ENA1\x15"}, {Reply(NAK, "C39ENA1")}, 0},
        {"ENQ ends a reply", {"C39ENA1\x05"}, {Reply(ENQ, "C39ENA1")}, 0},
        {"first terminator of either kind ends the frame", {"AB\x06" "CD\x03"}, {Reply(ACK, "AB"), Data("CD")}, 0},
        {"no terminator yet", {"SHOT", "GN"}, {}, 6},
        {"byte by byte", {"S", "H", "\x06", ".", "x", "\x03"}, {Reply(ACK, "SH"), Data("x")}, 0},
        {"no-read frame", {std::string("\x9C]A0NR") + ETX}, {Data("\x9C]A0NR")}, 0},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new framer, because a '.' or partial frame left by one case would
        // change the first cut of the next.
        CInboundFramer framer;
        RecordingSink sink;
        for (const std::string& chunk : c.chunks)
            Feed(framer, sink, chunk);
        EXPECT_EQ(sink.cuts, c.expected);
        EXPECT_EQ(framer.PendingBytes(), c.pending);
    }
}

TEST(InboundFramer, LongestFrameFitsAndIsHandedOverWhole)
{
    // 1023 bytes and the terminator fill the buffer exactly.
    const std::string body(ENGINE_FRAME_BYTES - 1, 'z');
    CInboundFramer framer;
    RecordingSink sink;
    // All 1024 bytes arrive in one commit, so the framer has to look for a terminator before it
    // treats a full buffer as overflow.
    Feed(framer, sink, body + ETX);
    ASSERT_EQ(sink.cuts.size(), 1u);
    EXPECT_EQ(sink.cuts[0], Data(body));
    EXPECT_EQ(framer.PendingBytes(), 0);
}

TEST(InboundFramer, OverflowWithoutTerminatorIsDroppedAndTheNextFrameReadsNormally)
{
    for (size_t garbage : {size_t(ENGINE_FRAME_BYTES), size_t(ENGINE_FRAME_BYTES + 10),
                           size_t(2 * ENGINE_FRAME_BYTES + 5)}) {
        SCOPED_TRACE(garbage);
        CInboundFramer framer;
        RecordingSink sink;
        // The rest after a full buffer starts a new frame; a frame of its
        // own follows in the same read.
        Feed(framer, sink, std::string(garbage, 'g') + "SHOTGN1\x06");
        ASSERT_GT(framer.FreeBytes(), 0);
        Feed(framer, sink, std::string("b]E0123") + ETX);
        ASSERT_EQ(sink.cuts.size(), 2u);
        // Whatever is left of the garbage after the last full buffer leads the reply.
        std::string leftover(garbage % ENGINE_FRAME_BYTES, 'g');
        EXPECT_EQ(sink.cuts[0], Reply(ACK, leftover + "SHOTGN1"));
        EXPECT_EQ(sink.cuts[1], Data("b]E0123"));
    }
}

TEST(InboundFramer, LeftoverDotDoesNotCountTowardsAFullBuffer)
{
    // The '.' of the reply before, then exactly four buffers of noise: all of
    // it goes, and the next reply is read as the engine sent it.
    CInboundFramer framer;
    RecordingSink sink;
    // If this '.' stayed in the buffer, the 4096 bytes of noise would make 4097, and the last 'y'
    // would remain to lead the next reply.
    Feed(framer, sink, "PWRMOD1\x06.");
    Feed(framer, sink, std::string(ENGINE_FRAME_BYTES, 'x'));
    Feed(framer, sink, std::string(3 * ENGINE_FRAME_BYTES, 'y'));
    EXPECT_EQ(framer.PendingBytes(), 0);
    Feed(framer, sink, "SHOTGN1\x06.");
    ASSERT_EQ(sink.cuts.size(), 2u);
    EXPECT_EQ(sink.cuts[1], Reply(ACK, "SHOTGN1"));
}

TEST(InboundFramer, ResetDropsWhatWasGathered)
{
    CInboundFramer framer;
    RecordingSink sink;
    Feed(framer, sink, "half a fra");
    framer.Reset();
    EXPECT_EQ(framer.PendingBytes(), 0);
    EXPECT_EQ(framer.FreeBytes(), ENGINE_FRAME_BYTES);
    // Had the earlier bytes survived the reset, this would complete "half a frame" instead of
    // "me".
    Feed(framer, sink, std::string("me") + ETX);
    ASSERT_EQ(sink.cuts.size(), 1u);
    EXPECT_EQ(sink.cuts[0], Data("me"));
}

TEST(InboundFramer, CommitOfNothingOrOfMoreThanFitsIsSafe)
{
    CInboundFramer framer;
    RecordingSink sink;
    framer.Commit(0, sink);
    framer.Commit(-5, sink);
    EXPECT_EQ(framer.PendingBytes(), 0);
    // The whole free space is filled first, so the buffer holds known bytes without a terminator
    // when the count below overstates them.
    memset(framer.FreeSpace(), 'a', framer.FreeBytes());
    framer.Commit(framer.FreeBytes() + 100, sink);  // taken as a full buffer, then dropped
    EXPECT_TRUE(sink.cuts.empty());
    EXPECT_EQ(framer.PendingBytes(), 0);
}

}  // namespace

namespace {

TEST(InboundFramer, ARefusedBarcodeIsHeldWithAllAfterItUntilTaken)
{
    CInboundFramer framer;
    RecordingSink sink;
    sink.room = 1;
    // The second barcode is refused, and the reply behind it waits too although replies need no
    // room. Handing it over early would break the order of arrival.
    Feed(framer, sink, "b]A0ONE\x03" "b]A0TWO\x03" "SHOTGN1\x06" "b]A0THR");
    EXPECT_EQ(sink.cuts, (std::vector<Cut>{{'D', "b]A0ONE"}}));
    EXPECT_TRUE(framer.IsHoldingFrame());

    sink.room = 1;
    // A commit of zero bytes offers the held frame again without new input. The reply behind it
    // then follows in the same call.
    framer.Commit(0, sink);
    EXPECT_EQ(sink.cuts, (std::vector<Cut>{{'D', "b]A0ONE"}, {'D', "b]A0TWO"}, {'\x06', "SHOTGN1"}}));
    EXPECT_FALSE(framer.IsHoldingFrame()) << "the unfinished barcode is no frame yet";
    // The second barcode used up the room given above, so the third needs its own.
    sink.room = 1;
    Feed(framer, sink, "EE\x03");
    EXPECT_EQ(sink.cuts.back(), (Cut{'D', "b]A0THREE"}));
}

TEST(InboundFramer, AFullBufferThatHoldsABarcodeIsNotDiscarded)
{
    CInboundFramer framer;
    RecordingSink sink;
    sink.room = 0;
    // The barcode and its terminator take 9 bytes, so the filler brings the input to exactly one
    // full buffer.
    std::string input = "b]A0HELD\x03" + std::string(ENGINE_FRAME_BYTES - 9, 'x');
    memcpy(framer.FreeSpace(), input.data(), input.size());
    framer.Commit(static_cast<int>(input.size()), sink);
    EXPECT_TRUE(framer.IsHoldingFrame());
    // Nothing more can be read in until the sink takes the barcode, which is why the retry below
    // commits zero bytes.
    EXPECT_EQ(framer.FreeBytes(), 0);
    sink.room = 1;
    framer.Commit(0, sink);
    // The filler after the barcode has no terminator, so it yields no second cut.
    EXPECT_EQ(sink.cuts, (std::vector<Cut>{{'D', "b]A0HELD"}}));
}

}  // namespace
