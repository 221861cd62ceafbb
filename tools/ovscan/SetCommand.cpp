// set CMD VALUE: a menu setting changed, and read back.
#include <cstdio>

#include "Arguments.h"
#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "Session.h"

namespace ovscan {

int RunSet(const std::string& word, const std::string& value)
{
    const std::string command = ovtools::Upper(word);
    Reply reply;
    if (!Transact(command + value, &reply))
        return NoAnswer();
    if (int refused = Judge(command + " " + value, command + value, reply))
        return refused;
    // An engine that acknowledges may still keep its old value; reading it back tells.
    std::string now;
    if (!Transact(command + "?", &reply))
        return NoAnswer();
    if (!ValueOf(command, reply.text, &now))
        return Fail(kExitFailure, "unexpected reply to " + command + "?: \"" + Printable(reply.text.c_str()) + "\"");
    if (now != value)
        return Fail(kExitFailure, "the engine did not take " + command + " " + value + " (it reads " + now + ")");
    std::printf("%s %s\n", command.c_str(), now.c_str());
    return kExitOk;
}

}  // namespace ovscan
