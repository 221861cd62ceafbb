// scan: the engine triggered with its serial trigger frames, or listened to
// (--listen), and each barcode printed.
#include <cstdio>

#include "Commands.h"
#include "Delivery.h"
#include "LineBytes.h"

namespace ovscan {
namespace {

// After the engine's own scan time-out, how long a scan still counts as running, ms.
const int kScanGraceMs = 250;

}  // namespace

// The engine stops on its own after each read or at its own time-out, so
// each attempt lasts until one of those. The trigger frames get no reply and
// so are sent without waiting for one.
void TriggerUntilDone(ovtools::LineRelay& relay, const ScanLimits& limits, int engineTimeoutMs,
                      const std::string& announce)
{
    const bool engineStops = engineTimeoutMs > 0;  // 0: the engine scans until told to stop
    const auto window = std::chrono::milliseconds(engineTimeoutMs + kScanGraceMs);
    bool maybeScanning = false;  // a trigger may still have the engine scanning
    bool announced = false;      // the user was told that scanning began
    while (!limits.Finished()) {
        {
            std::lock_guard<std::mutex> lock(g_session.mutex);
            g_session.eventsSinceTrigger = 0;
        }
        relay.Send(ovsupport::kTriggerOnFrame);
        if (!announced)
            std::fputs(announce.c_str(), stderr);
        announced = true;
        maybeScanning = true;
        const Clock::time_point attemptEnd = engineStops ? Clock::now() + window : Clock::time_point::max();
        std::unique_lock<std::mutex> lock(g_session.mutex);
        limits.WaitUntil(lock, attemptEnd, [] { return g_session.eventsSinceTrigger > 0; });
        if (g_session.eventsSinceTrigger > 0 || Clock::now() >= attemptEnd)
            maybeScanning = false;
    }
    if (maybeScanning)
        relay.Send(ovsupport::kTriggerOffFrame);
}

int RunScan(const Options& options, ovtools::LineRelay& relay, Clock::time_point start)
{
    return RunDelivery(options, relay, start, nullptr);
}

}  // namespace ovscan
