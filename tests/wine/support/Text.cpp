#include "Text.h"

#include <cstdio>

namespace ovwine {
namespace {

const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

}  // namespace

std::wstring Wide(const std::string& bytes)
{
    std::wstring text;
    for (unsigned char b : bytes)
        text.push_back(static_cast<wchar_t>(b));
    return text;
}

std::string Narrow(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text)
        bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return bytes;
}

std::string Narrow(const wchar_t* text)
{
    return text != nullptr ? Narrow(std::wstring(text)) : std::string();
}

std::string Printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char b : bytes) {
        if (b < 32) {
            text += std::string("<") + kControlNames[b] + ">";
        } else if (b == 0x7F) {
            text += "<DEL>";
        } else if (b > 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<0x%02X>", b);
            text += hex;
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

std::string SettingFrame(const std::string& text)
{
    return "<SYN>M<CR>" + text + ".<CR><LF>";
}

}  // namespace ovwine
