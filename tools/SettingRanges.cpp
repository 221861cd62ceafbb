#include "SettingRanges.h"

#include <algorithm>
#include <vector>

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

// A column wide enough for its longest entry and two spaces.
std::string Padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

// The range of one row of the catalogue; false where it gives none.
bool RangeOf(const OVCatalogSetting& setting, SettingRange* range)
{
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

}  // namespace

bool FindSettingRange(const std::string& command, SettingRange* range)
{
    OVCatalogSetting setting;
    return OVCatalogFindSetting(command.c_str(), &setting) == 1 && RangeOf(setting, range);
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

std::string DescribeValues(const SettingRange& range)
{
    std::string takes;
    switch (range.kind) {
    case SettingRange::NoValue:
        takes = "no value";
        break;
    case SettingRange::Text:
        takes = "up to " + std::to_string(range.high) + " printable characters";
        break;
    case SettingRange::Number:
        takes = std::to_string(range.low) + (range.high == range.low + 1 ? " or " : " to ") +
                std::to_string(range.high);
        break;
    }
    return takes + " (" + range.what + ")";
}

std::string DescribeRange(const std::string& command, const SettingRange& range)
{
    return command + " takes " + DescribeValues(range);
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

std::string SettingsTable()
{
    struct Row {
        std::string id, command, group, title, values;
    };
    std::vector<Row> rows = {{"ID", "CMD", "GROUP", "SETTING", "VALUES"}};
    for (int id = OVCATALOG_SETTING_ID_MIN; id <= OVCATALOG_SETTING_ID_MAX; ++id) {
        OVCatalogSetting setting;
        if (OVCatalogGetSetting(id, &setting) != 1)
            continue;
        SettingRange range;
        // The version text and the templates have no range: their meaning is all there is.
        const std::string values = RangeOf(setting, &range)
                                       ? DescribeValues(range)
                                       : std::string(setting.valueMeaning);
        rows.push_back({std::to_string(id), setting.command, setting.groupName,
                        setting.title[0] != 0 ? setting.title : "-", values});
    }
    size_t widths[4] = {0, 0, 0, 0};
    for (const Row& row : rows) {
        const std::string* cells[4] = {&row.id, &row.command, &row.group, &row.title};
        for (size_t i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], cells[i]->size());
    }
    std::string table;
    for (const Row& row : rows)
        table += "  " + Padded(row.id, widths[0]) + Padded(row.command, widths[1]) + Padded(row.group, widths[2]) +
                 Padded(row.title, widths[3]) + row.values + "\n";
    return table;
}

}  // namespace ovtools
