#include "SettingRanges.h"

#include "ovcatalog.h"

namespace ovtools {
namespace {

const size_t kCommandLength = 6;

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
    OVCatalogSetting setting;
    if (OVCatalogFindSetting(command.c_str(), &setting) != 1)
        return false;
    switch (setting.valueKind) {
    case OVCATALOG_VALUE_NUMBER: range->kind = SettingRange::Number; break;
    case OVCATALOG_VALUE_TEXT: range->kind = SettingRange::Text; break;
    case OVCATALOG_VALUE_NONE: range->kind = SettingRange::NoValue; break;
    default: return false;
    }
    range->low = setting.low;
    range->high = setting.high;
    range->what = setting.valueMeaning;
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
