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

std::vector<SettingSpec> MakeEngineSpecs()
{
    std::vector<SettingSpec> specs;
    for (int id = OVCATALOG_SETTING_ID_MIN; id <= OVCATALOG_SETTING_ID_MAX; ++id) {
        OVCatalogSetting setting;
        if (OVCatalogGetSetting(id, &setting) != 1)
            continue;
        // Commands that act at once are no state to keep; the version text is
        // the profile's own field, and the library sets the prefix and suffix
        // templates at every open, so they are not the user's to carry over.
        if (setting.valueKind != OVCATALOG_VALUE_NUMBER && setting.valueKind != OVCATALOG_VALUE_TEXT)
            continue;
        const std::string command = setting.command;
        // C11CK2 has two SettingIds: one entry.
        if (std::any_of(specs.begin(), specs.end(), [&](const SettingSpec& s) { return s.name == command; }))
            continue;
        SettingSpec spec;
        spec.name = command;
        spec.type = setting.valueKind == OVCATALOG_VALUE_NUMBER ? ValueType::Number : ValueType::Text;
        spec.low = setting.low;
        spec.high = setting.high;
        spec.meaning = setting.valueMeaning;
        specs.push_back(spec);
    }
    return specs;
}

SettingSpec LibrarySpec(const char* name, ValueType type, long low, long high, const char* meaning)
{
    SettingSpec spec;
    spec.name = name;
    spec.engine = false;
    spec.type = type;
    spec.low = low;
    spec.high = high;
    spec.meaning = meaning;
    return spec;
}

std::vector<SettingSpec> MakeLibrarySpecs()
{
    const char* character = "a character code, 0 for none";
    const char* feedback = "0 none, 1 the wave file, 2 the LED, 3 the LED and the wave file";
    return {
        LibrarySpec("receive_type", ValueType::Number, 0, 2,
                    "0 a window message or callback, 1 keystrokes, 2 a clipboard paste"),
        LibrarySpec("prefix1", ValueType::Number, 0, 255, character),
        LibrarySpec("prefix2", ValueType::Number, 0, 255, character),
        LibrarySpec("suffix1", ValueType::Number, 0, 255, character),
        LibrarySpec("suffix2", ValueType::Number, 0, 255, character),
        LibrarySpec("key_delay", ValueType::Delay, 0, 4,
                    "mode 0, 1, 2, 3 give 0, 100, 10, 1 ms; mode 4 the ms given"),
        LibrarySpec("good_read_feedback", ValueType::Number, 0, 3, feedback),
        LibrarySpec("no_read_feedback", ValueType::Number, 0, 3, feedback),
        LibrarySpec("good_read_wave", ValueType::Path, 0, kPathChars, "the wave file played for a good read"),
        LibrarySpec("no_read_wave", ValueType::Path, 0, kPathChars, "the wave file played for a no-read"),
    };
}

std::string RangeWords(const SettingSpec& spec)
{
    switch (spec.type) {
    case ValueType::Number:
        return std::to_string(spec.low) + (spec.high == spec.low + 1 ? " or " : " to ") + std::to_string(spec.high) +
               " (" + spec.meaning + ")";
    case ValueType::Text:
        return "up to " + std::to_string(spec.high) + " printable characters (" + spec.meaning + ")";
    case ValueType::Path:
        return "a path of up to " + std::to_string(spec.high) + " characters (" + spec.meaning + ")";
    case ValueType::Delay:
        return "{\"mode\": 0 to 4, \"ms\": 0 to 1000} (" + spec.meaning + ")";
    }
    return spec.meaning;
}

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
        if ((c & 0xC0) == 0x80)
            continue;
        units += c >= 0xF0 ? 2 : 1;
        *control = *control || c < 0x20 || c == 0x7F;
    }
    return units;
}

std::string CheckDelay(const SettingSpec& spec, const Json& value)
{
    if (!value.is_object() || value.size() != 2 || !value.contains("mode") || !value.contains("ms"))
        return "takes " + RangeWords(spec) + ", not " + DescribeJsonType(value);
    const Json& mode = value["mode"];
    const Json& ms = value["ms"];
    if (!mode.is_number_integer() || !ms.is_number_integer())
        return "takes whole numbers for mode and ms, not " + DescribeJsonType(value);
    const long m = mode.get<long>();
    const long delay = ms.get<long>();
    if (m < 0 || m > 4)
        return "mode " + std::to_string(m) + " is out of range: key_delay takes " + RangeWords(spec);
    if (m < 4 && delay != kModeDelayMs[m])
        return "mode " + std::to_string(m) + " gives " + std::to_string(kModeDelayMs[m]) + " ms, not " +
               std::to_string(delay) + " (mode 4 takes any ms)";
    if (delay < 0 || delay > kDelayMode4LimitMs)
        return std::to_string(delay) + " ms is out of range: mode 4 takes 0 to " + std::to_string(kDelayMode4LimitMs);
    return std::string();
}

}  // namespace

