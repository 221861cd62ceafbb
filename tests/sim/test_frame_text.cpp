// Frames for expectations, and bytes as people read them.
#include <gtest/gtest.h>

#include "FrameText.h"

namespace {

// The frame is 3 header bytes, command, value and 3 end bytes: 3+6+1+3 = 13 with a one-character
// value, 12 with none. The bytes are spelt out because the other tests build their expectations
// with these functions.
TEST(FrameText, SettingFrameHasTheLibrarysBytes)
{
    EXPECT_EQ(ovsim::SettingFrame("C39ENA", "?"),
              (std::vector<uint8_t>{0x16, 0x4D, 0x0D, 'C', '3', '9', 'E', 'N', 'A', '?', 0x2E, 0x0D, 0x0A}));
    EXPECT_EQ(ovsim::SettingFrame("SHOTGN", "1").size(), 13u);
    EXPECT_EQ(ovsim::SettingFrame("MNUSAV", "").size(), 12u);
    EXPECT_EQ(ovsim::TriggerFrame(true), (std::vector<uint8_t>{0x16, 0x54, 0x0D}));
    EXPECT_EQ(ovsim::TriggerFrame(false), (std::vector<uint8_t>{0x16, 0x55, 0x0D}));
}

TEST(FrameText, PrintableNamesControlBytesAndShowsOthersInHex)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // Control bytes up to 0x1F and 0x7F get names, while 0x9C and 0xFF, above ASCII, come out as
    // hex. Empty input gives empty text.
    const Case cases[] = {
        {ovsim::SettingFrame("C39ENA", "?"), "<SYN>M<CR>C39ENA?.<CR><LF>"},
        {{'S', 'H', 'O', 'T', 'G', 'N', '1', 0x06, '.'}, "SHOTGN1<ACK>."},
        {{0x9C, ']', 'A', '0', 'N', 'R', 0x03}, "<0x9C>]A0NR<ETX>"},
        {{0x00, 0x05, 0x15, 0x1F, 0x7F, 0xFF}, "<NUL><ENQ><NAK><US><DEL><0xFF>"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovsim::Printable(c.bytes), c.text);
}

}  // namespace
