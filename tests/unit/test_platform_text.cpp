// Code page conversions and formatting of the desktop platform: as the
// terminal does them with Windows-1252 as its system code page, and in the
// code pages a Linux host chooses (its locale's UTF-8, or ISO-8859-1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "CodePageScope.h"

namespace {

// Bytes are widened one at a time. Where Windows-1252 assigns no character (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) the byte keeps its own value, so 0x80 becomes 0x20AC but its neighbour 0x81 stays
// 0x0081.
TEST(PlatformText, WidensWindows1252)
{
    const CodePageScope terminal("Windows-1252");
    struct WidenCase {
        unsigned char byte;
        WCHAR unit;
    };
    const WidenCase cases[] = {
        {'A', 'A'},       {0x00, 0x0000},   {0x7F, 0x007F},   {0x80, 0x20AC},   {0x81, 0x0081},
        {0x82, 0x201A},   {0x8D, 0x008D},   {0x8F, 0x008F},   {0x90, 0x0090},   {0x91, 0x2018},
        {0x99, 0x2122},   {0x9C, 0x0153},   {0x9D, 0x009D},   {0x9F, 0x0178},   {0xA0, 0x00A0},
        {0xE9, 0x00E9},   {0xFF, 0x00FF},
    };
    for (const WidenCase& c : cases) {
        const char source = static_cast<char>(c.byte);
        // No case expects 0xFFFF, so a call that returned 1 without storing a unit would still
        // fail.
        WCHAR unit = 0xFFFF;
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &source, 1, &unit, 1), 1) << int(c.byte);
        EXPECT_EQ(unit, c.unit) << std::hex << int(c.byte);
    }
}

TEST(PlatformText, WideningCountsTheTerminatorOnlyWhenAskedTo)
{
    // Seven letters, so 8 units with the NUL, and a buffer of 7 is one short. The text is ASCII,
    // which widens alike in all the code pages tested here, so none is chosen first.
    const char text[] = "SHOTGN1";
    WCHAR buffer[16];
    // -1: up to and including the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0), 8);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 16), 8);
    EXPECT_EQ(std::u16string(buffer), u"SHOTGN1");
    // An explicit length: exactly that many, no terminator added.
    buffer[3] = 'Z';
    // The earlier call left 'T' at index 3 and 'Z' has replaced it. A terminator would turn it
    // into 0 and a fourth copied unit back into 'T'.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, buffer, 3), 3);
    EXPECT_EQ(buffer[3], 'Z');
    // Too small a buffer: 0, nothing reported as written.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 7), 0);
    // ERROR_INSUFFICIENT_BUFFER. The last error was set to 0 just before, so the value must come
    // from the refused call.
    EXPECT_EQ(GetLastError(), 122u);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 0, buffer, 16), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, NULL, -1, buffer, 16), 0);
    // 65001 is the number of UTF-8. It is refused as an argument; the UTF-8 tests below select
    // that page first and then convert through CP_ACP.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, text, -1, buffer, 16), 0);
}

TEST(PlatformText, NarrowsToWindows1252WithQuestionMarksForTheRest)
{
    const CodePageScope terminal("Windows-1252");
    // 0x20AC maps to byte 0x80, while 0x00E9 and 0x0081 keep their values. 0x0100, 0x4E2D and the
    // lone surrogate 0xD83D have no byte and each become one '?', so nine units give nine bytes.
    const WCHAR text[] = {'C', '3', '9', 0x20AC, 0x00E9, 0x0081, 0x0100, 0x4E2D, 0xD83D, 0};
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(wcstombs(buffer, text, sizeof buffer), 9u);
    EXPECT_EQ(std::string(buffer), std::string("C39\x80\xE9\x81???"));
    // With a NULL destination the size of 0 sets no limit: the call only counts, and leaves the
    // NUL out of the count.
    EXPECT_EQ(wcstombs(NULL, text, 0), 9u);

    // A full buffer gets no terminator, as with the C library.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(wcstombs(buffer, text, 3), 3u);
    // The length is given because the buffer holds no NUL at this point; the fourth character is
    // the fill, which shows that nothing was written after the three bytes.
    EXPECT_EQ(std::string(buffer, 4), "C39x");
    EXPECT_EQ(wcstombs(buffer, TEXT(""), 4), 0u);
    EXPECT_EQ(buffer[0], 0);
}

