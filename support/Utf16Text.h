// UTF-16 text for tests and tools, on any 16-bit unit: char16_t on Linux,
// wchar_t where the compiler makes it 16 bits (the Windows suite), or the
// library's OVWCHAR. Header-only, so that the cross-compiled suite takes it as it is.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace ovsupport {

// Each byte becomes the unit of the same value (Latin-1 to UTF-16).
template <typename Unit>
std::basic_string<Unit> WidenTo(const std::string& bytes)
{
    std::basic_string<Unit> text;
    for (unsigned char b : bytes)
        text.push_back(static_cast<Unit>(b));
    return text;
}

inline std::u16string U16(const std::string& bytes) { return WidenTo<char16_t>(bytes); }

// Each unit below 0x100 becomes that byte, any other '?'.
template <typename Unit>
std::string Narrow(const std::basic_string<Unit>& text)
{
    std::string bytes;
    for (Unit c : text) {
        unsigned value = static_cast<unsigned>(c);
        bytes.push_back(value < 0x100 ? static_cast<char>(value) : '?');
    }
    return bytes;
}

// The same up to the terminating zero; "" for a null pointer.
template <typename Unit>
std::string Narrow(const Unit* text)
{
    std::basic_string<Unit> copy;
    for (; text != nullptr && *text != 0; ++text)
        copy.push_back(*text);
    return Narrow(copy);
}

// One code point as UTF-8.
inline void AppendUtf8(char32_t c, std::string* out)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Each code point of a UTF-16 text up to its terminating zero, surrogate
// pairs joined, a lone half as U+FFFD.
template <typename Unit, typename Visit>
void ForEachCodePoint(const Unit* text, Visit visit)
{
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        char32_t next = static_cast<char16_t>(text[i + 1]);
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        visit(c);
    }
}

// UTF-16 up to its terminating zero as UTF-8 for a terminal, control
// characters as \xNN; half a surrogate pair becomes U+FFFD.
template <typename Unit>
std::string PrintableUtf8(const Unit* text)
{
    std::string out;
    ForEachCodePoint(text, [&](char32_t c) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else {
            AppendUtf8(c, &out);
        }
    });
    return out;
}

}  // namespace ovsupport
