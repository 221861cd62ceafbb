// Frames as the library must send them, and bytes as people read them, for
// expectations in tests and for the line log of tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovsim {

// SYN 'M' CR, the command, the suffix (a value, "?" or nothing), '.' CR LF:
// SettingFrame("C39ENA", "?").
std::vector<uint8_t> SettingFrame(const std::string& command, const std::string& suffix);
// SYN 'T' CR (on) or SYN 'U' CR (off).
std::vector<uint8_t> TriggerFrame(bool on);
// Control bytes by name, bytes above 0x7E in hex: "<SYN>M<CR>C39ENA?.<CR><LF>", "<0x9C>]A0NR<ETX>".
std::string Printable(const std::vector<uint8_t>& bytes);
// The value of one hexadecimal digit, -1 for any other character.
int HexDigit(char c);
// Appends the bytes of pairs of hexadecimal digits ("5C80" → 0x5C 0x80); false
// on an odd length or a character that is not a digit.
bool DecodeHexPairs(const std::string& hex, std::vector<uint8_t>* bytes);

}  // namespace ovsim
