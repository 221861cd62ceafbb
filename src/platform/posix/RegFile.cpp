// The registry file's text, read and written.
#include "RegFile.h"

#include "PlatformInternal.h"

#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace ovplatform {
namespace regfile {

// Turns the bytes of a registry file into keys and values, and turns them back into text, without
// opening a file itself. Parse settles the encoding and hands UTF-8 text to ParseRegistry, which
// takes its lines from LogicalLines, checks the header and then files each value under the last
// key header that parsed. What cannot be filed goes into the unread list, which DescribeUnread
// later puts into words. Serialize goes the other way and writes only forms that the parsing half
// accepts, so a change to quoting, hex lists or line wrapping has to be made on both sides. The
// functions share nothing but constants; results travel through arguments and return values.
const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kLocalMachine[] = "HKEY_LOCAL_MACHINE";
const char kCurrentUser[] = "HKEY_CURRENT_USER";

namespace {

const size_t kWrapColumn = 76;  // hex lists continue on the next line past this column

// Folds a to z only, so names that differ in the case of an accented letter stay different.
// SameName and both IndexKey functions go through it, which keeps the parser's idea of a repeated
// name equal to that of the lookups.
char16_t AsciiUpper(char16_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c;
}

// Text of a file saved as UTF-16LE with its byte-order mark, as UTF-8.
std::string Utf8OfUtf16File(const std::string& bytes)
{
    std::u16string text;
    // Starts behind the two mark bytes; an odd byte at the end has no partner and is dropped. The
    // casts to unsigned char keep a byte such as 0xE9 from being sign-extended and filling the
    // high half with ones: E9 00 becomes 0x00E9.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return ToUtf8(text);
}

// Removes the blanks around the text, in place: a file of many short lines
// would otherwise copy each.
void Trim(std::string* pText)
{
    size_t last = pText->find_last_not_of(" \t");
    if (last == std::string::npos) {
        pText->clear();
        return;
    }
    // The tail goes first, so the erase at the front has fewer bytes to move. That second search
    // cannot fail, since a non-blank character was found above.
    pText->erase(last + 1);
    pText->erase(0, pText->find_first_not_of(" \t"));
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "[ROOT\path]"; false for anything else, deletions ("[-...]") included.
bool ParseSectionLine(const std::string& line, Section* pSection)
{
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return false;
    // The root is ASCII and a backslash is one byte in UTF-8: only the path
    // below the root needs converting.
    const size_t nClose = line.size() - 1;
    // find gives npos, the largest size_t, when there is no backslash, so min falls back to the
    // closing bracket. "[HKEY_CURRENT_USER]" has 19 characters: nClose and slash are both 18, and
    // the root is the 17 characters from index 1.
    const size_t slash = std::min(line.find('\\', 1), nClose);
    const std::string root = line.substr(1, slash - 1);
    // The root is compared exactly, case included. A deletion fails here too, because its root
    // begins with '-'.
    if (root != kLocalMachine && root != kCurrentUser)
        return false;
    pSection->root = root;
    // SplitPath appends to the list it is given, so the path must be empty beforehand.
    pSection->path.clear();
    if (slash == nClose)
        return true;
    const std::u16string path = FromUtf8(line.substr(slash + 1, nClose - slash - 1));
    return SplitPath(path.c_str(), &pSection->path);
}

// A quoted text at *pPos with \\ and \" escapes; *pPos moves past it.
bool ParseQuoted(const std::string& line, size_t* pPos, std::string* pText)
{
    size_t i = *pPos;
    if (i >= line.size() || line[i] != '"')
        return false;
    pText->clear();
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *pPos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"'))
            c = line[++i];
        pText->push_back(c);
    }
    return false;  // unterminated
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Up to nMaxDigits hex digits as a number; false when there are none or more.
bool ParseHexNumber(const std::string& text, size_t nMaxDigits, uint32_t* pValue)
{
    // The digit limit also guards the arithmetic: callers pass at most 8, which just fills 32
    // bits. "1f" gives 1 * 16 + 15 = 31. *pValue is written only on success.
    if (text.empty() || text.size() > nMaxDigits)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *pValue = value;
    return true;
}

// "xx,xx,...": two hex digits a byte, spaces allowed around each. A list
// that ends in a comma or a lone digit was cut short and does not parse.
bool ParseHexList(const std::string& text, std::vector<BYTE>* pData)
{
    pData->clear();
    if (Trimmed(text).empty())
        return true;  // no bytes at all
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        uint32_t byte;
        // The length test demands both digits, since ParseHexNumber alone would accept one. "0a,
        // ff" gives two bytes, while "01,,02" fails on its empty item. Bytes read before a failure
        // stay in *pData, so a caller must drop the value on false.
        if (item.size() != 2 || !ParseHexNumber(item, 2, &byte))
            return false;
        pData->push_back(static_cast<BYTE>(byte));
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool ParseData(const std::string& text, Value* pValue)
{
    uint32_t number;
    if (text.compare(0, 6, "dword:") == 0) {
        // Fewer than eight digits will do, but a blank after the colon will not, as it is no hex
        // digit.
        if (!ParseHexNumber(text.substr(6), 8, &number))
            return false;
        pValue->dwType = REG_DWORD;
        // The bytes are stored in the machine's own order, and ValueLine copies them back the same
        // way, so the number survives a rewrite.
        pValue->data.assign(reinterpret_cast<const BYTE*>(&number), reinterpret_cast<const BYTE*>(&number) + 4);
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        pValue->dwType = REG_BINARY;
        return ParseHexList(text.substr(4), &pValue->data);
    }
    if (text.compare(0, 4, "hex(") == 0) {
        // The type in the brackets is itself hexadecimal and may be any 32-bit number; it is kept
        // as it stands, known or not.
        size_t close = text.find("):", 4);
        if (close == std::string::npos || !ParseHexNumber(text.substr(4, close - 4), 8, &number))
            return false;
        pValue->dwType = number;
        return ParseHexList(text.substr(close + 2), &pValue->data);
    }
    size_t pos = 0;
    std::string quoted;
    // Anything behind the closing quote makes the whole value unreadable; it is not cut off
    // silently.
    if (!ParseQuoted(text, &pos, &quoted) || pos != text.size())
        return false;
    std::u16string wide = FromUtf8(quoted);
    // The terminating zero is part of a string's data: "A" is stored as two UTF-16 units, four
    // bytes.
    wide.push_back(0);
    pValue->dwType = REG_SZ;
    pValue->data.assign(reinterpret_cast<const BYTE*>(wide.data()),
                        reinterpret_cast<const BYTE*>(wide.data() + wide.size()));
    return true;
}

// "NAME"=data or @=data.
bool ParseValueLine(const std::string& line, Value* pValue)
{
    size_t pos = 0;
    std::string name;
    // An '@' leaves the name empty, and so does a quoted empty name, so both spellings address the
    // default value.
    if (!line.empty() && line[0] == '@')
        pos = 1;
    else if (!ParseQuoted(line, &pos, &name))
        return false;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    pValue->name = FromUtf8(name);
    return StorableName(pValue->name) && ParseData(Trimmed(line.substr(pos + 1)), pValue);
}

// The key of a section name in the parse's index: the root and the names,
// upper-cased as SameName compares them. Names hold no control character, so
// '\n' cannot occur inside one.
std::u16string IndexKey(const std::string& root, const std::vector<std::u16string>& path)
{
    std::u16string key(root.begin(), root.end());  // one of the two ASCII root names
    for (const std::u16string& name : path) {
        // Without a separator the paths A\BC and AB\C would share one key and their values would
        // be merged.
        key.push_back(u'\n');
        for (char16_t c : name)
            key.push_back(AsciiUpper(c));
    }
    return key;
}

std::u16string IndexKey(const std::u16string& name)
{
    std::u16string key;
    for (char16_t c : name)
        key.push_back(AsciiUpper(c));
    return key;
}

// Why a text that does not start with the header cannot be read, in words.
std::string WhyForeign(const std::string& firstLine)
{
    static const char kFamily[] = "Windows Registry Editor Version ";
    if (firstLine.compare(0, sizeof kFamily - 1, kFamily) == 0)
        return "its header names another version (" + firstLine.substr(0, 60) + ")";
    if (firstLine == "REGEDIT4")
        return "it is in the older REGEDIT4 format";
    for (char c : firstLine) {
        // The cast matters for UTF-8: where char is signed, bytes from 0x80 up would be negative,
        // count as below 0x20 and make accented text "not text".
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return "it is not text";
    }
    return "its first line is not the registry header";
}

UnreadLine Unread(UnreadLine::Kind kind, size_t nLine, const std::string& text)
{
    UnreadLine unread;
    unread.kind = kind;
    unread.nLine = nLine;
    unread.text = text;
    return unread;
}

void ParseRegistry(const std::string& text, Contents* pFile)
{
    LineStarts starts;
    std::vector<std::string> lines = LogicalLines(text, &starts);
    // There can be no lines at all: a text that is one continuation cut off by its end yields
    // none.
    if (lines.empty() || Trimmed(lines[0]) != kHeader) {
        pFile->state = FileState::Foreign;
        pFile->problem = WhyForeign(lines.empty() ? std::string() : Trimmed(lines[0]));
        return;
    }
    pFile->state = FileState::Parsed;
    std::vector<UnreadLine>& unread = pFile->unread;
    // Sections and values by name, so that a file of many keys reads in
    // linear time: a search of every earlier key per line would not.
    std::unordered_map<std::u16string, size_t> sectionIndex;
    // valueIndex and valueLines run parallel to pFile->sections, so all three must grow together
    // whenever a section is added.
    std::vector<std::unordered_map<std::u16string, size_t>> valueIndex;  // per section
    std::vector<std::vector<size_t>> valueLines;  // per section, per value: the line its data came from
    size_t current = SIZE_MAX;     // values outside a valid section are skipped
    size_t brokenHeader = SIZE_MAX;  // the unread key header the skipped values are under, if any
    for (size_t i = 1; i < lines.size(); ++i) {
        // Trimmed in the vector itself, because a line may be quoted again later, when a repeat of
        // its value name is found.
        Trim(&lines[i]);
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            Section section;
            // Both are reset before the header is parsed. Otherwise the values under a header that
            // fails would land in the key before it.
            current = SIZE_MAX;
            brokenHeader = SIZE_MAX;
            if (!ParseSectionLine(line, &section)) {
                brokenHeader = unread.size();
                unread.push_back(Unread(UnreadLine::KeyHeader, starts.first[i], line));
                continue;
            }
            // The next free index is offered; if the key is already known, emplace keeps the old
            // entry and the values that follow join the earlier section. Indexes are kept instead
            // of pointers because the vector moves its sections as it grows.
            auto found = sectionIndex.emplace(IndexKey(section.root, section.path), pFile->sections.size());
            if (found.second) {
                pFile->sections.push_back(std::move(section));
                valueIndex.emplace_back();
                valueLines.emplace_back();
            }
            current = found.first->second;
            continue;
        }
        // Under an unreadable header the lines are only counted on that header's entry, whereas
        // before the first header each gets an entry of its own. Blank lines and comments were
        // skipped above and count in neither case.
        if (current == SIZE_MAX) {
            if (brokenHeader != SIZE_MAX)
                ++unread[brokenHeader].nLinesUnder;
            else
                unread.push_back(Unread(UnreadLine::OutsideKey, starts.first[i], line));
            continue;
        }
        Value value;
        if (!ParseValueLine(line, &value)) {
            unread.push_back(Unread(UnreadLine::Damaged, starts.first[i], line));
            continue;
        }
        std::vector<Value>& values = pFile->sections[current].values;
        auto found = valueIndex[current].emplace(IndexKey(value.name), values.size());
        if (found.second) {
            values.push_back(std::move(value));
            valueLines[current].push_back(i);
            continue;
        }
        // The first occurrence keeps its place and the spelling of its name; only type and data
        // are replaced.
        Value& earlier = values[found.first->second];
        size_t& earlierLine = valueLines[current][found.first->second];
        if (earlier.dwType != value.dwType || earlier.data != value.data) {
            UnreadLine replaced = Unread(UnreadLine::NamedAgain, starts.first[earlierLine], lines[earlierLine]);
            replaced.nNamedAgainOn = starts.first[i];
            unread.push_back(replaced);
        }
        earlier.dwType = value.dwType;
        earlier.data = std::move(value.data);
        earlierLine = i;
    }
    if (starts.bCutOff && !Trimmed(starts.cutOff).empty())
        unread.push_back(Unread(UnreadLine::CutOff, starts.nCutOffLine, Trimmed(starts.cutOff)));
}

// At most 60 bytes of a line, cut where a character begins, with what is no
// text shown as '?'.
std::string Excerpt(const std::string& text)
{
    const size_t kMaxBytes = 60;
    size_t n = text.size();
    if (n > kMaxBytes) {
        n = kMaxBytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character occupies
        // bytes 59 and 60, text[60] is such a byte, so n drops to 59 and the character is left out
        // whole.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::string out = text.substr(0, n);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return n < text.size() ? out + "..." : out;
}

std::string Words(const UnreadLine& line)
{
    std::string words = "line " + std::to_string(line.nLine) + ": " + Excerpt(line.text);
    switch (line.kind) {
    case UnreadLine::OutsideKey:
        return words + ", outside any key";
    case UnreadLine::KeyHeader:
        words += ", a key header";
        if (line.nLinesUnder == 1)
            words += ", and the line under it";
        else if (line.nLinesUnder > 1)
            words += ", and the " + std::to_string(line.nLinesUnder) + " lines under it";
        return words;
    case UnreadLine::CutOff:
        return words + ", cut off by the end of the file";
    case UnreadLine::NamedAgain:
        return words + ", named again on line " + std::to_string(line.nNamedAgainOn);
    case UnreadLine::Damaged:
        break;
    }
    return words;
}

// Escapes exactly the two characters that ParseQuoted unescapes. Going byte by byte is enough,
// since the bytes of a longer UTF-8 character are all 0x80 or above and never look like a quote or
// backslash.
std::string QuotedName(const std::u16string& name)
{
    if (name.empty())
        return "@";
    std::string out = "\"";
    for (char c : ToUtf8(name)) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string ValueLine(const Value& value)
{
    char buffer[32];
    std::string line = QuotedName(value.name) + "=";
    // A REG_DWORD of any other length goes out as a hex list, which keeps its exact bytes. Strings
    // do as well: the quoted form would add a terminator on reading, even to data stored without
    // one.
    if (value.dwType == REG_DWORD && value.data.size() == 4) {
        uint32_t number;
        memcpy(&number, value.data.data(), 4);
        snprintf(buffer, sizeof buffer, "dword:%08x", number);
        return line + buffer + "\n";
    }
    snprintf(buffer, sizeof buffer, "hex(%x):", value.dwType);
    line += buffer;
    size_t column = line.size();
    for (size_t i = 0; i < value.data.size(); ++i) {
        snprintf(buffer, sizeof buffer, "%02x", value.data[i]);
        line += buffer;
        column += 2;
        // Leaves before the comma, because ParseHexList refuses a list that ends in one.
        if (i + 1 == value.data.size())
            break;
        line += ",";
        ++column;
        // Tested after a whole byte and its comma, so a pair is never split. "A"=hex(3): takes 11
        // columns and each byte 3 more: after 21 bytes the column is 74, after 22 it is 77 and the
        // line wraps. Later lines start at 2 and hold 25 bytes. LogicalLines removes the backslash
        // and the indentation again.
        if (column >= kWrapColumn) {
            line += "\\\n  ";
            column = 2;
        }
    }
    return line + "\n";
}

}  // namespace


bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

// Compares whole names, so Soft is no prefix of Software. An empty prefix matches every path.
bool IsPathPrefix(const std::vector<std::u16string>& prefix, const std::vector<std::u16string>& path)
{
    if (prefix.size() > path.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!SameName(prefix[i], path[i]))
            return false;
    }
    return true;
}

// The empty name passes, as the default value needs it.
bool StorableName(const std::u16string& name)
{
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Appends to *pNames without clearing it, and the final check covers names that were already
// there. "\A\\B\" gives A and B; a null or empty path gives no names and true. On false the names
// are left in the list.
bool SplitPath(const WCHAR* pszPath, std::vector<std::u16string>* pNames)
{
    std::u16string name;
    for (const WCHAR* p = pszPath; p != nullptr && *p != 0; ++p) {
        if (*p != '\\') {
            name.push_back(*p);
            continue;
        }
        if (!name.empty())
            pNames->push_back(name);
        name.clear();
    }
    if (!name.empty())
        pNames->push_back(name);
    for (const std::u16string& n : *pNames) {
        if (!StorableName(n))
            return false;
    }
    return true;
}

std::vector<std::string> LogicalLines(const std::string& text, LineStarts* pStarts)
{
    std::vector<std::string> lines;
    std::vector<size_t> first;
    std::string current;
    bool bContinuing = false;
    size_t start = 0;
    size_t nLine = 1;       // the line being read, counted from 1
    size_t nStarted = 1;    // the line on which the current logical line started
    for (;;) {
        // Held still during a continuation, so a joined line is reported by the number of its
        // first physical line.
        if (!bContinuing)
            nStarted = nLine;
        // A line ends at LF, CR LF or a CR alone (files saved by older editors).
        size_t end = text.find_first_of("\r\n", start);
        // Stays npos when no line end is found, which marks the last line. A text ending in a line
        // end thus yields one more, empty line, and an empty text yields a single empty one.
        size_t next = std::string::npos;
        if (end == std::string::npos)
            end = text.size();
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            next = end + 2;
        else
            next = end + 1;
        size_t firstByte = start;
        if (bContinuing) {
            // Only continuation lines lose their leading blanks here; a line that starts afresh
            // keeps them for the caller to trim.
            while (firstByte < end && (text[firstByte] == ' ' || text[firstByte] == '\t'))
                ++firstByte;
        }
        current.append(text, firstByte, end - firstByte);
        // The backslash must be the very last character: with a blank behind it, the line ends
        // there.
        bContinuing = !current.empty() && current.back() == '\\';
        if (bContinuing) {
            current.pop_back();
        } else {
            lines.push_back(current);
            first.push_back(nStarted);
            current.clear();
        }
        if (next == std::string::npos)
            break;
        start = next;
        ++nLine;
    }
    // A continuation cut off by the end of the file is incomplete: dropped.
    if (pStarts != nullptr) {
        pStarts->first = std::move(first);
        pStarts->bCutOff = bContinuing;
        pStarts->cutOff = bContinuing ? current : std::string();
        pStarts->nCutOffLine = bContinuing ? nStarted : 0;
    }
    return lines;
}

std::string DescribeUnread(const std::vector<UnreadLine>& unread)
{
    const size_t kListed = 3;
    // A value named again is found at the later line: the words go down the file.
    std::vector<UnreadLine> inOrder(unread);
    // Stable, so entries with the same line number keep the order in which they were found.
    std::stable_sort(inOrder.begin(), inOrder.end(),
                     [](const UnreadLine& a, const UnreadLine& b) { return a.nLine < b.nLine; });
    std::string words;
    size_t nMoreLines = 0;
    for (size_t i = 0; i < inOrder.size(); ++i) {
        if (i < kListed)
            words += (i > 0 ? "; " : "") + Words(inOrder[i]);
        else
            nMoreLines += 1 + inOrder[i].nLinesUnder;
    }
    if (nMoreLines == 1)
        words += "; and 1 more line";
    else if (nMoreLines > 1)
        words += "; and " + std::to_string(nMoreLines) + " more lines";
    return words;
}

// A replaced value keeps its position and the old spelling of its name; a new one goes to the end.
// The result tells a caller whether the list changed.
bool StoreValue(std::vector<Value>* pValues, const Value& value)
{
    for (Value& existing : *pValues) {
        if (SameName(existing.name, value.name)) {
            if (existing.dwType == value.dwType && existing.data == value.data)
                return false;
            existing.dwType = value.dwType;
            existing.data = value.data;
            return true;
        }
    }
    pValues->push_back(value);
    return true;
}

const Section* FindSection(const Contents* pFile, const std::string& root, const std::vector<std::u16string>& path)
{
    for (const Section& section : pFile->sections) {
        // Equal length plus the prefix test means the same key. The root is compared with case,
        // the names without. The pointer returned leads into the sections vector and is void once
        // that vector grows.
        if (section.root == root && section.path.size() == path.size() && IsPathPrefix(path, section.path))
            return &section;
    }
    return nullptr;
}

Section* FindSection(Contents* pFile, const std::string& root, const std::vector<std::u16string>& path)
{
    // Casting const away is sound here because the caller passed a non-const Contents to begin
    // with.
    return const_cast<Section*>(FindSection(static_cast<const Contents*>(pFile), root, path));
}

Contents Parse(const std::string& bytes)
{
    Contents contents;
    if (bytes.empty())
        return contents;  // an empty file is a fresh registry
    // The mark has to go, or the first line would not equal the header. The UTF-16 mark is left
    // on, since Utf8OfUtf16File skips it. A file holding nothing but a mark is not empty in the
    // sense above: it has no header and comes out as Foreign.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        ParseRegistry(bytes.substr(3), &contents);
    else if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        ParseRegistry(Utf8OfUtf16File(bytes), &contents);
    else
        ParseRegistry(bytes, &contents);
    return contents;
}

// Writes the sections and values alone, in their stored order; state, problem and unread are not
// consulted. Contents without sections give just the header line, which Parse reads as a Parsed
// file with no keys.
std::string Serialize(const Contents& file)
{
    std::string text = std::string(kHeader) + "\n";
    for (const Section& section : file.sections) {
        std::u16string name = FromUtf8(section.root);
        for (const std::u16string& key : section.path)
            name += u"\\" + key;
        text += "\n[" + ToUtf8(name) + "]\n";
        for (const Value& value : section.values)
            text += ValueLine(value);
    }
    return text;
}


}  // namespace regfile
}  // namespace ovplatform
