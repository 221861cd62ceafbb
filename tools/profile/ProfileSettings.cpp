/*
 * Builds the two tables of rules that say which settings a profile can hold, one from the catalog
 * of menu commands and one written out here, and checks names and values against them. Each table
 * is made on first use and then kept unchanged, so a pointer from FindRule stays valid. A caller
 * looks up a name and hands the rule and the value to CheckValue, which returns an empty string
 * for a good value and otherwise a phrase to put after the name. A name that does not fit its
 * section goes to WhyNotASetting for the reason. Two converters at the end turn values into the
 * engine's text and back.
 */
#include "ProfileSettings.h"

#include <algorithm>
#include <cctype>

#include "SettingRanges.h"
#include "Utf16Text.h"
#include "ovcatalog.h"
#include "ovscanner.h"

namespace ovprofile {
namespace detail {
namespace {

// The most characters of a wave path the library keeps (its buffer less the NUL).
const long kPathChars = OVSCANNER_PATH_CHARS - 1;
// Delay mode 4 has no upper limit; the others stop at this many ms.
const long kDelayLimitMs = 1000;
const long kDelayMode4LimitMs = 2147483647L;
// The delay each of the modes 0 to 3 gives, ms.
const long kModeDelayMs[] = {0, 100, 10, 1};

// Rules come out in ascending SettingId, and that order is also the one in which ReadSection lists
// the engine's values. Ids without a catalog entry are passed over.
std::vector<SettingRule> MakeEngineRules()
{
    std::vector<SettingRule> rules;
    for (int id = OVCATALOG_SETTING_ID_MIN; id <= OVCATALOG_SETTING_ID_MAX; ++id) {
        OVCatalogSetting setting;
        if (OVCatalogGetSetting(id, &setting) != 1)
            continue;
        // Commands that act at once are no state to keep; the version text is
        // the profile's own field, and the library sets the prefix and suffix
        // templates at every open, so they are not the user's to carry over.
        if (setting.valueKind != OVCATALOG_VALUE_NUMBER && setting.valueKind != OVCATALOG_VALUE_TEXT)
            continue;
        // Held as a std::string so that the search below compares the characters. For a command
        // listed twice, the rule of its lowest id is the one kept.
        const std::string command = setting.command;
        // C11CK2 has two SettingIds: one entry.
        if (std::any_of(rules.begin(), rules.end(), [&](const SettingRule& s) { return s.name == command; }))
            continue;
        SettingRule rule;
        rule.name = command;
        // The filter above lets only two kinds through, so whatever is not a number is text.
        rule.type = setting.valueKind == OVCATALOG_VALUE_NUMBER ? ValueType::Number : ValueType::Text;
        rule.low = setting.low;
        rule.high = setting.high;
        rule.meaning = setting.valueMeaning;
        rules.push_back(rule);
    }
    return rules;
}

// How low and high are used depends on the type: a number lies between them, a path has at most
// high characters, and a delay uses neither, since CheckDelay has its own limits.
SettingRule LibraryRule(const char* name, ValueType type, long low, long high, const char* meaning)
{
    SettingRule rule;
    rule.name = name;
    rule.engine = false;
    rule.type = type;
    rule.low = low;
    rule.high = high;
    rule.meaning = meaning;
    return rule;
}

// The order of this list is the order in which ReadSection collects the library values and in
// which WhyNotASetting names them.
std::vector<SettingRule> MakeLibraryRules()
{
    const char* character = "a character code, 0 for none";
    const char* feedback = "0 none, 1 the wave file, 2 the LED, 3 the LED and the wave file";
    return {
        LibraryRule("receive_type", ValueType::Number, 0, 2,
                    "0 a window message or callback, 1 keystrokes, 2 a clipboard paste"),
        LibraryRule("prefix1", ValueType::Number, 0, 255, character),
        LibraryRule("prefix2", ValueType::Number, 0, 255, character),
        LibraryRule("suffix1", ValueType::Number, 0, 255, character),
        LibraryRule("suffix2", ValueType::Number, 0, 255, character),
        LibraryRule("key_delay", ValueType::Delay, 0, 4,
                    "mode 0, 1, 2, 3 give 0, 100, 10, 1 ms; mode 4 the ms given"),
        LibraryRule("good_read_feedback", ValueType::Number, 0, 3, feedback),
        LibraryRule("no_read_feedback", ValueType::Number, 0, 3, feedback),
        LibraryRule("good_read_wave", ValueType::Path, 0, kPathChars, "the wave file played for a good read"),
        LibraryRule("no_read_wave", ValueType::Path, 0, kPathChars, "the wave file played for a no-read"),
    };
}

// Words for the middle of a sentence, without the setting's name; DescribeRule puts the name in
// front. Two neighbouring values read "0 or 1", a wider range "0 to 80".
std::string RangeWords(const SettingRule& rule)
{
    switch (rule.type) {
    case ValueType::Number:
        return std::to_string(rule.low) + (rule.high == rule.low + 1 ? " or " : " to ") + std::to_string(rule.high) +
               " (" + rule.meaning + ")";
    case ValueType::Text:
        return "up to " + std::to_string(rule.high) + " printable characters (" + rule.meaning + ")";
    case ValueType::Path:
        return "a path of up to " + std::to_string(rule.high) + " characters (" + rule.meaning + ")";
    case ValueType::Delay:
        return "{\"mode\": 0 to 4, \"ms\": 0 to 1000} (" + rule.meaning + ")";
    }
    return rule.meaning;
}

// Tabs, line ends and DEL fail, and so does each byte of a non-ASCII character: it is negative
// where char is signed and above 0x7E where it is not. An empty text passes.
bool IsPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// UTF-16 units of valid UTF-8 (the JSON parser checked it), and whether a control character is among them.
size_t Utf16Units(const std::string& text, bool* control)
{
    size_t units = 0;
    *control = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a character that its first byte has already counted.
        if ((c & 0xC0) == 0x80)
            continue;
        // A first byte from 0xF0 up begins a four-byte character, which takes a surrogate pair in
        // UTF-16. So "é" (C3 A9) counts 1 and an emoji (F0 9F 98 80) counts 2.
        units += c >= 0xF0 ? 2 : 1;
        *control = *control || c < 0x20 || c == 0x7F;
    }
    return units;
}

std::string CheckDelay(const SettingRule& rule, const Json& value)
{
    // The size test turns away an object with extra keys, so exactly mode and ms are accepted.
    if (!value.is_object() || value.size() != 2 || !value.contains("mode") || !value.contains("ms"))
        return "takes " + RangeWords(rule) + ", not " + DescribeJsonType(value);
    const Json& mode = value["mode"];
    const Json& ms = value["ms"];
    if (!mode.is_number_integer() || !ms.is_number_integer())
        return "takes whole numbers for mode and ms, not " + DescribeJsonType(value);
    const long m = mode.get<long>();
    const long delay = ms.get<long>();
    // This must come before the next test, which uses m as an index into the four entries of
    // kModeDelayMs.
    if (m < 0 || m > 4)
        return "mode " + std::to_string(m) + " is out of range: key_delay takes " + RangeWords(rule);
    // Modes 0 to 3 fix the delay, so ms has to agree with the mode: mode 2 with 10 passes, while
    // mode 2 with 100 is refused with "mode 2 gives 10 ms, not 100".
    if (m < 4 && delay != kModeDelayMs[m])
        return "mode " + std::to_string(m) + " gives " + std::to_string(kModeDelayMs[m]) + " ms, not " +
               std::to_string(delay) + " (mode 4 takes any ms)";
    if (delay < 0 || delay > kDelayMode4LimitMs)
        return std::to_string(delay) + " ms is out of range: mode 4 takes 0 to " + std::to_string(kDelayMode4LimitMs);
    return std::string();
}

}  // namespace

const std::vector<SettingRule>& EngineRules()
{
    static const std::vector<SettingRule> rules = MakeEngineRules();
    return rules;
}

const std::vector<SettingRule>& LibraryRules()
{
    static const std::vector<SettingRule> rules = MakeLibraryRules();
    return rules;
}

// The match is exact, case included, and the engine's table is searched first. The result is null
// when neither table has the name.
const SettingRule* FindRule(const std::string& name)
{
    for (const std::vector<SettingRule>* list : {&EngineRules(), &LibraryRules()}) {
        for (const SettingRule& rule : *list) {
            if (rule.name == name)
                return &rule;
        }
    }
    return nullptr;
}

// Expects a name already found not to fit the section, and only picks the most helpful reason. It
// does not itself decide whether a name is valid.
std::string WhyNotASetting(const std::string& name, bool engineSection)
{
    std::string upper = name;
    // Taking the character as unsigned char matters, because toupper is undefined for negative
    // values, which bytes of non-ASCII text can be.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (engineSection) {
        OVCatalogSetting setting;
        // The catalog also knows the commands that MakeEngineRules left out. They are explained
        // here, before the name could be called unknown.
        if (OVCatalogFindSetting(name.c_str(), &setting) == 1) {
            if (setting.valueKind == OVCATALOG_VALUE_NONE)
                return "a command that acts at once, not a setting a profile keeps";
            if (name == "REVINF")
                return "the version text, which a profile keeps as engine_version";
            return "the library sets it at every open, so a profile does not keep it";
        }
        // "c39min" gets the hint to write C39MIN. A name such as "receive_type" has no upper-case
        // rule and falls through to the next test.
        if (upper != name && FindRule(upper) != nullptr)
            return "unknown setting (menu commands are upper case: " + upper + ")";
        if (FindRule(name) != nullptr)
            return "a library setting, which belongs in the library section";
        return "unknown setting: no menu command of the engine";
    }
    // The exact name is tried first and then its upper-case form, so "c39min" in the library
    // section is also recognised as a menu command.
    const SettingRule* rule = FindRule(name);
    if (rule == nullptr && upper != name)
        rule = FindRule(upper);
    if (rule != nullptr && rule->engine)
        return "a menu command of the engine, which belongs in the engine section";
    std::string known;
    for (const SettingRule& s : LibraryRules())
        known += (known.empty() ? "" : ", ") + s.name;
    return "unknown library setting (there are " + known + ")";
}

