// Text helpers of the Windows tests: wide and narrow text, and bytes as people read them.
#pragma once

#include <string>

#include "Utf16Text.h"

namespace ovwine {

static_assert(sizeof(wchar_t) == 2, "the Windows suite's wide text is UTF-16");

// Each byte becomes the UTF-16 unit of the same value.
inline std::wstring Wide(const std::string& bytes) { return ovsupport::WidenTo<wchar_t>(bytes); }
// Each unit below 0x100 becomes that byte, any other '?'.
using ovsupport::Narrow;
// Control bytes by name, bytes above 0x7E in hex: "<SYN>M<CR>C39ENA?.<CR><LF>", "<0x9C>]A0NR<ETX>".
std::string Printable(const std::string& bytes);
// The frame the library sends for a command and its suffix: SYN 'M' CR, the text, '.' CR LF.
std::string SettingFrame(const std::string& text);

}  // namespace ovwine
