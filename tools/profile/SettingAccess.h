// One setting read from or written to the engine (a menu transaction of
// command text) or the library (its configuration exports), each answer
// judged the same way for Query, Set, Save and Apply.
#pragma once

#include <string>

#include "EngineProfile.h"
#include "ProfileSettings.h"

namespace ovprofile {
namespace detail {

// Reads one setting: Read with after set, or why not. rule may be null for
// a menu command a profile does not hold (a query of PREBK2, REVINF).
SettingResult ReadSetting(const std::string& name, const SettingRule* rule);

// Writes one setting and reads it back: Set, or why not.
SettingResult WriteSetting(const std::string& name, const SettingRule* rule, const Json& value);

// UTF-16 from the library as UTF-8, and back.
std::string Utf8(const char16_t* text);
std::u16string Utf16(const std::string& utf8);

}  // namespace detail
}  // namespace ovprofile
