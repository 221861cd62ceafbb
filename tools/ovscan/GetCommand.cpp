// get CMD: the value of a menu setting.
#include <cstdio>

#include "Arguments.h"
#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "Session.h"

namespace ovscan {

int RunGet(const std::string& word)
{
    const std::string command = ovtools::Upper(word);
    // The version text is asked for without a query mark and comes without an echo.
    const bool freeText = command == "REVINF";
    const std::string sent = freeText ? command : command + "?";
    Reply reply;
    if (!Transact(sent, &reply))
        return NoAnswer();
    if (int refused = Judge(sent, sent, reply))
        return refused;
    std::string value = Printable(reply.text.c_str());
    if (!freeText && !ValueOf(command, reply.text, &value))
        return Fail(kExitFailure, "unexpected reply to " + sent + ": \"" + Printable(reply.text.c_str()) + "\"");
    std::printf("%s\n", value.c_str());
    return kExitOk;
}

}  // namespace ovscan
