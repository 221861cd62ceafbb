// Characters of a barcode's text as the desktop types them: the keysym that
// X binds to a key for each, which of them the United States key positions
// of a uinput keyboard reach, and how a notice names the others.
#pragma once

#include <cstdint>
#include <string>

namespace ovwedge {

// The code points of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::u32string CodePoints(const std::u16string& text);

// The X keysym that types the character: Latin-1 and ASCII as themselves,
// the control characters with a key (Backspace, Tab, Enter, Escape, Delete)
// as those keys, any other character as its Unicode keysym (0x01000000 +
// code point); 0 for a control character that no key types.
uint32_t KeysymOfCharacter(char32_t character);

// Whether a keyboard of United States key positions types the character
// (printable ASCII, Backspace, Tab, Enter, Escape).
bool KeyPositionsType(char32_t character);

// The characters of text that key positions cannot type, each once, in the
// order they first come: a uinput keyboard needs another way for the barcode.
std::u32string CharactersKeysCannotType(const std::u32string& text);

// "U+20AC €": the code point and, where printable, the character as UTF-8.
std::string DescribeCharacter(char32_t character);

// UTF-8 of code points (U+FFFD for a surrogate or one beyond U+10FFFF).
std::string Utf8(const std::u32string& text);

}  // namespace ovwedge
