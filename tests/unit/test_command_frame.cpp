// The bytes of every outbound engine frame.
#include <gtest/gtest.h>

#include <string>

#include "Utf16Text.h"
#include "link/CommandFrame.h"
#include "CodePageScope.h"

namespace {

// Takes the length from cb instead of looking for a terminator, so zero bytes inside a frame stay
// part of the comparison.
std::string Bytes(const BYTE* p, int cb)
{
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(cb));
}

// Puts the three leading bytes before the body and '.', CR, LF after it. An empty body gives the
// six bytes 16 4D 0D 2E 0D 0A.
std::string Frame(const std::string& body)
{
    return "\x16M\r" + body + ".\r\n";
}

// One row of a frame table. An empty value reaches BuildCommandFrame as a null pointer with length
// 0, and BuildFrame does not look at expected, so the length tests leave it empty.
struct FrameCase {
    const char* name;
    int settingId;
    int kind;
    std::string value;
    std::string expected;
};

std::string BuildFrame(const FrameCase& c)
{
    BYTE out[ENGINE_FRAME_BYTES];
    // The filler makes bytes that were counted but not written show up as 0xAA in the comparison.
    memset(out, 0xAA, sizeof(out));
    // If the length were never set, -1 would turn into a huge size and the string constructor
    // would throw, so the omission cannot pass unnoticed.
    int cbOut = -1;
    BuildCommandFrame(c.settingId, out, &cbOut, c.kind,
                      c.value.empty() ? nullptr : reinterpret_cast<const BYTE*>(c.value.data()),
                      static_cast<int>(c.value.size()));
    return Bytes(out, cbOut);
}

TEST(CommandFrame, EveryKindOfSettingFrameHasItsExactBytes)
{
    // Some rows spell out their bytes so that the Frame helper is not checked only against itself.
    // Ids 17 and 18 give three bytes with no body and no ending, whatever the kind. Id 20 drops
    // both '?' and value. An id without a command leaves the command part empty, but the value
    // still follows: id 5 with "0" gives 16 4D 0D 30 2E 0D 0A. The string lengths 4 and 10 are
    // explicit because the text contains a zero byte.
    const FrameCase cases[] = {
        {"value byte", 9, CMD_VALUE, "1", "\x16\x4D\x0D\x53\x48\x4F\x54\x47\x4E\x31\x2E\x0D\x0A"},
        {"query", 41, CMD_QUERY, "", "\x16\x4D\x0D\x43\x33\x39\x45\x4E\x41\x3F\x2E\x0D\x0A"},
        {"command alone", 26, CMD_ONLY, "", Frame("MNUSAV")},
        {"value ignored without CMD_VALUE", 26, CMD_ONLY, "77", Frame("MNUSAV")},
        {"unknown kind acts as command alone", 26, 7, "77", Frame("MNUSAV")},
        {"negative kind acts as command alone", 26, -1, "", Frame("MNUSAV")},
        {"CMD_VALUE with length 0", 29, CMD_VALUE, "", Frame("PWRMOD")},
        {"several value bytes", 15, CMD_VALUE, "995C805C81", Frame("PREBK2995C805C81")},
        {"value bytes sent unchanged", 29, CMD_VALUE, std::string("A\0\xFF?", 4), Frame(std::string("PWRMODA\0\xFF?", 10))},
        {"first id", 4, CMD_QUERY, "", Frame("PAP232?")},
        {"last id", 185, CMD_ONLY, "", Frame("DEFALT")},
        {"79 and 80 share a command (79)", 79, CMD_QUERY, "", Frame("C11CK2?")},
        {"79 and 80 share a command (80)", 80, CMD_QUERY, "", Frame("C11CK2?")},
        {"trigger on", 17, CMD_ONLY, "", "\x16\x54\x0D"},
        {"trigger on ignores query", 17, CMD_QUERY, "", "\x16\x54\x0D"},
        {"trigger on ignores value", 17, CMD_VALUE, "123", "\x16\x54\x0D"},
        {"trigger off", 18, CMD_ONLY, "", "\x16\x55\x0D"},
        {"trigger off ignores value", 18, CMD_VALUE, "1", "\x16\x55\x0D"},
        {"version alone", 20, CMD_ONLY, "", Frame("REVINF")},
        {"version never carries '?'", 20, CMD_QUERY, "", Frame("REVINF")},
        {"version never carries a value", 20, CMD_VALUE, "12", Frame("REVINF")},
        {"id without command (5) with value", 5, CMD_VALUE, "0", "\x16\x4D\x0D\x30\x2E\x0D\x0A"},
        {"id 0 with value", 0, CMD_VALUE, "0", "\x16\x4D\x0D\x30\x2E\x0D\x0A"},
        {"id 186 with value", 186, CMD_VALUE, "0", "\x16\x4D\x0D\x30\x2E\x0D\x0A"},
        {"negative id as query", -3, CMD_QUERY, "", Frame("?")},
        {"gap id 12 alone", 12, CMD_ONLY, "", Frame("")},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildFrame(c), c.expected);
    }
}

