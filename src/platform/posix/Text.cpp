// The ANSI conversions in the code page CodePage.cpp chooses (Windows-1252,
// the terminal's system code page, ISO-8859-1 or UTF-8), the terminal's
// wsprintfW and _wtol, and UTF-8 to UTF-16 for the files the platform keeps
// (Utf8.cpp has the other way).
#include "PlatformInternal.h"

#include <stdarg.h>

#include <climits>

namespace ovplatform {
namespace {

// Unicode of the bytes 0x80-0x9F; the five bytes that Windows-1252 leaves
// undefined stand for themselves.
const WCHAR kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes outside 0x80 to 0x9F have the same number in Unicode, so 0xE9 passes through, while 0x80
// becomes 0x20AC. NarrowUnit is the way back and searches the same table.
WCHAR WidenByte(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

// The Windows-1252 byte of a unit; false when the code page lacks it.
bool NarrowUnit(WCHAR unit, unsigned char* pByte)
{
    // Units 0x80 to 0x9F must go through the table: 0x0081 is found there and gives byte 0x81, but
    // 0x0080 is in no entry and is refused.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        *pByte = static_cast<unsigned char>(unit);
        return true;
    }
    // The index gives the byte: 0x2122 sits at 25, so it becomes 0x80 + 25 = 0x99.
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == unit) {
            *pByte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

const int kFormatLimit = 1024;  // units wsprintfW writes at most, NUL included

// Output of wsprintfW, cut at kFormatLimit - 1 units.
class FormatOutput {
public:
    explicit FormatOutput(WCHAR* pszDest) : m_pszDest(pszDest) {}

    void Put(WCHAR unit)
    {
        // Units past the limit are dropped and not counted, which keeps the last of the 1024
        // places free for the NUL that Finish writes.
        if (m_nWritten < kFormatLimit - 1)
            m_pszDest[m_nWritten++] = unit;
    }

    void Pad(WCHAR unit, int nCount)
    {
        for (int i = 0; i < nCount; ++i)
            Put(unit);
    }

    // Call it last, since Put leaves the buffer without a NUL. The count returned is that of the
    // units kept, at most 1023, not of those offered.
    int Finish()
    {
        m_pszDest[m_nWritten] = 0;
        return m_nWritten;
    }

private:
    WCHAR* m_pszDest;    // the caller's buffer
    int m_nWritten = 0;  // units written so far, without the NUL
};

// One conversion's flags and width.
struct FieldFormat {
    bool bLeft = false;  // '-': pad on the right
    bool bZero = false;  // '0': pad numbers with zeros
    int nWidth = 0;      // minimum units
};

void PutField(FormatOutput* pOut, const FieldFormat& field, const WCHAR* pUnits, int nUnits, bool bNumber)
{
    // The width is only a minimum: a longer field goes out whole, with no padding.
    int nPad = field.nWidth > nUnits ? field.nWidth - nUnits : 0;
    // Tested before the zero flag, so '-' wins when both are given: "%-06d" with 42 gives "42" and
    // four spaces.
    if (field.bLeft) {
        for (int i = 0; i < nUnits; ++i)
            pOut->Put(pUnits[i]);
        pOut->Pad(' ', nPad);
        return;
    }
    if (field.bZero && bNumber) {
        // Zeros go after the sign.
        int i = 0;
        // For "%06d" and -42 the field has three units and nPad is 3, so the output is '-', "000",
        // "42". Text starting with '-' does not get here, because bNumber is false for it.
        if (nUnits > 0 && pUnits[0] == '-') {
            pOut->Put('-');
            i = 1;
        }
        pOut->Pad('0', nPad);
        for (; i < nUnits; ++i)
            pOut->Put(pUnits[i]);
        return;
    }
    pOut->Pad(' ', nPad);
    for (int i = 0; i < nUnits; ++i)
        pOut->Put(pUnits[i]);
}

// Digits of a number in a base, into a buffer of at least 12 units.
int FormatNumber(WCHAR* pBuffer, uint32_t value, bool bNegative, unsigned base, bool bUpper)
{
    const char* digits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest result is a sign and ten decimal digits, 11 units. No NUL is added; callers go
    // by the returned length.
    WCHAR reversed[12];
    int n = 0;
    // The body runs once even for zero, which therefore gives "0" and not an empty field. Digits
    // come out lowest first, hence the reversal below.
    do {
        reversed[n++] = static_cast<WCHAR>(digits[value % base]);
        value /= base;
    } while (value != 0);
    int length = 0;
    if (bNegative)
        pBuffer[length++] = '-';
    while (n > 0)
        pBuffer[length++] = reversed[--n];
    return length;
}

// Formats one conversion at pszFormat (just after its '%'); returns the
// position after it.
const WCHAR* FormatOne(FormatOutput* pOut, const WCHAR* pszFormat, va_list* pArguments)
{
    // Points at the '%' itself, so that the default case can copy the flags, width and size back
    // out as written.
    const WCHAR* pStart = pszFormat - 1;
    FieldFormat field;
    // Flags may come in any order and repeat. All leading zeros are consumed here, so the width
    // that follows starts with a nonzero digit.
    for (;; ++pszFormat) {
        if (*pszFormat == '-')
            field.bLeft = true;
        else if (*pszFormat == '0')
            field.bZero = true;
        else
            break;
    }
    while (*pszFormat >= '0' && *pszFormat <= '9') {
        // The width stops growing once it reaches the limit, so it ends at 10239 at most and
        // cannot overflow. Further digits are still skipped, and Put drops the excess padding.
        if (field.nWidth < kFormatLimit)
            field.nWidth = field.nWidth * 10 + (*pszFormat - '0');
        ++pszFormat;
    }
    // A 'l' or 'h' size changes nothing: every integer here is 32 bits.
    if (*pszFormat == 'l' || *pszFormat == 'h')
        ++pszFormat;
    WCHAR buffer[12];
    switch (*pszFormat) {
    case 'd':
    case 'i': {
        // The list is passed by pointer, so each argument read here moves wsprintfW's own list on
        // for the next conversion.
        int32_t value = va_arg(*pArguments, int32_t);
        // Negating in unsigned arithmetic keeps the smallest value defined: -2147483648 gives the
        // magnitude 2147483648, which int32_t cannot hold.
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        PutField(pOut, field, buffer, FormatNumber(buffer, magnitude, value < 0, 10, false), true);
        break;
    }
    case 'u':
        PutField(pOut, field, buffer, FormatNumber(buffer, va_arg(*pArguments, uint32_t), false, 10, false), true);
        break;
    case 'x':
    case 'X':
        PutField(pOut, field, buffer,
                 FormatNumber(buffer, va_arg(*pArguments, uint32_t), false, 16, *pszFormat == 'X'), true);
        break;
    case 'c':
        // A unit passed through the ellipsis is promoted to int, so it has to be read as one.
        buffer[0] = static_cast<WCHAR>(va_arg(*pArguments, int));
        PutField(pOut, field, buffer, 1, false);
        break;
    case 's': {
        const WCHAR* pszText = va_arg(*pArguments, const WCHAR*);
        if (pszText == nullptr)
            pszText = u"(null)";
        PutField(pOut, field, pszText, static_cast<int>(BoundedLength(pszText, kFormatLimit)), false);
        break;
    }
    case '%':
        pOut->Put('%');
        break;
    default:
        // Not a conversion: the text stands as written (a lone '%' at the end included).
        for (const WCHAR* p = pStart; p < pszFormat; ++p)
            pOut->Put(*p);
        // The unit that stopped the parse is not consumed and no argument is read. For "%5q" this
        // puts "%5", and wsprintfW then copies the 'q'; at the end of the format its loop sees the
        // NUL and stops.
        return pszFormat;
    }
    return pszFormat + 1;
}

void AppendUtf16(std::u16string* pOut, uint32_t codePoint)
{
    if (codePoint < 0x10000) {
        pOut->push_back(static_cast<char16_t>(codePoint));
    } else {
        // For 0x1F600 the remainder is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower
        // ten, 0x200, give 0xDE00.
        codePoint -= 0x10000;
        pOut->push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        pOut->push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

const uint32_t kReplacement = 0xFFFD;

}  // namespace

// Needs at least one byte, as the lead is read before any length check. It reports at least one
// byte used even for bad input, which is what keeps the callers' loops moving.
uint32_t NextUtf8CodePoint(const unsigned char* pBytes, size_t cbBytes, size_t* pcbUsed)
{
    unsigned char lead = pBytes[0];
    // Bytes 0x80 to 0xC1 cannot start a character: they are trail bytes, or leads that could only
    // begin overlong forms.
    int nTrail = lead < 0x80 ? 0 : lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    // Leads from 0xF5 up fell into the two-trail case above and are turned away here.
    if (lead >= 0xF5)
        nTrail = -1;
    uint32_t codePoint = nTrail == 0 ? lead : nTrail == 1 ? lead & 0x1F : nTrail == 2 ? lead & 0x0F : lead & 0x07;
    // The comparison is strict because the lead takes a byte too; a sequence cut off by the end of
    // the input is invalid.
    bool bValid = nTrail >= 0 && static_cast<size_t>(nTrail) < cbBytes;
    for (int k = 1; bValid && k <= nTrail; ++k) {
        unsigned char trail = pBytes[k];
        if ((trail & 0xC0) != 0x80)
            bValid = false;
        else
            codePoint = (codePoint << 6) | (trail & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // bValid comes first so that nTrail is never -1 as an index. E0 80 80, for example, decodes to
    // 0, below the 0x800 that three bytes require.
    if (bValid && (codePoint < kSmallest[nTrail] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
                   codePoint > 0x10FFFF))
        bValid = false;
    *pcbUsed = bValid ? static_cast<size_t>(nTrail) + 1 : 1;
    // Only the lead of a bad sequence is used up, so decoding resumes at the next byte: E2 82 41
    // gives U+FFFD twice and then 'A'.
    return bValid ? codePoint : kReplacement;
}

void CopyToHost(const std::u16string& text, WCHAR* pBuffer, uint32_t cchBuffer)
{
    if (pBuffer == nullptr || cchBuffer == 0)
        return;
    size_t n = text.size() < cchBuffer - 1 ? text.size() : cchBuffer - 1;
    for (size_t i = 0; i < n; ++i)
        pBuffer[i] = text[i];
    pBuffer[n] = 0;
}

std::u16string FromUtf8(const std::string& text)
{
    std::u16string out;
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        size_t cbUsed = 1;
        AppendUtf16(&out, NextUtf8CodePoint(pBytes + i, text.size() - i, &cbUsed));
        i += cbUsed;
    }
    return out;
}

}  // namespace ovplatform

using namespace ovplatform;

// With cchDest 0 nothing is stored and the result is the number of units needed, so a caller can
// measure first and convert in a second call.
int MultiByteToWideChar(UINT uCodePage, DWORD, LPCSTR pSource, int cbSource, LPWSTR pDest, int cchDest)
{
    if (uCodePage != CP_ACP || pSource == nullptr || cbSource == 0 || cbSource < -1 || cchDest < 0 ||
        (cchDest > 0 && pDest == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the NUL is converted and counted like any other byte: "abc" gives 4. With an
    // explicit length of 3 it gives 3, and no NUL is added.
    size_t cbLength = cbSource == -1 ? strlen(pSource) + 1 : static_cast<size_t>(cbSource);
    if (cbLength > INT_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uint32_t codePage = CurrentCodePage();
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(pSource);
    // Every byte gives at most one unit (four UTF-8 bytes give two), so the
    // count never exceeds the source's length; each unit is checked anyway.
    int cchWritten = 0;
    size_t i = 0;
    while (i < cbLength) {
        WCHAR units[2];
        int nUnits = 1;
        size_t cbUsed = 1;
        if (codePage == kCodePageUtf8) {
            uint32_t codePoint = NextUtf8CodePoint(pBytes + i, cbLength - i, &cbUsed);
            if (codePoint >= 0x10000) {
                units[0] = static_cast<WCHAR>(0xD800 + ((codePoint - 0x10000) >> 10));
                units[1] = static_cast<WCHAR>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
                nUnits = 2;
            } else {
                units[0] = static_cast<WCHAR>(codePoint);
            }
        } else {
            units[0] = codePage == kCodePageLatin1 ? pBytes[i] : WidenByte(pBytes[i]);
        }
        if (cchDest > 0) {
            // A surrogate pair is stored whole or not at all. On this failure the units already
            // converted remain in pDest, though the result is 0.
            if (cchDest - cchWritten < nUnits) {
                SetLastError(kErrorInsufficientBuffer);
                return 0;
            }
            for (int k = 0; k < nUnits; ++k)
                pDest[cchWritten + k] = units[k];
        }
        cchWritten += nUnits;
        i += cbUsed;
    }
    return cchWritten;
}

namespace {

// The bytes of one unit (or of a surrogate pair, *pnUnits 2) in the code page;
// '?' for what it cannot hold.
size_t NarrowOne(uint32_t codePage, const WCHAR* pszSource, size_t* pnUnits, unsigned char bytes[4])
{
    WCHAR unit = pszSource[0];
    *pnUnits = 1;
    if (codePage == kCodePageUtf8) {
        uint32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && pszSource[1] >= 0xDC00 && pszSource[1] <= 0xDFFF) {
            codePoint = 0x10000 + ((unit - 0xD800) << 10) + (pszSource[1] - 0xDC00);
            *pnUnits = 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            bytes[0] = '?';
            return 1;
        }
        return EncodeUtf8(codePoint, bytes);
    }
    if (codePage == kCodePageLatin1) {
        bytes[0] = unit <= 0xFF ? static_cast<unsigned char>(unit) : '?';
        return 1;
    }
    if (!NarrowUnit(unit, &bytes[0]))
        bytes[0] = '?';
    return 1;
}

}  // namespace

// With a null pDest, cbDest is ignored and the result is the full byte count without the NUL.
// Characters the code page lacks become '?' and do not make the call fail.
size_t wcstombs(char* pDest, const WCHAR* pszSource, size_t cbDest)
{
    const uint32_t codePage = CurrentCodePage();
    size_t cbDone = 0;
    size_t i = 0;
    while (pszSource[i] != 0) {
        unsigned char bytes[4];
        size_t nUnits = 1;
        size_t cbChar = NarrowOne(codePage, pszSource + i, &nUnits, bytes);
        if (pDest != nullptr) {
            // cbDone never passes cbDest, so the unsigned subtraction cannot wrap.
            if (cbDest - cbDone < cbChar)
                return cbDone;  // a character never goes out in part
            memcpy(pDest + cbDone, bytes, cbChar);
        }
        cbDone += cbChar;
        i += nUnits;
    }
    // The NUL is written only if a byte is left; text that fills the buffer exactly ends without
    // one.
    if (pDest != nullptr && cbDone < cbDest)
        pDest[cbDone] = 0;
    return cbDone;
}

// No buffer size is passed, so pszDest must have room for the whole result, which can reach 1024
// units with its NUL.
int wsprintfW(LPWSTR pszDest, LPCWSTR pszFormat, ...)
{
    FormatOutput out(pszDest);
    va_list arguments;
    va_start(arguments, pszFormat);
    const WCHAR* p = pszFormat;
    while (*p != 0) {
        if (*p == '%')
            p = FormatOne(&out, p + 1, &arguments);
        else
            out.Put(*p++);
    }
    va_end(arguments);
    return out.Finish();
}

long _wtol(const WCHAR* pszText)
{
    // Saturates at the terminal's 32-bit long, as its C library does.
    const int64_t kMax = INT32_MAX;
    const int64_t kMin = INT32_MIN;
    if (pszText == nullptr)
        return 0;
    while (*pszText == ' ' || (*pszText >= 0x09 && *pszText <= 0x0D))
        ++pszText;
    bool bNegative = false;
    // One sign at most is taken, so "+-5" stops at the '-' and gives 0.
    if (*pszText == '+' || *pszText == '-')
        bNegative = *pszText++ == '-';
    int64_t value = 0;
    for (; *pszText >= '0' && *pszText <= '9'; ++pszText) {
        value = value * 10 + (*pszText - '0');
        // The cap is one above the maximum so that "-2147483648" keeps its exact value; the same
        // digits without the sign are brought down to 2147483647 below.
        if (value > kMax + 1)
            value = kMax + 1;  // further digits cannot bring it back in range
    }
    if (bNegative)
        value = -value;
    if (value > kMax)
        return static_cast<long>(kMax);
    if (value < kMin)
        return static_cast<long>(kMin);
    return static_cast<long>(value);
}
