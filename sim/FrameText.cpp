#include "FrameText.h"

#include <cstdio>

#include "LineBytes.h"

namespace ovsim {
namespace {

// Indexed by the byte value itself, so the order is fixed: entry 0x16 is SYN.
const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

}  // namespace

std::vector<uint8_t> SettingFrame(const std::string& command, const std::string& suffix)
{
    std::vector<uint8_t> frame = {ovsupport::kSyn, 'M', ovsupport::kCr};
    frame.insert(frame.end(), command.begin(), command.end());
    frame.insert(frame.end(), suffix.begin(), suffix.end());
    frame.insert(frame.end(), {'.', ovsupport::kCr, ovsupport::kLf});
    return frame;
}

std::vector<uint8_t> TriggerFrame(bool on)
{
    return {ovsupport::kSyn, static_cast<uint8_t>(on ? 'T' : 'U'), ovsupport::kCr};
}

std::string Printable(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t b : bytes) {
        if (b < 32) {
            text += std::string("<") + kControlNames[b] + ">";
        } else if (b == 0x7F) {
            text += "<DEL>";
        } else if (b > 0x7F) {
            char hex[8];
            // "<0x9C>" takes six characters and the terminating zero, which fits the eight-byte
            // buffer.
            std::snprintf(hex, sizeof hex, "<0x%02X>", b);
            text += hex;
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool DecodeHexPairs(const std::string& hex, std::vector<uint8_t>* bytes)
{
    // An odd length is refused before anything is appended, and evenness keeps hex[i + 1] within
    // the string.
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        // Pairs before a bad one stay appended: "5CZZ" returns false but leaves 0x5C in the list.
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace ovsim
