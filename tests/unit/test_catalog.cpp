// The catalogue of ovcatalog.h against the tables the library itself uses:
// nothing missing, nothing of its own, and the cross-references between the
// tables (an enable number's reported symbology, its setting's group) right.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "delivery/SymbologyTable.h"
#include "link/SettingTable.h"
#include "ovcatalog.h"

namespace {

// A struct the catalogue must leave as it was.
OVCatalogSetting Untouched()
{
    // Filling the struct bytewise marks its padding as well, so IsUntouched can compare it with
    // memcmp. The pointer fields hold no usable address and must not be followed until the
    // catalogue has filled them.
    OVCatalogSetting setting;
    std::memset(&setting, 0x5A, sizeof setting);
    return setting;
}

bool IsUntouched(const OVCatalogSetting& setting)
{
    const OVCatalogSetting marked = Untouched();
    return std::memcmp(&setting, &marked, sizeof setting) == 0;
}

TEST(Catalog, EverySettingIdWithAMenuCommandHasItsEntryAndNoOtherHasOne)
{
    // Goes five ids past either end of the range, so that refusing an unknown id is tested along
    // with the gaps inside it.
    for (int id = SETTING_ID_MIN - 5; id <= SETTING_ID_MAX + 5; ++id) {
        OVCatalogSetting setting = Untouched();
        const char* command = GetMenuCommand(id);
        // GetMenuCommand decides which ids should have an entry; the catalogue must agree in both
        // directions.
        ASSERT_EQ(OVCatalogGetSetting(id, &setting), command != nullptr ? 1 : 0) << id;
        if (command == nullptr) {
            EXPECT_TRUE(IsUntouched(setting)) << id;
            continue;
        }
        EXPECT_EQ(setting.settingId, id);
        EXPECT_STREQ(setting.command, command) << id;
        // The range check relies on READING being the lowest group number and ENGINE the highest.
        EXPECT_GE(setting.group, OVCATALOG_GROUP_READING) << command;
        EXPECT_LE(setting.group, OVCATALOG_GROUP_ENGINE) << command;
        ASSERT_NE(setting.groupName, nullptr) << command;
        EXPECT_STRNE(setting.groupName, "") << command;
        ASSERT_NE(setting.title, nullptr) << command;
        ASSERT_NE(setting.valueMeaning, nullptr) << command;
        // What low and high must satisfy depends on the kind: a number needs a real range, a text
        // a high above 0, and the other two kinds a high of 0.
        switch (setting.valueKind) {
        case OVCATALOG_VALUE_NUMBER: EXPECT_LT(setting.low, setting.high) << command; break;
        case OVCATALOG_VALUE_TEXT: EXPECT_GT(setting.high, 0) << command; break;
        case OVCATALOG_VALUE_NONE:
        case OVCATALOG_VALUE_UNDESCRIBED: EXPECT_EQ(setting.high, 0) << command; break;
        // A value kind not listed above fails here instead of passing unchecked.
        default: ADD_FAILURE() << command << " has value kind " << setting.valueKind;
        }
    }
    // 41 is a valid id, as C39ENA below shows, so the 0 comes from the null output pointer.
    EXPECT_EQ(OVCatalogGetSetting(41, nullptr), 0);
}

TEST(Catalog, ACommandIsFoundOnlyAsTheEngineSpellsIt)
{
    struct Case {
        const char* command;
        int settingId;  // 0: not found
    };
    // The match is exact: lower case, a missing last letter, and a trailing ? or digit all miss.
    // Where two ids share a command, as 79 and 80 do, the lower id is returned.
    const Case cases[] = {
        {"C39ENA", 41}, {"PAP232", 4}, {"DEFALT", 185},
        {"C11CK2", 79},  // 79 and 80 share it: the lower one
        {"c39ena", 0}, {"C39EN", 0}, {"C39ENA?", 0}, {"C39ENA1", 0}, {"", 0}, {"XYZABC", 0},
    };
    for (const Case& c : cases) {
        OVCatalogSetting setting = Untouched();
        EXPECT_EQ(OVCatalogFindSetting(c.command, &setting), c.settingId != 0 ? 1 : 0) << c.command;
        if (c.settingId != 0)
            EXPECT_EQ(setting.settingId, c.settingId) << c.command;
        else
            EXPECT_TRUE(IsUntouched(setting)) << c.command;
    }
    // A null command is refused like an unknown one and leaves the output alone.
    OVCatalogSetting setting = Untouched();
    EXPECT_EQ(OVCatalogFindSetting(nullptr, &setting), 0);
    EXPECT_TRUE(IsUntouched(setting));
}

TEST(Catalog, SettingsAreGroupedAsATechnicianLooksForThem)
{
    struct Case {
        const char* command;
        int group;
        const char* groupName;
    };
    // For the symbology group the group name is the symbology's own name, such as Code 39; the
    // other groups carry one fixed name each.
    const Case cases[] = {
        {"AOSMPT", OVCATALOG_GROUP_READING, "reading"},     {"SHOTGN", OVCATALOG_GROUP_READING, "reading"},
        {"PRECA2", OVCATALOG_GROUP_DELIVERY, "delivery"},   {"SHWNRD", OVCATALOG_GROUP_FEEDBACK, "feedback"},
        {"REVINF", OVCATALOG_GROUP_ENGINE, "engine"},       {"DEFALT", OVCATALOG_GROUP_ENGINE, "engine"},
        {"C39ASC", OVCATALOG_GROUP_SYMBOLOGY, "Code 39"},   {"C39B32", OVCATALOG_GROUP_SYMBOLOGY, "Code 32"},
        {"ARQ978", OVCATALOG_GROUP_SYMBOLOGY, "EAN-13"},    {"ARQSY4", OVCATALOG_GROUP_SYMBOLOGY, "Coupon code"},
        {"RSLVOT", OVCATALOG_GROUP_SYMBOLOGY, "GS1 DataBar Limited"},
    };
    for (const Case& c : cases) {
        OVCatalogSetting setting;
        // Stops on a miss, since setting was not initialised and must not be read.
        ASSERT_EQ(OVCatalogFindSetting(c.command, &setting), 1) << c.command;
        EXPECT_EQ(setting.group, c.group) << c.command;
        EXPECT_STREQ(setting.groupName, c.groupName) << c.command;
    }
}

TEST(Catalog, SymbologiesAreTheRowsTheLibraryIdentifiesBarcodesBy)
{
    int count = 0;
    const SymbologyRow* rows = GetSymbologyRows(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        OVCatalogSymbology symbology;
        // Index i has to give row i of the library's table, so the order counts as well as the
        // content.
        ASSERT_EQ(OVCatalogGetSymbology(i, &symbology), 1) << i;
        EXPECT_EQ(symbology.symbologyId, rows[i].nSymbologyId) << i;
        EXPECT_STREQ(symbology.name, rows[i].pszName) << i;
        EXPECT_EQ(symbology.codeId, rows[i].chCodeId) << i;
        EXPECT_EQ(symbology.aimCode, rows[i].chAimCode) << i;
        EXPECT_STREQ(OVCatalogSymbologyName(rows[i].nSymbologyId), GetSymbologyName(rows[i].nSymbologyId));
    }
    // Just before the first row, just past the last, and one further.
    for (int index : {-1, count, count + 1}) {
        OVCatalogSymbology symbology = {7, "kept", 'k', 'k'};
        EXPECT_EQ(OVCatalogGetSymbology(index, &symbology), 0) << index;
        EXPECT_EQ(symbology.symbologyId, 7) << index;
    }
    // 0 and 3 belong to no symbology. An enable row also uses 0 to say that it has no reported
    // symbology.
    EXPECT_STREQ(OVCatalogSymbologyName(0), "unknown");
    EXPECT_STREQ(OVCatalogSymbologyName(3), "unknown");
}

// A reported number of an enable row names the same symbology; where the
// row has none, no reported symbology has its name. Its switch is a
// setting of that symbology's group.
TEST(Catalog, EachEnableNumberLeadsToItsReportedSymbologyAndItsSwitch)
{
    // insert returns false in second for a number already seen, which catches duplicates among the
    // enable rows.
    std::set<int> numbers;
    OVCatalogEnable enable;
    int rows = 0;
    // Runs until the first index the catalogue refuses, so rows ends as the number of entries and
    // shows below that the table was not empty.
    for (; OVCatalogGetEnable(rows, &enable) == 1; ++rows) {
        EXPECT_TRUE(numbers.insert(enable.number).second) << enable.number << " twice";
        ASSERT_NE(enable.command, nullptr) << enable.name;
        EXPECT_STREQ(enable.command, GetMenuCommand(enable.settingId)) << enable.name;
        OVCatalogSetting setting;
        ASSERT_EQ(OVCatalogGetSetting(enable.settingId, &setting), 1) << enable.name;
        EXPECT_EQ(setting.group, OVCATALOG_GROUP_SYMBOLOGY) << enable.name;
        // The switch's group name must equal the enable row's name, which ties the two tables
        // together by text.
        EXPECT_STREQ(setting.groupName, enable.name) << enable.command;
        EXPECT_EQ(setting.valueKind, OVCATALOG_VALUE_NUMBER) << enable.command;

        bool reportedByName = false;
        OVCatalogSymbology symbology;
        // Searches all reported symbologies by name, so a row with reportedId 0 fails if a
        // symbology of that name exists after all.
        for (int i = 0; OVCatalogGetSymbology(i, &symbology) == 1; ++i)
            reportedByName = reportedByName || std::string(symbology.name) == enable.name;
        if (enable.reportedId == 0)
            EXPECT_FALSE(reportedByName) << enable.name << " is reported after all";
        else
            EXPECT_STREQ(OVCatalogSymbologyName(enable.reportedId), enable.name) << enable.number;
    }
    EXPECT_GT(rows, 0);
    // The loop has already shown that the index past the end is refused; this checks a negative
    // one.
    EXPECT_EQ(OVCatalogGetEnable(-1, &enable), 0);
}

}  // namespace
