// The registry file's text without a file: tables of .reg texts and the keys
// and values they hold, the text written for keys, and the two held together.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/RegFile.h"

namespace {

namespace regfile = ovplatform::regfile;

// Lossy on purpose of printing: a code unit from 0x80 up turns into one '?', so a surrogate pair
// gives two. Two names that differ only in such characters would print alike, so a case with
// non-ASCII names needs another check than the Describe text.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');  // the names here are ASCII
    return out;
}

// The keys as one line each: "ROOT\path: name=type:hex bytes; ..." ("@" for the default value).
std::string Describe(const regfile::Contents& contents)
{
    // Lower-case digits, as the expected texts in the tables spell them.
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Sections and values are printed in the order they are stored, with no sorting, so comparing
    // two of these texts checks order and first-seen spelling as well as data.
    for (const regfile::Section& section : contents.sections) {
        out += section.root;
        for (const std::u16string& name : section.path)
            out += "\\" + Utf8(name);
        out += ":";
        for (const regfile::Value& value : section.values) {
            // The type is printed as its decimal number: 1 is REG_SZ, 3 REG_BINARY, 4 REG_DWORD
            // and 7 REG_MULTI_SZ. An empty name stands for the default value.
            out += " " + (value.name.empty() ? std::string("@") : Utf8(value.name)) + "=" +
                   std::to_string(value.dwType) + ":";
            for (BYTE b : value.data) {
                // High half first, bytes in stored order. A dword is held little-endian, so
                // dword:0000002a prints as 2a000000.
                out.push_back(kDigits[b >> 4]);
                out.push_back(kDigits[b & 15]);
            }
            // Each value closes with its own semicolon, which keeps a value of no bytes visible:
            // an empty hex list prints as "E=3:;".
            out += ";";
        }
        out += "\n";
    }
    return out;
}

const std::string kHead = "Windows Registry Editor Version 5.00\n";

struct ParseCase {
    const char* what;
    std::string text;
    // Parsed says only that the header was accepted. A text with damaged lines is still Parsed,
    // and what was lost shows in the keys.
    regfile::FileState state;
    std::string keys;  // Describe() of what was read
};

using regfile::FileState;

