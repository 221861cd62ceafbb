// What ovscan finds out about a port before the library opens it: whether it
// exists, is a terminal, is free, and has an engine that answers. The library
// itself cannot say: its open succeeds against a silent engine, only slowly.
#pragma once

#include <string>

namespace ovtools {

enum class PortState {
    Ready,     // free, and the engine answered (or was not asked)
    Missing,   // no such file
    NotATty,   // not a character device, or not a terminal
    NoAccess,  // not allowed to open it
    Busy,      // another program holds it
    Silent,    // nothing answered the probe
    Failed     // the line could not be set up
};

struct PortReport {
    PortState state = PortState::Failed;
    std::string message;  // for people; empty when Ready
};

// Opens the port the way the library's platform does (exclusive, flock), raw
// at 9600 8N1 without flow control, non-blocking; -1 with *report saying why.
int OpenLine(const std::string& path, PortReport* report);

// Opens the port the way the library's platform does (exclusive, flock) and,
// with probeMs > 0, sends the engine a PWRMOD query at 9600 8N1 and waits that
// long for a reply ending in ACK, NAK or ENQ. The port is closed again.
PortReport CheckPort(const std::string& path, int probeMs);

}  // namespace ovtools
