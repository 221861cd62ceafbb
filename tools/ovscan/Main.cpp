// The library from the command line, against a real engine on a serial port
// (or ovscan-sim's pseudo-terminal): engine information, menu settings, raw
// command text, scanning, listening and the desktop keyboard wedge. The
// library's COM2: is a pseudo-terminal of ovscan's that relays to the port
// (see LineRelay.h), through a private device directory that lives as long
// as the program.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "ManPage.h"
#include "Options.h"
#include "PrivateDevices.h"
#include "SerialPortCheck.h"
#include "SettingRanges.h"
#include "Session.h"
#include "StopSignalThread.h"
#include "StopSignals.h"
#include "ovplatform.h"
#include "ovscanner.h"
#include "ovscanner_version.h"

namespace ovscan {
namespace {

// Time the engine gets to answer the probe before the library opens the port, ms.
const int kProbeMs = 2000;

// " (the port of OVSCAN_PORT)" when --port did not name it, for a failure
// about a port the user did not type this time.
std::string PortOrigin(const Options& options)
{
    return options.portFrom.empty() ? std::string() : " (the port of " + options.portFrom + ")";
}

int RunCommand(const Options& options, ovtools::LineRelay& relay, std::chrono::steady_clock::time_point start)
{
    if (options.command == "scan")
        return RunScan(options, relay, start);
    if (options.command == "wedge")
        return RunWedge(options, relay, start);
    if (options.command == "serve")
        return RunServe(options, relay);
    if (options.command == "bridge")
        return RunBridge(options, relay, start);
    if (int failed = OpenLibrary(options.port))
        return failed;
    int result = kExitOk;
    if (options.command == "info")
        result = RunInfo(options.port);
    else if (options.command == "get")
        result = RunGet(options.args[0]);
    else if (options.command == "set")
        result = RunSet(options.args[0], options.args[1]);
    else if (options.command == "profile")
        result = RunProfile(options);
    else
        result = RunRaw(options.args[0]);
    OVScannerClose(0);
    if (StopRequested())
        return kExitInterrupted;
    return result;
}

// The library's own words for a port that cannot be opened (the holder of
// a busy port, the group of a denied one, where adapters are listed): its
// COM2 is pointed at the port itself for one open that fails before any
// byte is sent. Empty for the failures ovscan alone finds (a silent engine,
// the kernel's own terminals) and when the library opened it after all.
std::string LibraryReason(ovtools::PortState state, const Options& options)
{
    if (state != ovtools::PortState::Missing && state != ovtools::PortState::NoAccess &&
        state != ovtools::PortState::Busy)
        return std::string();
    ovtools::PrivateDevices devices;  // keeps the library's registry private for the probe
    std::string error;
    if (!devices.Make(options.port, options.registry, &error) || OVPlatformSetPort("COM2", options.port.c_str()) != 1)
        return std::string();
    OVWCHAR reason[512] = {0};
    if (OVScannerOpen(0) != 1)
        OVPlatformGetOpenFailure(reason, 512);
    OVScannerClose(0);
    OVPlatformSetPort("COM2", nullptr);
    return Printable(reason);
}

}  // namespace
}  // namespace ovscan

int main(int argc, char** argv)
{
    using namespace ovscan;
    const auto start = std::chrono::steady_clock::now();  // --timeout counts from here
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return kExitUsage;
    if (options.help || options.man) {
        const std::string help = HelpText();
        // The page carries the settings table after the help text.
        std::fputs(options.man ? ovtools::ManPage("ovscan", "a barcode engine from the command line",
                                                  help + "\nSettings:\n" + ovtools::SettingsTable())
                                     .c_str()
                               : help.c_str(),
                   stdout);
        return kExitOk;
    }
    if (options.command == "settings" || options.list)
        return RunSettings();
    if (options.version) {
        std::printf("ovscan %s\n", OVSCANNER_VERSION);
        return kExitOk;
    }
    if (!options.registry.empty() && !CheckRegistry(options.registry))
        return kExitRegistry;
    if (options.command == "profile") {
        if (int unfit = CheckProfileFile(options))
            return unfit;
    }
    g_session.format = options.format;
    ovtools::PortReport port = ovtools::CheckPort(options.port, kProbeMs);
    if (port.state != ovtools::PortState::Ready) {
        Complain(port.message + PortOrigin(options));
        const std::string words = LibraryReason(port.state, options);
        if (!words.empty())
            Complain("the library says: " + words);
        return ExitFor(port.state);
    }

    ovtools::BlockStopSignals();  // before the library starts its threads
    ovtools::StopSignalThread signals(
        [] {
            std::fprintf(stderr, "ovscan: stopping (Ctrl-C again to leave at once)\n");
            RequestStop();
        },
        [] {
            ovtools::PrivateDevices::EmergencyRemove();
            _exit(kExitInterrupted);
        });
    ovtools::LineRelay relay(RelayListener());
    std::string error;
    if (!relay.Start(options.port, &error)) {
        // Taken since the check, or gone.
        ovtools::PortReport again = ovtools::CheckPort(options.port, 0);
        return Fail(again.state != ovtools::PortState::Ready ? ExitFor(again.state) : kExitFailure, error);
    }
    ovtools::PrivateDevices devices;
    if (!devices.Make(relay.LibrarySide(), options.registry, &error))
        return Fail(kExitFailure, error);
    return RunCommand(options, relay, start);
}
