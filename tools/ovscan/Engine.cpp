#include "Engine.h"

#include <cstdio>
#include <mutex>

#include "ExitCodes.h"
#include "LineBytes.h"
#include "Session.h"
#include "SettingRanges.h"
#include "Utf16Text.h"
#include "ovplatform.h"

namespace ovscan {

using ovsupport::kAck;
using ovsupport::kEnq;
using ovsupport::kNak;

int OpenLibrary(const std::string& port)
{
    if (OVScannerOpen(0) == 1)
        return kExitOk;
    OVWCHAR reason[512] = {0};  // the library's own words for what failed
    OVPlatformGetOpenFailure(reason, 512);
    OVScannerClose(0);
    if (Lost())
        return NoAnswer();
    return Fail(kExitFailure, "the library could not open the scanner on " + port +
                                  (reason[0] != 0 ? ": " + Printable(reason) : std::string()));
}

bool Transact(const std::string& text, Reply* reply)
{
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.status = 0;
    }
    OVWCHAR buffer[OVSCANNER_REPLY_CHARS];
    buffer[0] = kUntouched;
    std::u16string command = ovsupport::U16(text);
    if (OVScannerSetCommandString(command.c_str(), buffer) != 1 || buffer[0] == kUntouched)
        return false;
    buffer[OVSCANNER_REPLY_CHARS - 1] = 0;
    reply->text = buffer;
    std::lock_guard<std::mutex> lock(g_session.mutex);
    reply->status = g_session.status;
    return true;
}

const char* StatusName(uint8_t status)
{
    return status == kAck ? "ACK" : status == kNak ? "NAK" : status == kEnq ? "ENQ" : "no status";
}

int Judge(const std::string& sent, const std::string& frameText, const Reply& reply)
{
    if (reply.status == kNak) {
        // Where the engine's menu gives the setting a range, say it.
        const std::string range = ovtools::RangeOfRefusedValue(frameText);
        return Fail(kExitFailure, "the engine refused " + sent + " (NAK): " +
                                      (range.empty() ? std::string("not a value it takes") : range));
    }
    if (reply.status == kEnq)
        return Fail(kExitUnknown, "the engine does not know " + sent + " (ENQ)");
    return kExitOk;
}

bool ValueOf(const std::string& command, const std::u16string& reply, std::string* value)
{
    if (reply.compare(0, command.size(), ovsupport::U16(command)) != 0)
        return false;
    *value = Printable(reply.c_str() + command.size());
    return true;
}

int NoAnswer()
{
    if (Lost()) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        return Fail(kExitLost, "lost the engine: " + g_session.lostWhy);
    }
    return Fail(kExitNoAnswer, "the engine does not answer");
}

int ExitForResult(const ovprofile::SettingResult& result)
{
    switch (result.outcome) {
    case ovprofile::Outcome::NoAnswer:
        return NoAnswer();
    case ovprofile::Outcome::Refused:
        return Fail(result.status == "ENQ" ? kExitUnknown : kExitFailure, result.message);
    default:
        return Fail(kExitFailure, result.message);
    }
}

std::string ValueText(const ovprofile::Json& value)
{
    if (!value.is_string())
        return value.dump();
    // UTF-8 as it is; control characters as \xNN, as in every text from the engine.
    std::string shown;
    for (unsigned char c : value.get<std::string>()) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

int ExitFor(ovtools::PortState state)
{
    switch (state) {
    case ovtools::PortState::Ready: return kExitOk;
    case ovtools::PortState::Missing:
    case ovtools::PortState::NotATty:
    case ovtools::PortState::NoAccess: return kExitPort;
    case ovtools::PortState::Busy: return kExitBusy;
    case ovtools::PortState::Silent: return kExitNoAnswer;
    case ovtools::PortState::Failed: return kExitFailure;
    }
    return kExitFailure;
}

}  // namespace ovscan
