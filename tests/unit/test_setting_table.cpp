// The SettingId numbering and its six-letter menu commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/SettingTable.h"

namespace {

// Checks GetMenuCommand, which turns a setting number into its command text or a null pointer,
// from three sides. One test pins chosen numbers to their commands, one tries numbers that must
// give null, and the last sweeps the whole range for form and total. A shifted table fails the
// first, while an added or dropped entry changes the total in the last.
TEST(SettingTable, CommandsSitAtTheirNumbers)
{
    // Commands are not unique: 79 and 80 both give C11CK2, so a command cannot be turned back into
    // one number.
    const struct {
        int id;
        const char* command;
    } cases[] = {
        {4, "PAP232"},   {6, "232ACK"},   {9, "SHOTGN"},   {10, "SHWNRD"},  {13, "SUFCA2"},  {16, "SUFBK2"},
        {19, "ALLENA"},  {20, "REVINF"},  {21, "AOSMPT"},  {28, "TRGMOD"},  {29, "PWRMOD"},  {30, "PWRLPT"},
        {33, "DLYADD"},  {34, "CBRENA"},  {40, "CBRMAX"},  {41, "C39ENA"},  {48, "C39B32"},  {49, "I25ENA"},
        {55, "I25MAX"},  {60, "N25MAX"},  {64, "C93MAX"},  {68, "R25MAX"},  {72, "A25MAX"},  {77, "X25MAX"},
        {78, "C11ENA"},  {79, "C11CK2"},  {80, "C11CK2"},  {83, "C11MAX"},  {84, "128ENA"},  {88, "128MAX"},
        {89, "ISBENA"},  {99, "ISBXM2"},  {104, "GS1MAX"}, {109, "TELMAX"}, {110, "UPBENA"}, {118, "UPAVOT"},
        {122, "ARQSY5"}, {123, "UPEEN0"}, {132, "UPEVOT"}, {137, "E13ARQ"}, {138, "ARQSY2"}, {145, "ARQ979"},
        {146, "E13ADS"}, {152, "E13ISR"}, {159, "EA8VOT"}, {164, "MSIMAX"}, {169, "PLSMAX"}, {177, "RSEMAX"},
        {180, "EANEMU"}, {181, "CPCENA"}, {185, "DEFALT"},
    };
    for (const auto& c : cases) {
        const char* command = GetMenuCommand(c.id);
        ASSERT_NE(command, nullptr) << c.id;
        EXPECT_STREQ(command, c.command) << c.id;
    }
}

TEST(SettingTable, GapsTriggerFramesAndOutOfRangeNumbersHaveNoCommand)
{
    // The extreme values make sure the range is checked before the number is used as a position.
    for (int id : {-1, 0, 3, 5, 7, 8, 11, 12, 17, 18, 186, 1000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(GetMenuCommand(id), nullptr) << id;
}

TEST(SettingTable, ExactlyTheListedNumbersCarrySixLetterCommands)
{
    int nWithCommand = 0;
    for (int id = SETTING_ID_MIN; id <= SETTING_ID_MAX; ++id) {
        const char* command = GetMenuCommand(id);
        if (command == nullptr)
            continue;
        ++nWithCommand;
        EXPECT_EQ(strlen(command), static_cast<size_t>(MENU_COMMAND_LENGTH)) << id;
        for (const char* p = command; *p != 0; ++p)
            EXPECT_TRUE((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) << id;
    }
    // Adding or removing a command means changing this total as well.
    EXPECT_EQ(nWithCommand, 175);
}

}  // namespace
