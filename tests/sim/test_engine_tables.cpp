// The simulated engine states what it speaks on its own; these tests hold that
// statement against the library's tables, so that a wrong row on either side shows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "EngineSettings.h"
#include "MenuCommands.h"
#include "SymbologyCodes.h"
#include "delivery/SymbologyTable.h"
#include "link/SettingTable.h"

namespace {

// Goes from the library to the engine: a command the library can send but the engine does not know
// would be answered with a refusal.
TEST(EngineTables, EngineKnowsEveryMenuCommandOfTheLibrary)
{
    ovsim::EngineSettings engine;
    for (int id = SETTING_ID_MIN; id <= SETTING_ID_MAX; ++id) {
        const char* command = GetMenuCommand(id);
        // The range of ids has gaps; an id without a command is passed over.
        if (command == nullptr)
            continue;
        EXPECT_EQ(std::string(command).size(), ovsim::kMenuCommandLength) << id;
        EXPECT_TRUE(engine.IsCommand(command)) << "SettingId " << id << " " << command;
    }
}

// The set's insert reports false for a text it already holds, which is how a second listing is
// found.
TEST(EngineTables, EngineCommandsAreSixCharactersEachListedOnce)
{
    int count = 0;
    const char* const* commands = ovsim::MenuCommands(&count);
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(commands[i]).size(), ovsim::kMenuCommandLength) << commands[i];
        EXPECT_TRUE(seen.insert(commands[i]).second) << commands[i] << " listed twice";
    }
}

TEST(EngineTables, LibraryIdentifiesEverySymbologyTheEngineSends)
{
    int count = 0;
    const ovsim::SymbologyCodes* rows = ovsim::EngineSymbologies(&count);
    // With an empty table the loop below would pass without checking anything.
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const ovsim::SymbologyCodes& row = rows[i];
        // Builds the start of a barcode frame as the engine sends it: code ID, then ']', the AIM
        // letter and the modifier '0', for example "b]A0".
        const BYTE header[4] = {row.codeId, ']', static_cast<BYTE>(row.aimCode), '0'};
        EXPECT_EQ(GetSymbologyId(header), row.symbologyId) << row.name;
        EXPECT_STREQ(GetSymbologyName(row.symbologyId), row.name) << row.symbologyId;
    }
}

// The reverse of the test above: each symbology in the library's table must have codes on the
// engine's side. The codes themselves are not compared here.
TEST(EngineTables, EngineSendsEverySymbologyTheLibraryNumbers)
{
    int count = 0;
    const SymbologyRow* rows = GetSymbologyRows(&count);
    for (int i = 0; i < count; ++i) {
        uint8_t codeId = 0;
        char aimCode = 0;
        EXPECT_TRUE(ovsim::FindSymbologyCodes(rows[i].nSymbologyId, &codeId, &aimCode)) << rows[i].pszName;
    }
}

}  // namespace
