// settings (or get --list): the table of every menu command, which the
// manual page carries too.
#include <cstdio>

#include "Commands.h"
#include "ExitCodes.h"
#include "SettingRanges.h"

namespace ovscan {

int RunSettings()
{
    const std::string table = ovtools::SettingsTable();
    std::fputs(table.c_str(), stdout);
    return kExitOk;
}

}  // namespace ovscan
