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

// The United States key position that types an ASCII character: its virtual
// key (as DesktopKeys names it) and whether Shift is held; false for a
// character that KeyPositionsType rejects.
bool KeyPositionOf(char32_t character, uint8_t* virtualKey, bool* shifted);

// How a keyboard of key positions alone (uinput) delivers one barcode.
enum class KeyPositionsMethod {
    Keys,    // every character has a key position: typed
    Paste,   // some have none: the whole text goes through the X clipboard and Ctrl+V
    Refuse   // some have none and there is no clipboard: nothing is typed
};

struct KeyPositionsPlan {
    KeyPositionsMethod method;
    std::u32string untypeable;  // the characters without a key position, each once
};

// The method for text (the barcode with its prefix and suffix); the
// clipboard is there when an X display could be opened.
KeyPositionsPlan PlanKeyPositions(const std::u32string& text, bool haveClipboard);

// What stderr says of a plan that is not Keys; empty for Keys.
std::string DescribePlan(const KeyPositionsPlan& plan);

// "U+00E9 é, U+20AC €": each character as DescribeCharacter names it.
std::string DescribeCharacters(const std::u32string& characters);

// "U+20AC €": the code point and, where printable, the character as UTF-8.
std::string DescribeCharacter(char32_t character);

// UTF-8 of code points (U+FFFD for a surrogate or one beyond U+10FFFF).
std::string Utf8(const std::u32string& text);

}  // namespace ovwedge