TEST(CommandFrame, ValueLengthsFollowTheRule)
{
    // 12 bytes for a command alone, 13 for a query, 12 plus the value.
    EXPECT_EQ(BuildFrame({"", 41, CMD_ONLY, "", ""}).size(), 12u);
    // Three leading bytes, six command letters, '?' and three closing bytes: 3 + 6 + 1 + 3 = 13.
    EXPECT_EQ(BuildFrame({"", 41, CMD_QUERY, "", ""}).size(), 13u);
    EXPECT_EQ(BuildFrame({"", 41, CMD_VALUE, std::string(100, '7'), ""}).size(), 112u);
}

TEST(CommandFrame, ValueIsCutToTheLimitAndNothingIsWrittenPastTheBuffer)
{
    // A value of exactly the limit must go through whole, which catches a limit that is off by
    // one.
    const std::string full(FRAME_VALUE_MAX, 'v');
    EXPECT_EQ(BuildFrame({"", 41, CMD_VALUE, full, ""}), Frame("C39ENA" + full));

    // A caller passing far more than the buffer holds: cut, and the guard
    // bytes after the frame buffer stay as they were.
    const std::string huge(4 * ENGINE_FRAME_BYTES, 'h');
    // The 16 extra bytes belong to the test and are not announced to BuildCommandFrame, which
    // receives no buffer size and must keep to ENGINE_FRAME_BYTES by itself.
    BYTE out[ENGINE_FRAME_BYTES + 16];
    memset(out, 0xAA, sizeof(out));
    int cbOut = 0;
    BuildCommandFrame(41, out, &cbOut, CMD_VALUE, reinterpret_cast<const BYTE*>(huge.data()),
                      static_cast<int>(huge.size()));
    // The cut falls on the value alone: the closing '.', CR and LF still follow it, so a shortened
    // frame stays complete.
    EXPECT_EQ(Bytes(out, cbOut), Frame("C39ENA" + std::string(FRAME_VALUE_MAX, 'h')));
    for (int i = ENGINE_FRAME_BYTES; i < ENGINE_FRAME_BYTES + 16; ++i)
        EXPECT_EQ(out[i], 0xAA) << i;
}

// A reference to the conversion function, which gives it a shorter name here.
constexpr auto& Wide = ovsupport::U16;

TEST(CommandFrame, CommandTextFrames)
{
    // Narrowing UTF-16 to bytes depends on the code page, and this one turns U+00E9 into 0xE9. The
    // object needs a name: an unnamed temporary would be gone before the first case runs.
    const CodePageScope terminal("Windows-1252");
    struct TextCase {
        const char* name;
        std::u16string text;
        std::string expected;  // empty: refused, nothing built
    };
    // The longest text that is accepted. One character more is refused outright, whereas
    // BuildCommandFrame shortens a value that is too long.
    const std::string longest(COMMAND_TEXT_MAX, 'Q');
    // In the last row the literal is split after \xE9, because 'B' is a hex digit and would
    // otherwise be read as part of the escape.
    const TextCase cases[] = {
        {"menu command", Wide("PAP232"), "\x16\x4D\x0D\x50\x41\x50\x32\x33\x32\x2E\x0D\x0A"},
        {"empty text", Wide(""), "\x16\x4D\x0D\x2E\x0D\x0A"},
        {"query written by the caller", Wide("C39ENA?"), Frame("C39ENA?")},
        {"255 characters", Wide(longest), Frame(longest)},
        {"256 characters are refused", Wide(longest + "Q"), ""},
        {"far too long", Wide(std::string(5000, 'x')), ""},
        {"Latin-1 narrowed to its byte", u"A\u00E9B", Frame("A\xE9" "B")},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE out[ENGINE_FRAME_BYTES];
        memset(out, 0xAA, sizeof(out));
        // The return value is the frame length. 0 stands for a refusal and cannot be confused with
        // an empty text, which gives 6.
        int cbOut = BuildCommandTextFrame(c.text.c_str(), out);
        if (c.expected.empty())
            EXPECT_EQ(cbOut, 0);
        else
            EXPECT_EQ(Bytes(out, cbOut), c.expected);
    }
}

TEST(CommandFrame, NullCommandTextIsTheEmptyFrame)
{
    BYTE out[ENGINE_FRAME_BYTES];
    // Null is treated like an empty text and gives its six bytes, not the 0 of a refusal.
    int cbOut = BuildCommandTextFrame(nullptr, out);
    EXPECT_EQ(Bytes(out, cbOut), "\x16\x4D\x0D\x2E\x0D\x0A");
}

}  // namespace
