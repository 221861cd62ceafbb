// get CMD: the value of a menu setting.
#include <cstdio>

#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "Session.h"

namespace ovscan {

int RunGet(const std::string& word)
{
    const ovprofile::SettingResult result = ovprofile::Query(word);
    if (result.outcome != ovprofile::Outcome::Read)
        return ExitForResult(result);
    std::printf("%s\n", ValueText(result.after).c_str());
    return kExitOk;
}

}  // namespace ovscan