std::string DescribeRule(const SettingRule& rule)
{
    return rule.name + " takes " + RangeWords(rule);
}

// Simple values are quoted in full, strings with their quotes and escapes. Arrays and objects are
// only named by kind, which keeps a message to one short sentence.
std::string DescribeJsonType(const Json& value)
{
    if (value.is_string())
        return "the string " + value.dump();
    if (value.is_number() || value.is_boolean())
        return std::string(value.is_boolean() ? "the boolean " : "the number ") + value.dump();
    if (value.is_null())
        return "null";
    return value.is_array() ? "an array" : "an object";
}

std::string CheckValue(const SettingRule& rule, const Json& value)
{
    switch (rule.type) {
    case ValueType::Number: {
        // A number written with a fraction is not an integer to the JSON library, so 5.0 is
        // refused just as 5.5 is.
        if (!value.is_number_integer())
            return "takes a whole number, " + RangeWords(rule) + ", not " + DescribeJsonType(value);
        // Past the largest signed number only an unsigned one can go.
        const bool outside = value.is_number_unsigned()
                                 ? value.get<unsigned long long>() > static_cast<unsigned long long>(rule.high)
                                 : value.get<long long>() < rule.low || value.get<long long>() > rule.high;
        if (outside)
            return value.dump() + " is out of range: " + DescribeRule(rule);
        return std::string();
    }
    case ValueType::Text: {
        if (!value.is_string())
            return "takes text, " + RangeWords(rule) + ", not " + DescribeJsonType(value);
        const std::string text = value.get<std::string>();
        // size counts bytes, which equals characters for the ASCII text accepted here. A longer
        // count caused by non-ASCII characters does not matter, as those are refused anyway.
        if (static_cast<long>(text.size()) > rule.high || !IsPrintableAscii(text))
            return value.dump() + " is out of range: " + DescribeRule(rule);
        return std::string();
    }
    case ValueType::Path: {
        if (!value.is_string())
            return "takes text, " + RangeWords(rule) + ", not " + DescribeJsonType(value);
        bool control = false;
        // The limit is measured in UTF-16 units, not in the bytes of the JSON string, so a path
        // with accented letters is not charged twice for them.
        const size_t units = Utf16Units(value.get<std::string>(), &control);
        if (control)
            return "holds a control character: " + DescribeRule(rule);
        if (static_cast<long>(units) > rule.high)
            return "has " + std::to_string(units) + " characters: " + DescribeRule(rule);
        return std::string();
    }
    case ValueType::Delay:
        return CheckDelay(rule, value);
    }
    return std::string();
}

Json FromEngineText(const SettingRule* rule, const std::string& text)
{
    // Nine digits at most, since 999999999 fits a 32-bit long and stol cannot overflow. Longer
    // answers, signs and blanks stay text.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Becoming a number drops leading zeros, so an answer of "05" equals a profile's 5. Without a
    // rule, or for a text setting, "05" stays as it is.
    if (rule != nullptr && rule->type == ValueType::Number && digits)
        return Json(std::stol(text));
    return Json(text);
}

std::string ToEngineText(const Json& value)
{
    // dump would put quotes around a string and escape characters in it, so text is passed on as
    // it is. A number is dumped, 5 giving "5".
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

}  // namespace detail
}  // namespace ovprofile