// Formats and checks both the text and the count returned.
template <class... Args>
void ExpectFormatted(const std::u16string& expected, const WCHAR* pszFormat, Args... args)
{
    // Larger than the 1024 units wsprintfW fills at most, so the output of any format fits.
    WCHAR buffer[1100];
    int nWritten = wsprintfW(buffer, pszFormat, args...);
    EXPECT_EQ(std::u16string(buffer), expected);
    // The returned count leaves out the terminator.
    EXPECT_EQ(nWritten, static_cast<int>(expected.size()));
}

TEST(PlatformText, FormatsTheTerminalsConversions)
{
    ExpectFormatted(u"-5 7 4294967295", TEXT("%d %i %u"), -5, 7, 0xFFFFFFFFu);
    ExpectFormatted(u"ff FF 0", TEXT("%x %X %x"), 255, 255, 0);
    // The sign counts towards the width: -42 in %05d is a minus and four digits, -0042.
    ExpectFormatted(u"[   42][42   ][00042][-0042]", TEXT("[%5d][%-5d][%05d][%05d]"), 42, 42, 42, -42);
    // The magnitude of INT32_MIN does not fit an int, so a formatter that simply negated the value
    // would overflow.
    ExpectFormatted(u"-2147483648", TEXT("%d"), INT32_MIN);
    ExpectFormatted(u"<A><  B><C  >", TEXT("<%c><%3c><%-3c>"), 'A', 'B', 'C');
    ExpectFormatted(u"s=SHOTGN1 [  ab]", TEXT("s=%s [%4s]"), TEXT("SHOTGN1"), TEXT("ab"));
    ExpectFormatted(u"100% (null)", TEXT("100%% %s"), static_cast<const WCHAR*>(NULL));
    // The arguments are plain 32-bit ints, as long is 32 bits wide on Windows; on a 64-bit Linux
    // host it is 64.
    ExpectFormatted(u"12 34", TEXT("%ld %lu"), 12, 34u);
    // An unknown conversion is copied as it stands, and so is a lone percent sign at the end.
    ExpectFormatted(u"%q %", TEXT("%q %"));
    ExpectFormatted(u"", TEXT(""));
}

// The limit of 1024 units includes the NUL, so at most 1023 characters are stored and 1023 is
// returned. The 3000 units of text use all of that, and the %d after them leaves no trace.
TEST(PlatformText, FormattingStopsAt1024UnitsWithTheTerminator)
{
    std::u16string longText(3000, u'y');
    WCHAR buffer[1100];
    for (WCHAR& unit : buffer)
        unit = 0x7777;
    EXPECT_EQ(wsprintfW(buffer, TEXT("%s%d"), longText.c_str(), 12345), 1023);
    EXPECT_EQ(buffer[1022], 'y');
    EXPECT_EQ(buffer[1023], 0);
    for (int i = 1024; i < 1100; ++i)
        ASSERT_EQ(buffer[i], 0x7777) << i;
    // A huge width is cut the same way.
    EXPECT_EQ(wsprintfW(buffer, TEXT("%99999d"), 1), 1023);
    EXPECT_EQ(buffer[1024], 0x7777);
}

// Leading blanks and one sign are accepted, then digits up to the first other character; with no
// digit right after the sign the result is 0. Values beyond 32 bits stop at the nearest limit
// instead of wrapping, even where long is wider.
TEST(PlatformText, ParsesNumbersAsTheTerminalsLibrary)
{
    struct NumberCase {
        const WCHAR* pszText;
        long value;
    };
    const NumberCase cases[] = {
        {TEXT("42"), 42},          {TEXT("  \t-17"), -17},         {TEXT("+8"), 8},
        {TEXT("12abc"), 12},       {TEXT("abc"), 0},               {TEXT(""), 0},
        {TEXT("- 5"), 0},          {TEXT("--5"), 0},               {TEXT("007"), 7},
        {TEXT("2147483647"), 2147483647L},   {TEXT("99999999999999999999"), 2147483647L},
        {TEXT("-2147483648"), -2147483647L - 1}, {TEXT("-99999999999"), -2147483647L - 1},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(_wtol(c.pszText), c.value) << std::string(c.pszText, c.pszText + WideLength(c.pszText, 64));
}

}  // namespace

