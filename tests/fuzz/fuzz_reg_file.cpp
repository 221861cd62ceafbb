// The registry file's text, read and written. Two directions, chosen by the
// first byte of the input:
//  - any bytes as a file: what is read writes out as a text that reads back
//    to the same keys and values, with no line left unread, and writes out
//    the same again; each line that was not read is listed where it stands;
//  - keys and values built as the registry stores them: what is written
//    reads back the same.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/posix/RegFile.h"

namespace {

using namespace ovplatform::regfile;

void Require(bool bHolds)
{
    if (!bHolds)
        abort();
}

bool SameValues(const std::vector<Value>& a, const std::vector<Value>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].dwType != b[i].dwType || a[i].data != b[i].data)
            return false;
    }
    return true;
}

bool SameContents(const Contents& a, const Contents& b)
{
    if (a.sections.size() != b.sections.size())
        return false;
    for (size_t i = 0; i < a.sections.size(); ++i) {
        const Section& x = a.sections[i];
        const Section& y = b.sections[i];
        if (x.root != y.root || x.path != y.path || !SameValues(x.values, y.values))
            return false;
    }
    return true;
}

void CheckRoundTrip(const Contents& contents)
{
    std::string text = Serialize(contents);
    Contents back = Parse(text);
    Require(back.state == FileState::Parsed);
    Require(back.unread.empty());
    Require(SameContents(back, contents));
    Require(Serialize(back) == text);
}

// A name of well-formed UTF-16 that the registry accepts: no control
// characters; mostly letters, with the characters the file escapes or
// splits on, and characters beyond ASCII and beyond the BMP.
std::u16string AnyName(FuzzedDataProvider& input, bool bKeyName)
{
    static const char16_t kUnits[] = {u'A', u'b', u'z', u'0', u' ', u'"', u'\\', u'[', u']', u'=', u'@',
                                      u';', u',', u':', u'\u00e9', u'\u20ac', u'\uffff', u'\u0080'};
    std::u16string name;
    size_t nLength = input.ConsumeIntegralInRange<size_t>(bKeyName ? 1 : 0, 12);
    for (size_t i = 0; i < nLength; ++i) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            // A pair of surrogates: one character beyond the BMP.
            uint32_t codePoint = input.ConsumeIntegralInRange<uint32_t>(0x10000, 0x10FFFF) - 0x10000;
            name.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            name.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
            break;
        }
        case 1: {
            char16_t unit = input.ConsumeIntegralInRange<char16_t>(0x20, 0xFFFD);
            if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0x7F)
                unit = u'x';
            name.push_back(unit);
            break;
        }
        default:
            name.push_back(input.PickValueInArray(kUnits));
            break;
        }
    }
    // A key's names are what SplitPath leaves between backslashes.
    if (bKeyName) {
        for (char16_t& unit : name) {
            if (unit == u'\\')
                unit = u'/';
        }
    }
    return name;
}

Contents AnyContents(FuzzedDataProvider& input)
{
    Contents contents;
    contents.state = FileState::Parsed;
    size_t nSections = input.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t s = 0; s < nSections && input.remaining_bytes() > 0; ++s) {
        std::string root = input.ConsumeBool() ? kLocalMachine : kCurrentUser;
        std::vector<std::u16string> path;
        size_t nDepth = input.ConsumeIntegralInRange<size_t>(0, 4);
        for (size_t d = 0; d < nDepth; ++d)
            path.push_back(AnyName(input, true));
        Section* pSection = FindSection(&contents, root, path);
        if (pSection == nullptr) {
            contents.sections.push_back(Section{root, path, {}});
            pSection = &contents.sections.back();
        }
        size_t nValues = input.ConsumeIntegralInRange<size_t>(0, 5);
        for (size_t v = 0; v < nValues; ++v) {
            Value value;
            value.name = AnyName(input, false);
            static const DWORD kTypes[] = {REG_NONE, REG_SZ, REG_BINARY, REG_DWORD, 7, 0x7fffffff, 0xffffffff};
            value.dwType = input.ConsumeBool() ? input.PickValueInArray(kTypes) : input.ConsumeIntegral<DWORD>();
            value.data = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange<size_t>(0, 300));
            StoreValue(&pSection->values, value);
        }
    }
    return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        FuzzedDataProvider input(data + 1, size - 1);
        CheckRoundTrip(AnyContents(input));
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Contents read = Parse(bytes);
    if (read.state != FileState::Parsed) {
        Require(read.unread.empty());
        return 0;
    }
    // Every unread line lies below the header and within the text (a UTF-16
    // file has two bytes a character), and says what it held.
    for (const UnreadLine& line : read.unread) {
        Require(line.nLine >= 2 && line.nLine <= bytes.size() + 1);
        Require(!line.text.empty());
        Require(line.kind != UnreadLine::KeyHeader || line.text[0] == '[');
        Require(line.kind != UnreadLine::NamedAgain || line.nNamedAgainOn > line.nLine);
    }
    Require(read.unread.empty() || !DescribeUnread(read.unread).empty());
    CheckRoundTrip(read);
    return 0;
}
