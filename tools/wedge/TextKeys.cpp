#include "TextKeys.h"

#include <X11/keysym.h>

#include <cstdio>

namespace ovwedge {

namespace {

const char32_t kReplacement = 0xFFFD;
const uint32_t kUnicodeKeysyms = 0x01000000;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

std::u32string CodePoints(const std::u16string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out += 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else {
            out += IsSurrogate(unit) ? kReplacement : unit;
        }
    }
    return out;
}

uint32_t KeysymOfCharacter(char32_t c)
{
    switch (c) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
    }
    if (c < 0x20 || (c >= 0x80 && c < 0xA0) || IsSurrogate(c) || c > 0x10FFFF)
        return 0;
    // Latin-1 keysyms are the code points themselves.
    if (c <= 0xFF)
        return c;
    return kUnicodeKeysyms + c;
}

bool KeyPositionsType(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E) || c == 0x08 || c == 0x09 || c == 0x0D || c == 0x1B;
}

std::u32string CharactersKeysCannotType(const std::u32string& text)
{
    std::u32string out;
    for (char32_t c : text) {
        if (!KeyPositionsType(c) && out.find(c) == std::u32string::npos)
            out += c;
    }
    return out;
}

std::string Utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (IsSurrogate(c) || c > 0x10FFFF)
            c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string DescribeCharacter(char32_t c)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    // Control characters and lone surrogates are named by their code alone.
    const bool printable = !(c < 0x20 || (c >= 0x7F && c < 0xA0) || IsSurrogate(c) || c > 0x10FFFF);
    return printable ? std::string(code) + " " + Utf8(std::u32string(1, c)) : std::string(code);
}

}  // namespace ovwedge