namespace {

// MultiByteToWideChar of bytes into a buffer of cchDest units followed by
// guard units that must stay untouched; the units written, or the result.
struct Widened {
    int result = 0;
    std::u16string text;
    bool bGuardIntact = true;
};

// An explicit length is passed, so no terminator is written or counted. cchDest must not be
// negative, because it is converted to size_t; 0 passes a null buffer and turns the call into a
// size request.
Widened Widen(const std::string& bytes, int cchDest)
{
    std::vector<WCHAR> buffer(static_cast<size_t>(cchDest) + 4, 0x7777);
    Widened out;
    out.result = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                     cchDest > 0 ? buffer.data() : nullptr, cchDest);
    // For a size request the result is the number of units needed, not written, so nothing is
    // copied from the buffer.
    for (int i = 0; i < out.result && cchDest > 0; ++i)
        out.text.push_back(buffer[i]);
    for (size_t i = static_cast<size_t>(cchDest); i < buffer.size(); ++i)
        out.bGuardIntact = out.bGuardIntact && buffer[i] == 0x7777;
    return out;
}

}  // namespace

TEST(PlatformText, WidensUtf8WithOneReplacementPerBadByteAndNeverPastTheBuffer)
{
    const CodePageScope utf8("utf-8");
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    };
    // After a bad byte, decoding resumes at the very next one. The cut-off E2 82 therefore gives
    // two U+FFFD, not one for the sequence, and the overlong C0 AF gives two as well.
    const Case cases[] = {
        {"the engine's UTF-8", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes make a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a lone trail byte", "a\x80" "b", u"a\uFFFDb"},
        {"a lead byte cut off at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
        {"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"a surrogate's encoding", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"Latin-1 bytes are not UTF-8", "\xE9t\xE9", u"\uFFFDt\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), NULL, 0),
                  static_cast<int>(c.text.size()));
        Widened exact = Widen(c.bytes, static_cast<int>(c.text.size()));
        EXPECT_EQ(exact.text, c.text);
        EXPECT_TRUE(exact.bGuardIntact);
        EXPECT_LE(c.text.size(), c.bytes.size()) << "never more units than bytes";
        // One unit short: refused, and nothing written past the buffer.
        Widened shortBuffer = Widen(c.bytes, static_cast<int>(c.text.size()) - 1);
        // A text of one unit leaves a capacity of 0, which asks for the size and returns 1 instead
        // of being refused.
        if (c.text.size() > 1) {
            EXPECT_EQ(shortBuffer.result, 0);
            EXPECT_EQ(GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
            EXPECT_TRUE(shortBuffer.bGuardIntact);
        }
    }
}

TEST(PlatformText, NarrowsToUtf8WithoutSplittingACharacter)
{
    const CodePageScope utf8("UTF8");
    const WCHAR text[] = {'C', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0};
    // C, 0x00E9, 0x20AC, the surrogate pair and the lone low surrogate in turn. The last cannot be
    // encoded and becomes a one-byte '?'.
    EXPECT_EQ(wcstombs(nullptr, text, 0), 1u + 2 + 3 + 4 + 1);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(wcstombs(buffer, text, sizeof buffer), 11u);
    EXPECT_EQ(std::string(buffer), "C\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80?");
    memset(buffer, 'x', sizeof buffer);
    // C and 0x00E9 take three of the five bytes. The call stops there and adds neither part of the
    // euro sign nor a NUL, although two bytes are free.
    EXPECT_EQ(wcstombs(buffer, text, 5), 3u) << "the euro sign's three bytes do not fit in the last two";
    EXPECT_EQ(buffer[3], 'x');
}

TEST(PlatformText, Latin1TakesEachByteAsItsCodePoint)
{
    const CodePageScope latin1("Latin-1");
    // Windows-1252 would give 0x20AC and 0x0178 for the first two bytes, so this tells the two
    // code pages apart.
    Widened widened = Widen("\x80\x9F\xE9", 3);
    EXPECT_EQ(widened.text, (std::u16string{0x0080, 0x009F, 0x00E9}));
    const WCHAR text[] = {0x00E9, 0x20AC, 0};
    char buffer[4] = {0};
    EXPECT_EQ(wcstombs(buffer, text, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer), "\xE9?");
}

// OVSCANNER_CODEPAGE is consulted before the locale. Otherwise the first non-empty value of
// LC_ALL, LC_CTYPE and LANG decides by its character set, ignoring a modifier such as @euro. A
// locale that gives no usable set falls back to 1252, but an unknown name in OVSCANNER_CODEPAGE
// yields 0.
TEST(PlatformText, TheCodePageFollowsTheLocaleUnlessOneIsNamed)
{
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* chosen;  // OVSCANNER_CODEPAGE
        uint32_t codePage;
    };
    const Case cases[] = {
        {"", "", "C.UTF-8", nullptr, 65001},
        {"", "", "de_DE.utf8@euro", nullptr, 65001},
        {"", "fr_FR.ISO-8859-1", "C.UTF-8", nullptr, 28591},
        {"C", "", "C.UTF-8", nullptr, 1252},  // LC_ALL decides, and C has no character set of its own
        {"", "", "", nullptr, 1252},
        {"", "", "ru_RU.KOI8-R", nullptr, 1252},  // one the platform does not convert
        {"", "", "C.UTF-8", "windows-1252", 1252},
        {"", "", "C", "latin1", 28591},
        {"", "", "C", "klingon", 0},
    };
    // Drops any page set by the host, which would otherwise override the environment. The loop
    // does not repeat this, so each query has to reflect the variables as they are at that moment.
    OVPlatformSetCodePage(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + (c.chosen != nullptr ? c.chosen : "-"));
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LC_CTYPE", c.lcCtype, 1);
        setenv("LANG", c.lang, 1);
        if (c.chosen != nullptr)
            setenv("OVSCANNER_CODEPAGE", c.chosen, 1);
        else
            unsetenv("OVSCANNER_CODEPAGE");
        EXPECT_EQ(OVPlatformGetCodePage(), c.codePage);
    }
    // The host's choice wins; a name it does not know changes nothing.
    EXPECT_EQ(OVPlatformSetCodePage("CP1252"), 1);
    EXPECT_EQ(OVPlatformGetCodePage(), 1252u);
    EXPECT_EQ(OVPlatformSetCodePage("EBCDIC"), 0);
    EXPECT_EQ(OVPlatformGetCodePage(), 1252u);
    OVPlatformSetCodePage(nullptr);
    unsetenv("OVSCANNER_CODEPAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
}

namespace {

// What the host's UTF-8 conversion wrote into a buffer of cbBuffer bytes
// (none: the NULL buffer) followed by guard bytes, and what it returned.
struct HostUtf8 {
    int result = 0;
    std::string text;            // up to the NUL it wrote, or empty
    bool bTerminated = false;    // a NUL within the buffer
    bool bGuardIntact = true;    // nothing written past cbBuffer
};

// A negative cbBuffer asks for the size with a null buffer, while 0 passes a real pointer with no
// room, so that a stray write shows up in the eight guard bytes.
HostUtf8 ToHostUtf8(const std::u16string& text, int cbBuffer)
{
    HostUtf8 out;
    if (cbBuffer < 0) {
        out.result = OVPlatformTextToUtf8(text.c_str(), nullptr, 0);
        return out;
    }
    std::vector<char> buffer(static_cast<size_t>(cbBuffer) + 8, '#');
    out.result = OVPlatformTextToUtf8(text.c_str(), buffer.data(), static_cast<uint32_t>(cbBuffer));
    for (int i = 0; i < cbBuffer; ++i) {
        if (buffer[i] == 0) {
            out.bTerminated = true;
            break;
        }
        out.text.push_back(buffer[i]);
    }
    for (size_t i = static_cast<size_t>(cbBuffer); i < buffer.size(); ++i)
        out.bGuardIntact = out.bGuardIntact && buffer[i] == '#';
    return out;
}

}  // namespace

// The return is the size of the whole text with its NUL, however little fits. With 5 bytes for
// U+00E9 U+20AC, one is kept for the NUL and two hold the first character; the second needs three,
// so it is dropped whole and the call still returns 6.
TEST(PlatformText, TheHostGetsUtf8CutOnlyBetweenCharacters)
{
    const int kNoBuffer = -1;
    struct Case {
        const char* what;
        std::u16string text;
        int cbBuffer;        // kNoBuffer: only the size asked
        std::string bytes;   // what the buffer holds before its NUL
        int needed;          // the return: the whole text's bytes with the NUL
    };
    // Lone surrogates become U+FFFD here, three bytes each, unlike the '?' that wcstombs writes.
    const Case cases[] = {
        {"ASCII", u"EXAMPLE-1", 32, "EXAMPLE-1", 10},
        {"an empty text", u"", 4, "", 1},
        {"two bytes", u"\u00E9t\u00E9", 32, "\xC3\xA9t\xC3\xA9", 6},
        {"three bytes", u"\u20AC5", 32, "\xE2\x82\xAC" "5", 5},
        {"a surrogate pair is one four-byte character", u"a\U0001F600b", 32, "a\xF0\x9F\x98\x80" "b", 7},
        {"a lone high surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b", 32, "a\xEF\xBF\xBD" "b", 6},
        {"a lone low surrogate", std::u16string(u"a") + char16_t(0xDE00) + u"b", 32, "a\xEF\xBF\xBD" "b", 6},
        {"a high surrogate last", std::u16string(u"a") + char16_t(0xD83D), 32, "a\xEF\xBF\xBD", 5},
        {"two high surrogates, then a low one", std::u16string{0xD83D, 0xD83D, 0xDE00}, 32,
         "\xEF\xBF\xBD\xF0\x9F\x98\x80", 8},
        {"exactly the size it needs", u"\u00E9\u20AC", 6, "\xC3\xA9\xE2\x82\xAC", 6},
        {"one byte short: the last character goes whole", u"\u00E9\u20AC", 5, "\xC3\xA9", 6},
        {"one byte short of a pair's four", u"a\U0001F600", 5, "a", 6},
        {"nothing after the first character that does not fit", u"\u20ACa", 3, "", 5},
        {"room for the NUL alone", u"abc", 1, "", 4},
        {"a buffer of 0 bytes is not written", u"abc", 0, "", 4},
        {"no buffer: the size only", u"\u00E9\U0001F600", kNoBuffer, "", 7},
    };
    // UTF-8 whatever code page reads the engine's bytes.
    for (const char* codePage : {"Windows-1252", "UTF-8"}) {
        const CodePageScope scope(codePage);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in " + codePage);
            HostUtf8 out = ToHostUtf8(c.text, c.cbBuffer);
            EXPECT_EQ(out.result, c.needed);
            EXPECT_TRUE(out.bGuardIntact);
            // Without room for even a NUL there is no content to compare; only the result and the
            // guard bytes count.
            if (c.cbBuffer > 0) {
                EXPECT_TRUE(out.bTerminated);
                EXPECT_EQ(out.text, c.bytes);
            }
        }
    }
    EXPECT_EQ(OVPlatformTextToUtf8(nullptr, nullptr, 0), 1) << "NULL reads as an empty text";
    // Filled with '#', so the 0 checked below must have been written by the call.
    char buffer[2] = {'#', '#'};
    EXPECT_EQ(OVPlatformTextToUtf8(nullptr, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 0);
}

TEST(PlatformText, TheLongestBarcodeFitsTheHostsUtf8Buffer)
{
    // The engine's bytes become at most 1023 units; each takes at most three bytes.
    const std::u16string longest(1023, u'\u20AC');
    // 1023 units of three bytes and the NUL make 3070 bytes, which the constant must equal.
    // Surrogate pairs need less, four bytes for two units, so the euro sign is the worst case.
    std::vector<char> buffer(OVPLATFORM_BARCODE_UTF8_BYTES);
    EXPECT_EQ(OVPlatformTextToUtf8(longest.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size())),
              OVPLATFORM_BARCODE_UTF8_BYTES);
    EXPECT_EQ(buffer.back(), 0);
    EXPECT_EQ(std::string(buffer.data()).size(), 3 * longest.size());
}
