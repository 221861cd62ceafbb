// Text helpers of the Windows tests: wide and narrow text, and bytes as people read them.
#pragma once

#include <string>

namespace ovwine {

// Each byte becomes the UTF-16 unit of the same value.
std::wstring Wide(const std::string& bytes);
// Each unit below 0x100 becomes that byte, any other '?'.
std::string Narrow(const std::wstring& text);
std::string Narrow(const wchar_t* text);
// Control bytes by name, bytes above 0x7E in hex: "<SYN>M<CR>C39ENA?.<CR><LF>", "<0x9C>]A0NR<ETX>".
std::string Printable(const std::string& bytes);
// The frame the library sends for a command and its suffix: SYN 'M' CR, the text, '.' CR LF.
std::string SettingFrame(const std::string& text);

}  // namespace ovwine
