// Which characters of a barcode each desktop keyboard can type, and how the
// notice names those it cannot.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "DesktopKeys.h"
#include "TextKeys.h"

namespace {

using ovwedge::CharactersKeysCannotType;
using ovwedge::CodePoints;
using ovwedge::DescribeCharacter;
using ovwedge::KeysymOfCharacter;

TEST(TextKeys, KeysymsOfCharacters)
{
    struct Case {
        char32_t character;
        uint32_t keysym;
    };
    const Case cases[] = {
        {U'a', 0x61},        {U'Z', 0x5A},       {U'7', 0x37},        {U'\\', 0x5C},
        {U'\t', 0xFF09},     {U'\r', 0xFF0D},    {U'\b', 0xFF08},     {0x1B, 0xFF1B},
        {0x7F, 0xFFFF},      {U'\n', 0},         {0x1D, 0},           {0x85, 0},
        {U'\u00E9', 0xE9},   {U'\u00DF', 0xDF},  {U'\u00A0', 0xA0},   // Latin-1: the code point
        {U'\u20AC', 0x010020AC}, {U'\u0141', 0x01000141}, {U'\U0001F600', 0x0101F600},
        {0xD800, 0},         {0x110000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeysymOfCharacter(c.character), c.keysym) << std::hex << static_cast<uint32_t>(c.character);
}

// A uinput keyboard has the United States key positions only: a barcode with
// any other character needs the fallback, and the notice names each once.
TEST(TextKeys, TheCharactersKeyPositionsCannotType)
{
    struct Case {
        std::u32string text;
        std::u32string cannot;
    };
    const Case cases[] = {
        {U"ABC-123\\x\t\r", U""},
        {U"\u00E9t\u00E9", U"\u00E9"},
        {U"\u20AC\u00DF\u20AC", U"\u20AC\u00DF"},
        {U"a\U0001F600b", U"\U0001F600"},
        {U"line\nfeed\x1D", U"\n\x1D"},
        {U"", U""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharactersKeysCannotType(c.text), c.cannot) << ovwedge::Utf8(c.text);
}

// The United States layout: what Shift does to each key position.
TEST(TextKeys, KeyPositionsOfCharacters)
{
    struct Case {
        char32_t character;
        uint8_t virtualKey;
        bool shifted;
    };
    const Case cases[] = {
        {U'a', 'A', false}, {U'Z', 'Z', true},   {U'0', '0', false}, {U')', '0', true},  {U'!', '1', true},
        {U'@', '2', true},  {U' ', 0x20, false}, {U'\t', 0x09, false}, {U'\r', 0x0D, false}, {U'\b', 0x08, false},
        {0x1B, 0x1B, false}, {U'\\', 0xDC, false}, {U'|', 0xDC, true}, {U'\'', 0xDE, false}, {U'"', 0xDE, true},
        {U'`', 0xC0, false}, {U'~', 0xC0, true}, {U'-', 0xBD, false}, {U'_', 0xBD, true}, {U'?', 0xBF, true},
    };
    for (const Case& c : cases) {
        uint8_t virtualKey = 0;
        bool shifted = false;
        ASSERT_TRUE(ovwedge::KeyPositionOf(c.character, &virtualKey, &shifted)) << static_cast<uint32_t>(c.character);
        EXPECT_EQ(virtualKey, c.virtualKey) << static_cast<uint32_t>(c.character);
        EXPECT_EQ(shifted, c.shifted) << static_cast<uint32_t>(c.character);
    }
    for (char32_t c : {U'\n', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t(0x7F)}) {
        uint8_t virtualKey = 0;
        bool shifted = false;
        EXPECT_FALSE(ovwedge::KeyPositionOf(c, &virtualKey, &shifted)) << static_cast<uint32_t>(c);
    }
}

// Each character key positions type has a key of the keyboard's table, and
// no two share a key and shift: a slip in the layout would type the wrong one.
TEST(TextKeys, EveryTypeableCharacterHasAKeyOfItsOwn)
{
    std::set<std::pair<uint8_t, bool>> taken;
    for (char32_t c = 0; c < 0x80; ++c) {
        uint8_t virtualKey = 0;
        bool shifted = false;
        const bool has = ovwedge::KeyPositionOf(c, &virtualKey, &shifted);
        EXPECT_EQ(has, ovwedge::KeyPositionsType(c)) << static_cast<uint32_t>(c);
        if (!has)
            continue;
        EXPECT_NE(ovwedge::FindDesktopKey(virtualKey), nullptr) << static_cast<uint32_t>(c);
        EXPECT_TRUE(taken.insert({virtualKey, shifted}).second) << "U+" << std::hex << static_cast<uint32_t>(c);
    }
}

// Per barcode, a keyboard of key positions types it, pastes it or refuses
// it, and says why whenever it does not type it.
TEST(TextKeys, KeyPositionsTypePasteOrRefuseEachBarcode)
{
    using ovwedge::KeyPositionsMethod;
    struct Case {
        std::u32string text;
        bool haveClipboard;
        KeyPositionsMethod method;
        std::u32string untypeable;
        std::string notice;  // a part of it; empty: no notice
    };
    const Case cases[] = {
        {U"#A1-x\\\t\r", true, KeyPositionsMethod::Keys, U"", ""},
        {U"#A1-x\\\t\r", false, KeyPositionsMethod::Keys, U"", ""},
        {U"\u00E9t\u00E9\r", true, KeyPositionsMethod::Paste, U"\u00E9",
         "no key for U+00E9 \xC3\xA9: this barcode was pasted through the X clipboard"},
        {U"\u20AC\u00DF\U0001F600", false, KeyPositionsMethod::Refuse, U"\u20AC\u00DF\U0001F600",
         "no key for U+20AC \xE2\x82\xAC, U+00DF \xC3\x9F, U+1F600 \xF0\x9F\x98\x80 and there is no X display"},
        {U"A\nB", false, KeyPositionsMethod::Refuse, U"\n", "no key for U+000A and"},
    };
    for (const Case& c : cases) {
        const ovwedge::KeyPositionsPlan plan = ovwedge::PlanKeyPositions(c.text, c.haveClipboard);
        EXPECT_EQ(plan.method, c.method) << ovwedge::Utf8(c.text);
        EXPECT_EQ(plan.untypeable, c.untypeable) << ovwedge::Utf8(c.text);
        const std::string notice = ovwedge::DescribePlan(plan);
        if (c.notice.empty())
            EXPECT_EQ(notice, "");
        else
            EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
    }
}

TEST(TextKeys, NoticesNameTheCodePointAndTheCharacter)
{
    struct Case {
        char32_t character;
        const char* described;
    };
    const Case cases[] = {
        {U'\u20AC', "U+20AC \xE2\x82\xAC"},
        {U'\u00E9', "U+00E9 \xC3\xA9"},
        {U'\U0001F600', "U+1F600 \xF0\x9F\x98\x80"},
        {U'\n', "U+000A"},
        {0x9C, "U+009C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeCharacter(c.character), c.described);
}

TEST(TextKeys, Utf16BecomesCodePoints)
{
    EXPECT_EQ(CodePoints(u"\u00E9\u20AC"), U"\u00E9\u20AC");
    EXPECT_EQ(CodePoints(u"a\U0001F600b"), U"a\U0001F600b") << "a surrogate pair is one character";
    const char16_t lone[] = {u'x', 0xD83D, u'y', 0};
    EXPECT_EQ(CodePoints(lone), U"x\uFFFDy");
    const char16_t trailing[] = {0xDE00, 0};
    EXPECT_EQ(CodePoints(trailing), U"\uFFFD");
}

}  // namespace
