// Code page conversions and formatting of the desktop platform, as the
// terminal does them with Windows-1252 as its system code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "CodePageScope.h"

namespace {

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
        WCHAR unit = 0xFFFF;
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &source, 1, &unit, 1), 1) << int(c.byte);
        EXPECT_EQ(unit, c.unit) << std::hex << int(c.byte);
    }
}

TEST(PlatformText, WideningCountsTheTerminatorOnlyWhenAskedTo)
{
    const char text[] = "SHOTGN1";
    WCHAR buffer[16];
    // -1: up to and including the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0), 8);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 16), 8);
    EXPECT_EQ(std::u16string(buffer), u"SHOTGN1");
    // An explicit length: exactly that many, no terminator added.
    buffer[3] = 'Z';
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, buffer, 3), 3);
    EXPECT_EQ(buffer[3], 'Z');
    // Too small a buffer: 0, nothing reported as written.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 7), 0);
    EXPECT_EQ(GetLastError(), 122u);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 0, buffer, 16), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, NULL, -1, buffer, 16), 0);
    EXPECT_EQ(MultiByteToWideChar(65001, 0, text, -1, buffer, 16), 0);
}

TEST(PlatformText, NarrowsToWindows1252WithQuestionMarksForTheRest)
{
    const CodePageScope terminal("Windows-1252");
    const WCHAR text[] = {'C', '3', '9', 0x20AC, 0x00E9, 0x0081, 0x0100, 0x4E2D, 0xD83D, 0};
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(wcstombs(buffer, text, sizeof buffer), 9u);
    EXPECT_EQ(std::string(buffer), std::string("C39\x80\xE9\x81???"));
    EXPECT_EQ(wcstombs(NULL, text, 0), 9u);

    // A full buffer gets no terminator, as with the C library.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(wcstombs(buffer, text, 3), 3u);
    EXPECT_EQ(std::string(buffer, 4), "C39x");
    EXPECT_EQ(wcstombs(buffer, TEXT(""), 4), 0u);
    EXPECT_EQ(buffer[0], 0);
}

// Formats and checks both the text and the count returned.
template <class... Args>
void ExpectFormatted(const std::u16string& expected, const WCHAR* pszFormat, Args... args)
{
    WCHAR buffer[1100];
    int nWritten = wsprintfW(buffer, pszFormat, args...);
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(nWritten, static_cast<int>(expected.size()));
}

TEST(PlatformText, FormatsTheTerminalsConversions)
{
    ExpectFormatted(u"-5 7 4294967295", TEXT("%d %i %u"), -5, 7, 0xFFFFFFFFu);
    ExpectFormatted(u"ff FF 0", TEXT("%x %X %x"), 255, 255, 0);
    ExpectFormatted(u"[   42][42   ][00042][-0042]", TEXT("[%5d][%-5d][%05d][%05d]"), 42, 42, 42, -42);
    ExpectFormatted(u"-2147483648", TEXT("%d"), INT32_MIN);
    ExpectFormatted(u"<A><  B><C  >", TEXT("<%c><%3c><%-3c>"), 'A', 'B', 'C');
    ExpectFormatted(u"s=SHOTGN1 [  ab]", TEXT("s=%s [%4s]"), TEXT("SHOTGN1"), TEXT("ab"));
    ExpectFormatted(u"100% (null)", TEXT("100%% %s"), static_cast<const WCHAR*>(NULL));
    ExpectFormatted(u"12 34", TEXT("%ld %lu"), 12, 34u);
    ExpectFormatted(u"%q %", TEXT("%q %"));
    ExpectFormatted(u"", TEXT(""));
}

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
