#include "SettingRanges.h"

#include <initializer_list>

#include "Symbologies.h"

namespace ovtools {
namespace {

const size_t kCommandLength = 6;

bool EndsWith(const std::string& text, const char* tail)
{
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

bool IsOneOf(const std::string& command, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (command == name)
            return true;
    }
    return false;
}

SettingRange Range(SettingRange::Kind kind, long low, long high, const char* what)
{
    SettingRange range;
    range.kind = kind;
    range.low = low;
    range.high = high;
    range.what = what;
    return range;
}

bool IsWholeNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

bool FindSettingRange(const std::string& command, SettingRange* range)
{
    if (!IsMenuCommand(command) || IsOneOf(command, {"REVINF", "PREBK2", "SUFBK2"}))
        return false;
    // As the engine's menu groups them: actions, the ISBT 128 user tables,
    // times, modes, then the conventions of every symbology's group.
    if (IsOneOf(command, {"PRECA2", "SUFCA2", "DEFALT", "MNUSAV", "AOSDEF"}))
        *range = Range(SettingRange::NoValue, 0, 0, "it acts at once");
    else if (IsOneOf(command, {"ISBUL1", "ISBUL2", "ISBUR1", "ISBUR2"}))
        *range = Range(SettingRange::Text, 0, 20, "an ISBT 128 user table");
    else if (command == "AOSMPT")
        *range = Range(SettingRange::Number, 0, 300000, "the scan time-out in ms; 0 scans until the trigger is released");
    else if (IsOneOf(command, {"DLYCCT", "DLYADD", "SDRTIM"}))
        *range = Range(SettingRange::Number, 0, 9999, "a delay in ms");
    else if (IsOneOf(command, {"PWRMOD", "TRGMOD", "PAP232"}))
        *range = Range(SettingRange::Number, 0, 3, "a mode");
    else if (EndsWith(command, "MIN") || EndsWith(command, "MAX"))
        *range = Range(SettingRange::Number, 0, 80, "a barcode length in characters");
    else if (EndsWith(command, "VOT"))
        *range = Range(SettingRange::Number, 0, 9, "the reads that must agree");
    else if (EndsWith(command, "ENA") || IsOneOf(command, {"UPEEN0", "SHOTGN", "SHWNRD", "232ACK"}))
        *range = Range(SettingRange::Number, 0, 1, "off or on");
    else
        *range = Range(SettingRange::Number, 0, 9, "an option of its group");
    return true;
}

bool IsOutsideRange(const SettingRange& range, const std::string& value)
{
    switch (range.kind) {
    case SettingRange::NoValue:
        return !value.empty();
    case SettingRange::Text:
        if (static_cast<long>(value.size()) > range.high)
            return true;
        for (unsigned char c : value) {
            if (c < 0x20 || c > 0x7E)
                return true;
        }
        return false;
    case SettingRange::Number:
        break;
    }
    if (!IsWholeNumber(value))
        return true;
    const long number = std::stol(value);
    return number < range.low || number > range.high;
}

std::string DescribeRange(const std::string& command, const SettingRange& range)
{
    std::string takes;
    switch (range.kind) {
    case SettingRange::NoValue:
        return command + " takes no value (" + range.what + ")";
    case SettingRange::Text:
        takes = "up to " + std::to_string(range.high) + " printable characters";
        break;
    case SettingRange::Number:
        takes = std::to_string(range.low) + (range.high == range.low + 1 ? " or " : " to ") +
                std::to_string(range.high);
        break;
    }
    return command + " takes " + takes + " (" + range.what + ")";
}

std::string RangeOfRefusedValue(const std::string& frameText)
{
    if (frameText.size() < kCommandLength)
        return std::string();
    const std::string command = frameText.substr(0, kCommandLength);
    const std::string value = frameText.substr(kCommandLength);
    SettingRange range;
    if (value == "?" || !FindSettingRange(command, &range) || !IsOutsideRange(range, value))
        return std::string();
    return DescribeRange(command, range);
}

}  // namespace ovtools
