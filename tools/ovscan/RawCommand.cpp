// raw TEXT: menu-command text as it stands, and the engine's whole reply.
#include <cstdio>

#include "Commands.h"
#include "Engine.h"
#include "Session.h"

namespace ovscan {

int RunRaw(const std::string& text)
{
    Reply reply;
    if (!Transact(text, &reply))
        return NoAnswer();
    std::printf("%s\t%s\n", Printable(reply.text.c_str()).c_str(), StatusName(reply.status));
    std::fflush(stdout);
    return Judge(text, text, reply);
}

}  // namespace ovscan
