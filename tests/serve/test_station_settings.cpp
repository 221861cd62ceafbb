// The settings as the page lists them, and the checks a change passes before
// anything goes to the engine.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "StationSettings.h"

namespace {

struct ChangeCase {
    const char* command;
    const char* value;
    int status;  // 200: goes to the engine
};

class ChangeCheck : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeCheck, Status)
{
    const ChangeCase& c = GetParam();
    const ovserve::Verdict verdict = ovserve::CheckChange(c.command, c.value);
    EXPECT_EQ(verdict.status, c.status) << c.command << " " << c.value << ": " << verdict.reason;
}

const ChangeCase kChangeCases[] = {
    {"C39MIN", "4", 200},
    {"AOSMPT", "5000", 200},
    {"C39MIN", "99", 200},        // outside the range: the engine's to refuse, with its status
    {"C39MIN", "abc", 200},       // a non-number: the same
    {"PREBK2", "995C80", 200},    // a template the catalogue does not describe
    {"QQQQQQ", "1", 404},         // no such setting
    {"c39min", "4", 404},         // the engine's spelling only
    {"C39MI", "4", 404},
    {"", "4", 404},
    {"C39MIN", "", 422},          // nothing to send
    {"C39MIN", "4 4", 422},       // a space would end the menu frame's value
    {"C39MIN", "4\r", 422},
    {"C39MIN", "\xC3\xA9", 422},  // not ASCII
    {"MNUSAV", "1", 422},         // acts once, takes no value
    {"DEFALT", "1", 422},
    {"REVINF", "1", 422},         // the version text
};

// "C39MIN_4_200": the command, the case's number and the status expected.
std::string CaseName(const ::testing::TestParamInfo<ChangeCase>& info)
{
    std::string name;
    for (const char* c = info.param.command; *c != 0; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return (name.empty() ? std::string("empty") : name) + "_" + std::to_string(info.index) + "_" +
           std::to_string(info.param.status);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeCheck, ::testing::ValuesIn(kChangeCases), CaseName);

TEST(CheckChange, AValueTooLongForAFrameIsRefused)
{
    EXPECT_EQ(ovserve::CheckChange("ISBUL1", std::string(249, 'A')).status, 200);
    EXPECT_EQ(ovserve::CheckChange("ISBUL1", std::string(250, 'A')).status, 422);
}

TEST(CatalogueJson, EveryCommandOnceWithItsGroupKindAndValues)
{
    const nlohmann::json catalogue = ovserve::CatalogueJson();
    std::set<std::string> commands;
    std::set<std::string> groups;
    for (const nlohmann::json& setting : catalogue) {
        EXPECT_TRUE(commands.insert(setting["command"].get<std::string>()).second) << setting["command"];
        groups.insert(setting["group"].get<std::string>());
        EXPECT_FALSE(setting["values"].get<std::string>().empty()) << setting["command"];
    }
    EXPECT_EQ(groups, (std::set<std::string>{"reading", "symbology", "delivery", "feedback", "engine"}));
    const auto find = [&](const std::string& command) {
        for (const nlohmann::json& setting : catalogue) {
            if (setting["command"] == command)
                return setting;
        }
        return nlohmann::json();
    };
    const nlohmann::json minimum = find("C39MIN");
    EXPECT_EQ(minimum["group"], "symbology");
    EXPECT_EQ(minimum["groupName"], "Code 39");
    EXPECT_EQ(minimum["kind"], "number");
    EXPECT_EQ(minimum["high"], 80);
    EXPECT_EQ(minimum["readable"], true);
    EXPECT_EQ(find("AOSMPT")["title"], "scan time-out");
    // What acts once, and the version text, are not asked their value.
    EXPECT_EQ(find("MNUSAV")["readable"], false);
    EXPECT_EQ(find("REVINF")["readable"], false);
}

TEST(RangeText, ThatOfTheCatalogueOrNone)
{
    EXPECT_EQ(ovserve::RangeText("C39MIN"), "C39MIN takes 0 to 80 (a barcode length in characters)");
    EXPECT_EQ(ovserve::RangeText("PREBK2"), "");
}

}  // namespace