const std::vector<SettingSpec>& EngineSpecs()
{
    static const std::vector<SettingSpec> specs = MakeEngineSpecs();
    return specs;
}

const std::vector<SettingSpec>& LibrarySpecs()
{
    static const std::vector<SettingSpec> specs = MakeLibrarySpecs();
    return specs;
}

const SettingSpec* FindSpec(const std::string& name)
{
    for (const std::vector<SettingSpec>* list : {&EngineSpecs(), &LibrarySpecs()}) {
        for (const SettingSpec& spec : *list) {
            if (spec.name == name)
                return &spec;
        }
    }
    return nullptr;
}

std::string WhyNotASetting(const std::string& name, bool engineSection)
{
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (engineSection) {
        OVCatalogSetting setting;
        if (OVCatalogFindSetting(name.c_str(), &setting) == 1) {
            if (setting.valueKind == OVCATALOG_VALUE_NONE)
                return "a command that acts at once, not a setting a profile keeps";
            if (name == "REVINF")
                return "the version text, which a profile keeps as engine_version";
            return "the library sets it at every open, so a profile does not keep it";
        }
        if (upper != name && FindSpec(upper) != nullptr)
            return "unknown setting (menu commands are upper case: " + upper + ")";
        if (FindSpec(name) != nullptr)
            return "a library setting, which belongs in the library section";
        return "unknown setting: no menu command of the engine";
    }
    const SettingSpec* spec = FindSpec(name);
    if (spec == nullptr && upper != name)
        spec = FindSpec(upper);
    if (spec != nullptr && spec->engine)
        return "a menu command of the engine, which belongs in the engine section";
    std::string known;
    for (const SettingSpec& s : LibrarySpecs())
        known += (known.empty() ? "" : ", ") + s.name;
    return "unknown library setting (there are " + known + ")";
}

std::string DescribeSpec(const SettingSpec& spec)
{
    return spec.name + " takes " + RangeWords(spec);
}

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

std::string CheckValue(const SettingSpec& spec, const Json& value)
{
    switch (spec.type) {
    case ValueType::Number: {
        if (!value.is_number_integer())
            return "takes a whole number, " + RangeWords(spec) + ", not " + DescribeJsonType(value);
        // Past the largest signed number only an unsigned one can go.
        const bool outside = value.is_number_unsigned()
                                 ? value.get<unsigned long long>() > static_cast<unsigned long long>(spec.high)
                                 : value.get<long long>() < spec.low || value.get<long long>() > spec.high;
        if (outside)
            return value.dump() + " is out of range: " + DescribeSpec(spec);
        return std::string();
    }
    case ValueType::Text: {
        if (!value.is_string())
            return "takes text, " + RangeWords(spec) + ", not " + DescribeJsonType(value);
        const std::string text = value.get<std::string>();
        if (static_cast<long>(text.size()) > spec.high || !IsPrintableAscii(text))
            return value.dump() + " is out of range: " + DescribeSpec(spec);
        return std::string();
    }
    case ValueType::Path: {
        if (!value.is_string())
            return "takes text, " + RangeWords(spec) + ", not " + DescribeJsonType(value);
        bool control = false;
        const size_t units = Utf16Units(value.get<std::string>(), &control);
        if (control)
            return "holds a control character: " + DescribeSpec(spec);
        if (static_cast<long>(units) > spec.high)
            return "has " + std::to_string(units) + " characters: " + DescribeSpec(spec);
        return std::string();
    }
    case ValueType::Delay:
        return CheckDelay(spec, value);
    }
    return std::string();
}

Json FromEngineText(const SettingSpec* spec, const std::string& text)
{
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (spec != nullptr && spec->type == ValueType::Number && digits)
        return Json(std::stol(text));
    return Json(text);
}

std::string ToEngineText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

}  // namespace detail
}  // namespace ovprofile
