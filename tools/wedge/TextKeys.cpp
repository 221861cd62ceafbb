/*
 * Turns barcode text into what the two typing paths need. UTF-16 becomes code points first, since
 * everything after works on one char32_t per character. The X path then asks for a keysym per
 * character, while the uinput path first gets a plan for the whole text and, if it can be typed, a
 * key position with Shift for each character. The remaining functions word the notices. Everything
 * here is a pure function without shared state.
 */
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
        // The bounds test comes before the look at the next unit, so a high surrogate at the end
        // of the text counts as unpaired.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            out += 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else {
            // Only this one unit is consumed, so whatever follows an unpaired surrogate is still
            // read on its own.
            out += IsSurrogate(unit) ? kReplacement : unit;
        }
    }
    return out;
}

uint32_t KeysymOfCharacter(char32_t c)
{
    // These must be matched before the ranges below, which would reject the first four as control
    // characters and pass 0x7F through as a Latin-1 keysym.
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
    // Delete is left out although it has a keysym. KeyPositionOf relies on this set: it uses any
    // accepted code below 0x20 directly as the virtual key.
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
        // Replaced before the length is chosen, so the substitute takes the three-byte branch.
        if (IsSurrogate(c) || c > 0x10FFFF)
            c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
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

bool KeyPositionOf(char32_t c, uint8_t* virtualKey, bool* shifted)
{
    *shifted = false;
    // On this return *virtualKey keeps whatever the caller had in it; only *shifted is set.
    if (!KeyPositionsType(c))
        return false;
    // For these characters the virtual key has the same number as the character. Lower-case
    // letters share the capital's key, so 'a' gives 0x41 without Shift.
    if (c < 0x20 || c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
        *virtualKey = static_cast<uint8_t>(c);
        *shifted = c >= 'A' && c <= 'Z';
        return true;
    }
    if (c >= 'a' && c <= 'z') {
        *virtualKey = static_cast<uint8_t>(c - 'a' + 'A');
        return true;
    }
    // The shifted digits, then the punctuation keys of the layout, each
    // with its unshifted and its shifted character.
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    // The index in the string is the digit: '@' stands at 2, so it is Shift with '2'.
    for (int digit = 0; digit < 10; ++digit) {
        if (static_cast<char32_t>(kShiftedDigits[digit]) == c) {
            *virtualKey = static_cast<uint8_t>('0' + digit);
            *shifted = true;
            return true;
        }
    }
    static const struct {
        uint8_t virtualKey;
        char plain;
        char withShift;
    } kPunctuation[] = {
        {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
        {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
    };
    // Together with the branches above, the table covers all printable ASCII.
    for (const auto& key : kPunctuation) {
        if (static_cast<char32_t>(key.plain) == c || static_cast<char32_t>(key.withShift) == c) {
            *virtualKey = key.virtualKey;
            *shifted = static_cast<char32_t>(key.withShift) == c;
            return true;
        }
    }
    return false;
}

KeyPositionsPlan PlanKeyPositions(const std::u32string& text, bool haveClipboard)
{
    KeyPositionsPlan plan;
    plan.untypeable = CharactersKeysCannotType(text);
    // One character without a key decides for the whole text; empty text counts as Keys.
    if (plan.untypeable.empty())
        plan.method = KeyPositionsMethod::Keys;
    else
        plan.method = haveClipboard ? KeyPositionsMethod::Paste : KeyPositionsMethod::Refuse;
    return plan;
}

std::string DescribeCharacters(const std::u32string& characters)
{
    std::string out;
    for (char32_t c : characters)
        out += (out.empty() ? "" : ", ") + DescribeCharacter(c);
    return out;
}

std::string DescribePlan(const KeyPositionsPlan& plan)
{
    const std::string keyless = "the uinput keyboard has no key for " + DescribeCharacters(plan.untypeable);
    switch (plan.method) {
    case KeyPositionsMethod::Keys: break;
    case KeyPositionsMethod::Paste:
        return keyless + ": this barcode was pasted through the X clipboard (Ctrl+V) instead of typed";
    case KeyPositionsMethod::Refuse:
        return keyless + " and there is no X display for the clipboard: this barcode was not typed (--keys x11 "
                         "types every character)";
    }
    return std::string();
}

std::string DescribeCharacter(char32_t c)
{
    // Room for "U+", eight hex digits and the terminator, so even a value beyond U+10FFFF fits.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    // Control characters and lone surrogates are named by their code alone.
    const bool printable = !(c < 0x20 || (c >= 0x7F && c < 0xA0) || IsSurrogate(c) || c > 0x10FFFF);
    return printable ? std::string(code) + " " + Utf8(std::u32string(1, c)) : std::string(code);
}

}  // namespace ovwedge
