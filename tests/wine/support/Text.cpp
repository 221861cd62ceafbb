#include "Text.h"

#include "FrameText.h"

namespace ovwine {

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

// The simulated engine's own spelling, so that frames compare alike on both sides.
std::string Printable(const std::string& bytes)
{
    return ovsim::Printable(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string SettingFrame(const std::string& text)
{
    return ovsim::Printable(ovsim::SettingFrame(text, ""));
}

}  // namespace ovwine
