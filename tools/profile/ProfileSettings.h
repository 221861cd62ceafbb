// The settings a profile holds, what each takes, and how a value is told
// apart from one it does not take. Engine settings come from the library's
// catalogue (ovcatalog.h), so a profile and the settings table agree.
#pragma once

#include <string>
#include <vector>

#include "EngineProfile.h"

namespace ovprofile {
namespace detail {

// The JSON form of a setting's value.
enum class ValueType {
    Number,  // a whole number from low to high
    Text,    // printable ASCII of up to high characters
    Path,    // any text of up to high UTF-16 units without control characters
    Delay    // {"mode": M, "ms": N}, as the library's key delay reads
};

// One setting a profile holds, and what it takes.
struct SettingRule {
    std::string name;     // menu command, or the library setting's name
    bool engine = true;   // a menu command of the engine, else the library's own
    ValueType type = ValueType::Number;
    long low = 0;         // Number: the smallest taken
    long high = 0;        // Number: the largest; Text, Path: the most characters
    std::string meaning;  // what the value is, for people
};

const std::vector<SettingRule>& EngineRules();
const std::vector<SettingRule>& LibraryRules();

// The setting of a name exactly as a profile spells it; null for none.
const SettingRule* FindRule(const std::string& name);

// Why a name is no setting of a profile, for the error that names it.
std::string WhyNotASetting(const std::string& name, bool engineSection);

// "C39MIN takes 0 to 80 (a barcode length in characters)".
std::string DescribeRule(const SettingRule& rule);

// Empty when the setting takes the value; else what is wrong with it,
// without the setting's name ("999 is out of range: C39MIN takes ...").
std::string CheckValue(const SettingRule& rule, const Json& value);

// An engine's value text as the profile holds it: a whole number for a
// Number setting (when it reads as one), else the text.
Json FromEngineText(const SettingRule* rule, const std::string& text);
// The text sent behind the menu command for a value.
std::string ToEngineText(const Json& value);

// "the string \"5\"", "the number 2.5", "an object", for a value of the wrong type.
std::string DescribeJsonType(const Json& value);

}  // namespace detail
}  // namespace ovprofile
