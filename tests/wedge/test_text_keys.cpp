// Which characters of a barcode each desktop keyboard can type, and how the
// notice names those it cannot.
#include <gtest/gtest.h>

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
