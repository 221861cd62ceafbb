/*
 * Turns the library's catalogue into the rows the page lists, and decides from the same catalogue
 * whether a change may go on to the engine. CatalogueJson walks the range of SettingIds and words
 * each entry through GroupWord, KindWord and IsReadable, while CheckChange and IsReadable look a
 * single command up by name. Nothing is kept between calls, so each one reads the catalogue
 * afresh.
 */
#include "StationSettings.h"

#include <set>

#include "Arguments.h"
#include "SettingRanges.h"
#include "Symbologies.h"
#include "ovcatalog.h"

namespace ovserve {
namespace {

// Longest command text the library sends, command included.
const size_t kMaxCommandChars = 255;

// A group without a case of its own is listed as "engine", so a group added to the catalogue shows
// there until it gets one.
const char* GroupWord(int group)
{
    switch (group) {
    case OVCATALOG_GROUP_READING: return "reading";
    case OVCATALOG_GROUP_SYMBOLOGY: return "symbology";
    case OVCATALOG_GROUP_DELIVERY: return "delivery";
    case OVCATALOG_GROUP_FEEDBACK: return "feedback";
    default: return "engine";
    }
}

const char* KindWord(int kind)
{
    switch (kind) {
    case OVCATALOG_VALUE_NUMBER: return "number";
    case OVCATALOG_VALUE_TEXT: return "text";
    case OVCATALOG_VALUE_NONE: return "none";
    default: return "undescribed";
    }
}

}  // namespace

bool IsReadable(const std::string& command)
{
    OVCatalogSetting setting;
    // The lookup comes first because setting is filled in only when it returns 1. REVINF is ruled
    // out by name, apart from the test of its kind.
    return OVCatalogFindSetting(command.c_str(), &setting) == 1 && setting.valueKind != OVCATALOG_VALUE_NONE &&
           command != "REVINF";
}

nlohmann::json CatalogueJson()
{
    nlohmann::json list = nlohmann::json::array();
    std::set<std::string> seen;  // two SettingIds may share a command; the page lists it once
    for (int id = OVCATALOG_SETTING_ID_MIN; id <= OVCATALOG_SETTING_ID_MAX; ++id) {
        OVCatalogSetting setting;
        // An id without an entry is skipped before its command is read; of ids that share a
        // command, the lowest gives the row.
        if (OVCatalogGetSetting(id, &setting) != 1 || !seen.insert(setting.command).second)
            continue;
        ovtools::SettingRange range;
        const bool described = ovtools::FindSettingRange(setting.command, &range);
        nlohmann::json row;
        row["settingId"] = setting.settingId;
        row["command"] = setting.command;
        row["title"] = setting.title;
        row["group"] = GroupWord(setting.group);
        row["groupName"] = setting.groupName;
        row["kind"] = KindWord(setting.valueKind);
        row["low"] = setting.low;
        row["high"] = setting.high;
        row["meaning"] = setting.valueMeaning;
        row["values"] = described ? ovtools::DescribeValues(range) : std::string(setting.valueMeaning);
        row["readable"] = IsReadable(setting.command);
        list.push_back(row);
    }
    return list;
}

Verdict CheckChange(const std::string& command, const std::string& value)
{
    OVCatalogSetting setting;
    if (!ovtools::IsMenuCommand(command) || OVCatalogFindSetting(command.c_str(), &setting) != 1)
        return {404, "no setting " + command + " in the catalogue"};
    if (setting.valueKind == OVCATALOG_VALUE_NONE || command == "REVINF")
        return {422, command + " takes no value: it is not a setting that can be changed here"};
    // The limit covers command and value together: C39MIN has 6 characters, so a value of 249
    // passes and one of 250 is refused.
    if (value.empty() || command.size() + value.size() > kMaxCommandChars || !ovtools::IsCommandText(value))
        return {422, "a value is printable ASCII without spaces, 1 to " +
                         std::to_string(kMaxCommandChars - command.size()) + " characters"};
    return {};
}

std::string RangeText(const std::string& command)
{
    ovtools::SettingRange range;
    return ovtools::FindSettingRange(command, &range) ? ovtools::DescribeRange(command, range) : std::string();
}

}  // namespace ovserve
