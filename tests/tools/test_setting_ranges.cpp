// The library's catalogue of the ranges the engine's menu gives its settings,
// as ovscan reads it, agrees with the simulated engine, setting by setting: every value at a
// bound of a range is taken, every value just past it refused, and what the
// catalogue calls outside a range is what the engine refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "MenuCommands.h"
#include "SettingRanges.h"
#include "SimEngine.h"
#include "ovcatalog.h"

namespace {

using ovtools::SettingRange;

// True when a strict engine takes the value for the command.
bool EngineTakes(const std::string& command, const std::string& value)
{
    ovsim::EngineSettings engine;
    engine.SetStrict(true);
    return !engine.Apply(command + value).refused;
}

// Values at and past the bounds of a range, each with whether it is inside.
std::vector<std::pair<std::string, bool>> Probes(const SettingRange& range)
{
    switch (range.kind) {
    case SettingRange::NoValue:
        return {{"", true}, {"1", false}};
    case SettingRange::Text:
        return {{"", true}, {std::string(range.high, 'A'), true}, {std::string(range.high + 1, 'A'), false},
                {"A\x01", false}};
    case SettingRange::Number:
        break;
    }
    return {{std::to_string(range.low), true}, {std::to_string(range.high), true},
            {std::to_string(range.high + 1), false}, {"-1", false}, {"x", false}, {"", false}};
}

TEST(SettingRanges, AgreeWithTheSimulatedEngineAtEveryBound)
{
    SettingRange known;
    ASSERT_TRUE(ovtools::FindSettingRange("C39MIN", &known)) << "the catalogue knows the table's commands";
    int count = 0;
    const char* const* commands = ovsim::MenuCommands(&count);
    for (int i = 0; i < count; ++i) {
        const std::string command = commands[i];
        SettingRange range;
        if (!ovtools::FindSettingRange(command, &range))
            continue;
        for (const auto& probe : Probes(range)) {
            // A setting named alone is no set: the engine answers it without storing anything.
            if (probe.first.empty() && range.kind == SettingRange::Number)
                continue;
            EXPECT_EQ(ovtools::IsOutsideRange(range, probe.first), !probe.second) << command << probe.first;
            EXPECT_EQ(EngineTakes(command, probe.first), probe.second) << command << " \"" << probe.first << "\"";
        }
    }
}

TEST(SettingRanges, OnlyARefusedValueOutsideItsRangeIsBlamedOnTheRange)
{
    struct Case {
        const char* frameText;
        const char* said;  // "" when the range is not to blame
    };
    const Case cases[] = {
        {"C39MIN81", "C39MIN takes 0 to 80 (a barcode length in characters)"},
        {"C39ENAx", "C39ENA takes 0 or 1 (off or on)"},
        {"ISBUL1\x7F", "ISBUL1 takes up to 20 printable characters (an ISBT 128 user table)"},
        {"MNUSAV1", "MNUSAV takes no value (it acts at once)"},
        {"C39MIN80", ""},    // inside: refused for another reason
        {"C39MIN?", ""},     // a query
        {"PREBK2zz", ""},    // a template the catalogue does not describe
        {"REVINF1", ""},
        {"XYZABC1", ""},     // no command of the table
        {"C39", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovtools::RangeOfRefusedValue(c.frameText), c.said) << c.frameText;
}

// The settings table has a line for every SettingId of the catalogue, with
// its command and group, and the values in one column under the heading.
TEST(SettingRanges, TheSettingsTableListsEverySettingOfTheCatalogue)
{
    const std::string table = ovtools::SettingsTable();
    std::vector<std::string> lines;
    for (size_t start = 0; start < table.size();) {
        const size_t end = table.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line ends with a newline";
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_FALSE(lines.empty());
    const size_t valuesColumn = lines[0].find("VALUES");
    ASSERT_NE(valuesColumn, std::string::npos) << lines[0];
    // Each line by its SettingId, the number that starts it.
    std::map<int, std::string> byId;
    for (size_t i = 1; i < lines.size(); ++i)
        byId[std::atoi(lines[i].c_str())] = lines[i];
    for (int id = OVCATALOG_SETTING_ID_MIN; id <= OVCATALOG_SETTING_ID_MAX; ++id) {
        OVCatalogSetting setting;
        if (OVCatalogGetSetting(id, &setting) != 1) {
            EXPECT_EQ(byId.count(id), 0u) << id << " has no menu command";
            continue;
        }
        ASSERT_EQ(byId.count(id), 1u) << id << " " << setting.command;
        const std::string& line = byId[id];
        EXPECT_EQ(line.compare(0, 2 + std::to_string(id).size() + 1, "  " + std::to_string(id) + " "), 0) << line;
        EXPECT_NE(line.find("  " + std::string(setting.command) + "  "), std::string::npos) << line;
        EXPECT_NE(line.find("  " + std::string(setting.groupName) + "  "), std::string::npos) << line;
        ASSERT_GT(line.size(), valuesColumn) << line;
        EXPECT_NE(line[valuesColumn], ' ') << "values out of their column: " << line;
        EXPECT_EQ(line[valuesColumn - 1], ' ') << line;
    }
    struct Case {
        int id;
        const char* title;   // "-" where the catalogue gives none
        const char* values;  // from the column of VALUES to the end
    };
    const Case cases[] = {
        {21, "scan time-out", "0 to 300000 (the scan time-out in ms; 0 scans until the trigger is released)"},
        {9, "multi-scan", "0 or 1 (off or on)"},
        {13, "clear all suffixes", "no value (it acts at once)"},
        {20, "version text", "the engine's version text, asked for without a query mark"},
        {15, "prefix for symbologies", "a template of the prefixes for symbologies"},
        {39, "-", "0 to 80 (a barcode length in characters)"},
    };
    for (const Case& c : cases) {
        const std::string& line = byId[c.id];
        EXPECT_NE(line.find("  " + std::string(c.title) + "  "), std::string::npos) << line;
        EXPECT_EQ(line.substr(std::min(valuesColumn, line.size())), c.values) << line;
    }
    OVCatalogSetting isbt;
    ASSERT_EQ(OVCatalogFindSetting("ISBUL1", &isbt), 1);
    EXPECT_EQ(byId[isbt.settingId].substr(std::min(valuesColumn, byId[isbt.settingId].size())),
              "up to 20 printable characters (an ISBT 128 user table)");
}

}  // namespace
