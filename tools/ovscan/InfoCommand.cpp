// info: the engine's version text, power mode, scan time-out and every
// symbology it can switch.
#include <cstdio>

#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "Session.h"
#include "Symbologies.h"

namespace ovscan {

// Prints nothing until the time-out query has shown that the engine answers. A later query that
// fails costs only its own line, which then says (no answer).
int RunInfo(const std::string& port)
{
    int timeoutMs = -1;
    if (OVScannerGetTimeOut(&timeoutMs) != 1)
        return NoAnswer();
    OVWCHAR version[OVSCANNER_REPLY_CHARS];
    // The mark tells a buffer the call left alone from a version text it wrote, even an empty one.
    version[0] = kUntouched;
    OVScannerGetVersion(version);
    Reply reply;
    std::string powerMode = "(no answer)";
    // A reply that came but is not a PWRMOD value is shown as it stands, with its status.
    if (Transact("PWRMOD?", &reply) && !ValueOf("PWRMOD", reply.text, &powerMode))
        powerMode = "(reply \"" + Printable(reply.text.c_str()) + "\", " + StatusName(reply.status) + ")";

    std::printf("port        %s\n", port.c_str());
    std::printf("version     %s\n", version[0] == kUntouched ? "(no answer)" : Printable(version).c_str());
    std::printf("power mode  %s\n", powerMode.c_str());
    std::printf("time-out    %d ms\n", timeoutMs);
    std::printf("symbologies\n");
    for (const ovtools::EnableEntry& entry : ovtools::EnableEntries()) {
        int on = -1;
        OVScannerGetSymboleEnable(entry.number, &on);
        std::string label = std::string(entry.name) + " (" + std::to_string(entry.number) + ")";
        std::printf("  %-34s %s\n", label.c_str(), on == 1 ? "on" : on == 0 ? "off" : "(no answer)");
        std::fflush(stdout);
        // A stop request still returns kExitOk here; RunCommand turns it into kExitInterrupted.
        if (StopRequested() || Lost())
            break;
    }
    return Lost() ? NoAnswer() : kExitOk;
}

}  // namespace ovscan