// Each text goes through Parse and is compared as its state and its Describe text, so one string
// covers roots, paths, names, types and bytes together.
TEST(RegFile, TextsReadAsTheirKeysAndValues)
{
    // A quoted string is stored as UTF-16LE with its terminator: "C2" becomes 43 00 32 00 00 00.
    // The UTF-16 case here is Foreign because its text stops after "Win", not because of its
    // encoding. In the damaged case a trailing comma, a single hex digit and nine dword digits
    // each lose their own value, while "Good" after them still reads. A value under a header that
    // does not read must not land in the key before it.
    const ParseCase cases[] = {
        {"empty: a fresh registry", "", FileState::Missing, ""},
        {"header only", kHead, FileState::Parsed, ""},
        {"no header", "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n", FileState::Foreign, ""},
        {"another header", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n", FileState::Foreign, ""},
        {"a key without values", kHead + "\n[HKEY_CURRENT_USER\\A\\B]\n", FileState::Parsed,
         "HKEY_CURRENT_USER\\A\\B:\n"},
        {"dword, string, default value",
         kHead + "[HKEY_LOCAL_MACHINE\\Drivers\\BAR]\n\"Port\"=dword:0000002a\n@=\"C2\"\n", FileState::Parsed,
         "HKEY_LOCAL_MACHINE\\Drivers\\BAR: Port=4:2a000000; @=1:430032000000;\n"},
        {"binary and typed hex with a continued list",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:01,ff\n\"M\"=hex(7):41,00,\\\n   00,00\n\"E\"=hex:\n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: B=3:01ff; M=7:41000000; E=3:;\n"},
        {"CR LF line ends", "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"X\"=dword:1\r\n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: X=4:01000000;\n"},
        {"CR-only line ends", "Windows Registry Editor Version 5.00\r\r[HKEY_LOCAL_MACHINE\\A]\r\"X\"=dword:1\r",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: X=4:01000000;\n"},
        {"CR-only with a continued list",
         "Windows Registry Editor Version 5.00\r[HKEY_LOCAL_MACHINE\\A]\r\"B\"=hex:01,\\\r  02\r\"C\"=dword:3",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: B=3:0102; C=4:03000000;\n"},
        {"mixed line ends in one file",
         "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\"X\"=dword:1\n\"Y\"=dword:2\r\n\r\"Z\"=dword:3",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: X=4:01000000; Y=4:02000000; Z=4:03000000;\n"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: X=4:01000000;\n"},
        {"UTF-16LE with its mark", std::string("\xFF\xFE", 2) + std::string("W\0i\0n\0", 6), FileState::Foreign, ""},
        {"comments, blanks and spaces around", kHead + "; a comment\n\n  [HKEY_LOCAL_MACHINE\\A]  \n \"X\" = dword:2 \n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: X=4:02000000;\n"},
        {"escapes in names and texts", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"a\\\"b\\\\\"=\"q\\\"\"\n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: a\"b\\=1:710022000000;\n"},
        {"a key twice is one key, a value twice the last",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n[HKEY_LOCAL_MACHINE\\a]\n\"x\"=dword:2\n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: X=4:02000000;\n"},
        {"doubled and outer backslashes", kHead + "[HKEY_LOCAL_MACHINE\\\\A\\\\B\\]\n", FileState::Parsed,
         "HKEY_LOCAL_MACHINE\\A\\B:\n"},
        {"values outside a key, under another root or a deletion are skipped",
         kHead + "\"X\"=dword:1\n[HKEY_USERS\\A]\n\"Y\"=dword:1\n[-HKEY_LOCAL_MACHINE\\A]\n\"Z\"=dword:1\n",
         FileState::Parsed, ""},
        {"damaged lines are skipped, the rest reads",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"Open=dword:1\n\"Long\"=dword:123456789\n\"Cut\"=hex:01,\n"
                 "\"Odd\"=hex:1\n\"Bad\"=dword:xyz\n\"NoEq\" dword:1\n\"Type\"=hex(zz):00\n\"Good\"=dword:3\n",
         FileState::Parsed, "HKEY_LOCAL_MACHINE\\A: Good=4:03000000;\n"},
        {"a continuation cut off by the end is dropped",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n\"Y\"=hex:01,\\", FileState::Parsed,
         "HKEY_LOCAL_MACHINE\\A: X=4:01000000;\n"},
    };
    // The checks do not stop the loop, and the case's name is added to a failure, so one run shows
    // each case that breaks.
    for (const ParseCase& c : cases) {
        regfile::Contents contents = regfile::Parse(c.text);
        EXPECT_EQ(contents.state, c.state) << c.what;
        EXPECT_EQ(Describe(contents), c.keys) << c.what;
    }
}

// Foreign alone does not tell a user what is wrong, so Parse also fills in problem. The wording is
// compared whole and changes to it must be made here too.
TEST(RegFile, AFileThatIsNoRegistrySaysWhyInWords)
{
    // The binary and UTF-16 texts hold NUL bytes, so their lengths are given; without them
    // std::string would stop at the first NUL. The literal after \x7f is split because the E of
    // ELF would otherwise be read as another hex digit of the escape.
    const struct {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"a newer version", "Windows Registry Editor Version 6.00\n[HKEY_LOCAL_MACHINE\\A]\n",
         "its header names another version (Windows Registry Editor Version 6.00)"},
        {"the header misspelt", "Windows Registry Editor Version 5.0\n", "its header names another version (Windows Registry Editor Version 5.0)"},
        {"the older format", "REGEDIT4\r\n", "it is in the older REGEDIT4 format"},
        {"another program's text", "[settings]\nvolume=3\n", "its first line is not the registry header"},
        {"the header further down", "\nWindows Registry Editor Version 5.00\n", "its first line is not the registry header"},
        {"binary garbage", std::string("\x7f" "ELF\x02\x01\x01\x00", 8), "it is not text"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0W\0i", 6), "it is not text"},
        {"UTF-16LE, its header damaged", std::string("\xFF\xFEW\0i\0n\0", 8), "its first line is not the registry header"},
    };
    for (const auto& c : cases) {
        regfile::Contents contents = regfile::Parse(c.text);
        EXPECT_EQ(contents.state, FileState::Foreign) << c.what;
        EXPECT_EQ(contents.problem, c.problem) << c.what;
        // Nothing of a foreign file may be handed on as keys, even where a well-formed key line
        // follows the bad header, as in the version 6.00 case.
        EXPECT_TRUE(contents.sections.empty()) << c.what;
    }
    // The other side of the rule: an accepted header leaves problem empty.
    EXPECT_EQ(regfile::Parse(kHead).problem, "");
}

TEST(RegFile, ManyKeysAndValuesReadAsOneEachWhateverTheirCase)
{
    // A file of many keys, each named twice in other cases, and many values of
    // one key: every key once, in first-seen spelling, the last data of each.
    std::string text = kHead;
    // The first pass fixes the spelling and the order that must survive: "Keys", "K0" to "K1999",
    // value "v" with data 1.
    for (int i = 0; i < 2000; ++i)
        text += "[HKEY_LOCAL_MACHINE\\Keys\\K" + std::to_string(i) + "]\n\"v\"=dword:1\n";
    // The second pass changes only letter case and data. The data is a single digit, i % 10, so it
    // means the same in decimal and in the hex that dword: takes.
    for (int i = 0; i < 2000; ++i)
        text += "[HKEY_LOCAL_MACHINE\\KEYS\\k" + std::to_string(i) + "]\n\"V\"=dword:" + std::to_string(i % 10) + "\n";
    text += "[HKEY_LOCAL_MACHINE\\Wide]\n";
    // Here the two spellings of a name stand next to each other within one key, so it is the
    // lookup of values, not of keys, that has to ignore case.
    for (int i = 0; i < 2000; ++i)
        text += "\"N" + std::to_string(i) + "\"=dword:1\n\"n" + std::to_string(i) + "\"=dword:2\n";
    regfile::Contents contents = regfile::Parse(text);
    // 2000 merged keys and the one wide key. It is an ASSERT because the loop below indexes the
    // sections.
    ASSERT_EQ(contents.sections.size(), 2001u);
    for (int i = 0; i < 2000; ++i) {
        const regfile::Section& section = contents.sections[i];
        ASSERT_EQ(section.path.size(), 2u);
        // The index equals the number in the name only if a key named again keeps its first place.
        // Key 1237 must read "K1237", not "k1237".
        EXPECT_EQ(Utf8(section.path[1]), "K" + std::to_string(i));
        ASSERT_EQ(section.values.size(), 1u);
        EXPECT_EQ(Utf8(section.values[0].name), "v");
        // The low byte comes first, so data[0] holds the whole number. Key 1237 was given 1 and
        // then 7, and must hold 7.
        EXPECT_EQ(section.values[0].data[0], i % 10);
    }
    const regfile::Section& wide = contents.sections.back();
    // Guards the index 1999 below: 4000 value lines must have merged into 2000 values.
    ASSERT_EQ(wide.values.size(), 2000u);
    EXPECT_EQ(Utf8(wide.values[1999].name), "N1999");
    // "N1999" was set to 1 and "n1999" to 2: the first spelling stays, the later data wins.
    EXPECT_EQ(wide.values[1999].data[0], 2);
}

TEST(RegFile, Utf16FilesWithTheirMarkReadLikeUtf8)
{
    const std::string utf8 = kHead + "[HKEY_LOCAL_MACHINE\\A]\r\n\"X\"=dword:7\r\n";
    std::string utf16("\xFF\xFE", 2);
    // Adding a zero high byte to each char makes UTF-16LE only because the text is ASCII. A
    // character outside it would need a real conversion.
    for (char c : utf8) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    EXPECT_EQ(Describe(regfile::Parse(utf16)), "HKEY_LOCAL_MACHINE\\A: X=4:07000000;\n");
}

// The data is taken as raw bytes and not checked against the type, which lets a table build a
// REG_DWORD of two bytes.
regfile::Value MakeValue(const std::u16string& name, DWORD dwType, std::vector<BYTE> data)
{
    regfile::Value value;
    value.name = name;
    value.dwType = dwType;
    value.data = std::move(data);
    return value;
}

// The key is the same in each case, so only its values and the lines expected for them are given.
struct WriteCase {
    const char* what;
    std::vector<regfile::Value> values;
    std::string lines;  // what follows the key's line
};

TEST(RegFile, KeysAreWrittenAsRegEditText)
{
    // Only a REG_DWORD of exactly four bytes gets the dword: form; the other values here are
    // written as hex with their type, even strings and plain binary. In the long case the name and
    // "hex(3):" take 11 columns and each byte with its comma 3: after 21 bytes the line is at 74,
    // after 22 at 77, past 76, so it breaks there and the other 8 bytes follow.
    const WriteCase cases[] = {
        {"dword", {MakeValue(u"Port", REG_DWORD, {0x2a, 0, 0, 0})}, "\"Port\"=dword:0000002a\n"},
        {"a dword of another size is hex",
         {MakeValue(u"Short", REG_DWORD, {1, 2})},
         "\"Short\"=hex(4):01,02\n"},
        {"string, default name", {MakeValue(u"", REG_SZ, {0x43, 0, 0, 0})}, "@=hex(1):43,00,00,00\n"},
        {"quotes and backslashes in a name", {MakeValue(u"a\"b\\", REG_BINARY, {})}, "\"a\\\"b\\\\\"=hex(3):\n"},
        {"a long list continues past column 76",
         {MakeValue(u"L", REG_BINARY, std::vector<BYTE>(30, 0xab))},
         "\"L\"=hex(3):ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
         "  ab,ab,ab,ab,ab,ab,ab,ab\n"},
    };
    for (const WriteCase& c : cases) {
        regfile::Contents contents;
        regfile::Section section;
        section.root = regfile::kLocalMachine;
        section.path = {u"A", u"B"};
        section.values = c.values;
        contents.sections.push_back(section);
        // The blank line before the key's header is part of the written form.
        EXPECT_EQ(regfile::Serialize(contents),
                  kHead + "\n[HKEY_LOCAL_MACHINE\\A\\B]\n" + c.lines) << c.what;

        // What is written reads back exactly.
        regfile::Contents back = regfile::Parse(regfile::Serialize(contents));
        EXPECT_EQ(back.state, FileState::Parsed) << c.what;
        // Compared as described keys and not as text, so type, size and bytes must survive the
        // round trip, whichever form they were written in.
        EXPECT_EQ(Describe(back), Describe(contents)) << c.what;
    }
}

TEST(RegFile, LogicalLinesEndAtLfCrLfOrCrAndJoinContinuations)
{
    using Lines = std::vector<std::string>;
    // A line end separates lines, so a text that ends in one has an empty last line, and the empty
    // text is one empty line. CR LF counts once, but LF CR is two ends. A backslash with nothing
    // after it drops its line, while a backslash before a final CR joins an empty line and keeps
    // "a".
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {""}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a,\\\n   b\nc", {"a,b", "c"}},
        {"a\\\r\n\tb", {"ab"}},
        {"a\\", {}},
        {"a\rb", {"a", "b"}},
        {"a\r\rb\r", {"a", "", "b", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\\\r  b\rc", {"ab", "c"}},
        {"a\\\r", {"a"}},
        {"\r", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regfile::LogicalLines(c.text), c.lines) << c.text;
}

TEST(RegFile, LogicalLinesSayWhereEachStartsAndWhatACutOffContinuationHeld)
{
    const struct {
        std::string text;
        std::vector<size_t> first;
        const char* cutOff;  // null: none
        size_t nCutOffLine;
    } cases[] = {
        {"a\nb\r\nc\rd", {1, 2, 3, 4}, nullptr, 0},
        {"a,\\\n  b\nc", {1, 3}, nullptr, 0},
        {"a\\\r\n\\\r\nb\n\nc", {1, 4, 5}, nullptr, 0},
        {"a\nb,\\\n  c,\\", {1}, "b,c,", 2},
        {"a\\", {}, "a", 1},
        {"a\n\\", {1}, "", 2},
    };
    for (const auto& c : cases) {
        regfile::LineStarts starts;
        std::vector<std::string> lines = regfile::LogicalLines(c.text, &starts);
        // Asking for the starts must not change the lines themselves.
        EXPECT_EQ(lines, regfile::LogicalLines(c.text)) << c.text;
        EXPECT_EQ(starts.first, c.first) << c.text;
        // The flag is needed beside the text: in the last case a lone backslash is cut off, yet
        // what it held is empty.
        EXPECT_EQ(starts.bCutOff, c.cutOff != nullptr) << c.text;
        EXPECT_EQ(starts.cutOff, c.cutOff != nullptr ? c.cutOff : "") << c.text;
        EXPECT_EQ(starts.nCutOffLine, c.nCutOffLine) << c.text;
    }
}

// The unread lines as one line each: "kind@line: text (+under, again on n)".
std::string DescribeLines(const regfile::Contents& contents)
{
    // Indexed by the number of line.kind, so the order must follow the enumerators of UnreadLine.
    // A new kind needs its word here, or the index runs past the end.
    static const char* const kKinds[] = {"damaged", "outside", "header", "cut", "again"};
    std::string out;
    for (const regfile::UnreadLine& line : contents.unread) {
        out += std::string(kKinds[line.kind]) + "@" + std::to_string(line.nLine) + ": " + line.text;
        // Zero means nothing to tell for both counts, so they are printed only when set.
        if (line.nLinesUnder > 0)
            out += " +" + std::to_string(line.nLinesUnder);
        if (line.nNamedAgainOn > 0)
            out += " again on " + std::to_string(line.nNamedAgainOn);
        out += "\n";
    }
    return out;
}

TEST(RegFile, LinesThatDoNotReadAreListedWithWhereTheyStand)
{
    const struct {
        const char* what;
        std::string text;
        std::string unread;  // DescribeLines() of what was not read
    } cases[] = {
        {"a file that reads whole: comments, blanks, a value twice with the same data, continuations",
         kHead + "; note\n\n[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n\"x\"=dword:00000001\n\"B\"=hex:01,\\\n  02\n", ""},
        {"damaged value lines, the rest of the key still read",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"Open=dword:1\n\"Good\"=dword:3\n  \"Bad\"=dword:xyz  \n",
         "damaged@3: \"Open=dword:1\ndamaged@5: \"Bad\"=dword:xyz\n"},
        {"a damaged key header and the lines under it, up to the next key",
         kHead + "[HKEY_LOCAL_MACHINE\\A\n\"X\"=dword:1\n; note\n\n\"Y\"=dword:zz\n[HKEY_LOCAL_MACHINE\\B]\n\"Z\"=dword:1\n",
         "header@2: [HKEY_LOCAL_MACHINE\\A +2\n"},
        {"other roots and deletions are key headers that do not read",
         kHead + "[HKEY_USERS\\A]\n[-HKEY_LOCAL_MACHINE\\A]\n\"Z\"=dword:1\n[]\n",
         "header@2: [HKEY_USERS\\A]\nheader@3: [-HKEY_LOCAL_MACHINE\\A] +1\nheader@5: []\n"},
        {"values before the first key", kHead + "\"X\"=dword:1\n@=\"d\"\n[HKEY_LOCAL_MACHINE\\A]\n",
         "outside@2: \"X\"=dword:1\noutside@3: @=\"d\"\n"},
        {"a value named again with other data, in the same key named twice",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n[HKEY_LOCAL_MACHINE\\B]\n[HKEY_LOCAL_MACHINE\\a]\n\"x\"=dword:2\n",
         "again@3: \"X\"=dword:1 again on 6\n"},
        {"a root in other letters is no root", kHead + "[hkey_local_machine\\A]\n\"X\"=dword:1\n",
         "header@2: [hkey_local_machine\\A] +1\n"},
        {"named again under the same key, then once more",
         kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n[HKEY_LOCAL_MACHINE\\a]\n\"x\"=hex(4):03,00,00,00\n\"X\"=dword:2\n",
         "again@3: \"X\"=dword:1 again on 5\nagain@5: \"x\"=hex(4):03,00,00,00 again on 6\n"},
        {"line numbers count every kind of line end and continued lines",
         "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\"B\"=hex:01,\\\r\n  02\n\"C\"=bad\n",
         "damaged@5: \"C\"=bad\n"},
        {"a continuation cut off by the end", kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:1\n\"Y\"=hex:01,\\\n  02,\\",
         "cut@4: \"Y\"=hex:01,02,\n"},
    };
    for (const auto& c : cases) {
        regfile::Contents contents = regfile::Parse(c.text);
        // Unread lines do not make a file Foreign; the list is the only sign of them.
        EXPECT_EQ(contents.state, FileState::Parsed) << c.what;
        EXPECT_EQ(DescribeLines(contents), c.unread) << c.what;
        // What is written of the keys reads whole.
        EXPECT_TRUE(regfile::Parse(regfile::Serialize(contents)).unread.empty()) << c.what;
    }
    EXPECT_TRUE(regfile::Parse("not a registry\n\"X\"=1\n").unread.empty()) << "a foreign file is not read at all";
}

TEST(RegFile, UnreadLinesAreDescribedByNumberAndTextTheFirstThreeAndHowManyMore)
{
    // Builds an entry by hand, so the wording is tested without Parse and in orders and mixes that
    // a short text would not give.
    auto line = [](regfile::UnreadLine::Kind kind, size_t nLine, const std::string& text, size_t nUnder = 0,
                   size_t nAgain = 0) {
        regfile::UnreadLine unread;
        unread.kind = kind;
        unread.nLine = nLine;
        unread.text = text;
        unread.nLinesUnder = nUnder;
        unread.nNamedAgainOn = nAgain;
        return unread;
    };
    using Kind = regfile::UnreadLine;
    // Entries come out by line number whatever their order: 2, 9, 3 is told as 2, 3, 9. The rest
    // is counted in lines, not entries: a header with 3 lines under it and one damaged line make 5
    // more. In the long line the 59 x are followed by a two-byte character, and keeping one byte
    // more would split it.
    const struct {
        const char* what;
        std::vector<regfile::UnreadLine> unread;
        std::string words;
    } cases[] = {
        {"each kind", {line(Kind::Damaged, 4, "\"X\"=dwrd:5a"), line(Kind::KeyHeader, 7, "[HKEY_X", 2)},
         "line 4: \"X\"=dwrd:5a; line 7: [HKEY_X, a key header, and the 2 lines under it"},
        {"one line under a header, a header alone", {line(Kind::KeyHeader, 2, "[A", 1), line(Kind::KeyHeader, 5, "[B")},
         "line 2: [A, a key header, and the line under it; line 5: [B, a key header"},
        {"outside, cut off, named again",
         {line(Kind::OutsideKey, 2, "@=1"), line(Kind::CutOff, 9, "\"Y\"=hex:01,"), line(Kind::NamedAgain, 3, "\"X\"=dword:1", 0, 6)},
         "line 2: @=1, outside any key; line 3: \"X\"=dword:1, named again on line 6; line 9: \"Y\"=hex:01,, cut off by the end of the file"},
        {"more than three, the rest counted in lines",
         {line(Kind::Damaged, 2, "a"), line(Kind::Damaged, 3, "b"), line(Kind::Damaged, 4, "c"),
          line(Kind::KeyHeader, 5, "[d", 3), line(Kind::Damaged, 9, "e")},
         "line 2: a; line 3: b; line 4: c; and 5 more lines"},
        {"one more", {line(Kind::Damaged, 2, "a"), line(Kind::Damaged, 3, "b"), line(Kind::Damaged, 4, "c"), line(Kind::Damaged, 5, "d")},
         "line 2: a; line 3: b; line 4: c; and 1 more line"},
        {"a long line is cut where a character begins, control bytes shown as ?",
         {line(Kind::Damaged, 2, std::string(59, 'x') + "\xC3\xA9tail\x01"), line(Kind::Damaged, 3, "a\x01\x7f" "b")},
         "line 2: " + std::string(59, 'x') + "...; line 3: a??b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regfile::DescribeUnread(c.unread), c.words) << c.what;
}

}  // namespace
