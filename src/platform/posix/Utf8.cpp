// UTF-16 to UTF-8, one character at a time: for the platform's own files and
// for the host, which prints a barcode's text or a reason on a UTF-8 terminal.
// The host's conversion writes into the caller's buffer and allocates nothing,
// so that it may run for every barcode.
#include "PlatformInternal.h"

#include "../../common/CoreSizes.h"
#include "ovplatform.h"

#include <climits>

namespace ovplatform {

namespace {

const uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// The longest text of a barcode, each unit in its longest UTF-8 form, and the NUL.
static_assert(OVPLATFORM_BARCODE_UTF8_BYTES == 3 * (SCAN_TEXT_UNITS - 1) + 1,
              "OVPLATFORM_BARCODE_UTF8_BYTES must hold any barcode's text");

uint32_t NextUtf16CodePoint(const WCHAR* pText, size_t cchLeft, size_t* pnUnits)
{
    uint32_t unit = pText[0];
    *pnUnits = 1;
    if (IsHighSurrogate(unit) && cchLeft > 1 && IsLowSurrogate(pText[1])) {
        *pnUnits = 2;
        return 0x10000 + ((unit - 0xD800) << 10) + (pText[1] - 0xDC00u);
    }
    return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit;
}

size_t EncodeUtf8(uint32_t codePoint, unsigned char bytes[4])
{
    if (codePoint < 0x80) {
        bytes[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t nUnits = 1;
        unsigned char bytes[4];
        size_t cbChar = EncodeUtf8(NextUtf16CodePoint(text.data() + i, text.size() - i, &nUnits), bytes);
        out.append(reinterpret_cast<const char*>(bytes), cbChar);
        i += nUnits;
    }
    return out;
}

}  // namespace ovplatform

using namespace ovplatform;

extern "C" {

OVPLATFORM_API int OVPlatformTextToUtf8(const OVWCHAR* pszText, char* pBuffer, uint32_t cbBuffer)
{
    // Room for the characters; one byte stays for the NUL.
    const size_t cbRoom = pBuffer != nullptr && cbBuffer > 0 ? cbBuffer - 1u : 0;
    size_t cbNeeded = 0;
    size_t cbWritten = 0;
    bool bCut = false;
    if (pszText != nullptr) {
        for (size_t i = 0; pszText[i] != 0;) {
            size_t nUnits = 1;
            unsigned char bytes[4];
            // pszText[i] is no NUL, so pszText[i + 1] is still the text (or its NUL).
            size_t cbChar = EncodeUtf8(NextUtf16CodePoint(pszText + i, 2, &nUnits), bytes);
            if (!bCut && cbRoom - cbWritten >= cbChar) {
                for (size_t k = 0; k < cbChar; ++k)
                    pBuffer[cbWritten + k] = static_cast<char>(bytes[k]);
                cbWritten += cbChar;
            } else {
                bCut = true;  // nothing after a character that did not fit: the text is cut there
            }
            cbNeeded += cbChar;
            i += nUnits;
        }
    }
    if (pBuffer != nullptr && cbBuffer > 0)
        pBuffer[cbWritten] = 0;
    ++cbNeeded;  // the NUL
    return cbNeeded > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(cbNeeded);
}

}  // extern "C"
