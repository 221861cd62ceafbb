// set CMD VALUE: a menu setting changed, and read back.
#include <cstdio>

#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "Session.h"

namespace ovscan {

int RunSet(const std::string& word, const std::string& value)
{
    const ovprofile::SettingResult result = ovprofile::Set(word, value);
    if (result.outcome != ovprofile::Outcome::Set)
        return ExitForResult(result);
    std::printf("%s %s\n", result.name.c_str(), ValueText(result.after).c_str());
    return kExitOk;
}

}  // namespace ovscan
