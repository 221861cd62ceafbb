// The library's catalogue of the ranges the engine's menu gives its settings,
// as ovscan reads it, agrees with the simulated engine, setting by setting: every value at a
// bound of a range is taken, every value just past it refused, and what the
// catalogue calls outside a range is what the engine refuses.
#include <gtest/gtest.h>

#include <string>

#include "MenuCommands.h"
#include "SettingRanges.h"
#include "SimEngine.h"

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

}  // namespace
