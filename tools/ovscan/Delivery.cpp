#include "Delivery.h"

#include <cstdio>

#include "Commands.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "ovplatform.h"

namespace ovscan {
namespace {

// Time the engine gets to answer the probe of a port that came back, ms.
const int kProbeMs = 2000;
// How often a lost port is looked for, ms.
const int kReconnectPollMs = 500;

void ListenUntilDone(const ScanLimits& limits)
{
    std::unique_lock<std::mutex> lock(g_session.mutex);
    limits.WaitUntil(lock, Clock::time_point::max(), [] { return false; });
}

// What one open of the library delivers: barcodes to the callback, or the wedge's keys.
int Deliver(const Options& options, ovtools::LineRelay& relay, const ScanLimits& limits, ovwedge::Wedge* wedge)
{
    int engineTimeoutMs = 0;
    if (!options.listen && wedge == nullptr && OVScannerGetTimeOut(&engineTimeoutMs) != 1)
        return NoAnswer();
    void* window = OVPlatformCreateWindow(u"ovscan");
    {
        MessagePump pump(window);
        OVScannerSetWindow(window);
        if (wedge != nullptr)
            TypeBarcodes(options, *wedge);
        else
            OVScannerScanStart(&OnBarcode);
        const std::string announce = std::string("ovscan: ") +
                                     (wedge ? "typing barcodes" : options.listen ? "listening" : "scanning") + " on " +
                                     options.port + " (Ctrl-C stops)\n";
        if (options.listen || wedge != nullptr) {
            std::fputs(announce.c_str(), stderr);
            ListenUntilDone(limits);
        } else {
            TriggerUntilDone(relay, limits, engineTimeoutMs, announce);
        }
        OVScannerScanStop();
        OVScannerSetWindow(nullptr);
    }
    OVPlatformDestroyWindow(window);
    return kExitOk;
}

int ReportLoss()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    Complain("lost the engine: " + g_session.lostWhy);
    return kExitLost;
}

}  // namespace

bool FindPortAgain(const Options& options, ovtools::LineRelay& relay)
{
    std::string last;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_session.mutex);
            g_session.changed.wait_for(lock, std::chrono::milliseconds(kReconnectPollMs),
                                       [] { return g_session.stop; });
            if (g_session.stop)
                return false;
        }
        // Never probed: a lost pseudo-terminal's name may be another program's line by now.
        std::string error;
        bool ready = false;
        if (relay.MayComeBack(&error)) {
            ovtools::PortReport report = ovtools::CheckPort(options.port, kProbeMs);
            error = report.message;
            ready = report.state == ovtools::PortState::Ready;
        }
        if (ready && relay.Reopen(&error)) {
            std::lock_guard<std::mutex> lock(g_session.mutex);
            g_session.lost = false;
            g_session.frames.clear();
            std::fprintf(stderr, "ovscan: %s is back\n", options.port.c_str());
            return true;
        }
        if (error != last)
            std::fprintf(stderr, "ovscan: waiting for %s: %s\n", options.port.c_str(), error.c_str());
        last = error;
    }
}

ScanLimits::ScanLimits(int count, double timeoutS, Clock::time_point start)
    : m_hasDeadline(timeoutS > 0),
      m_deadline(start + std::chrono::microseconds(static_cast<long long>(timeoutS * 1e6)))
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    g_session.wanted = count;
}

bool ScanLimits::FinishedLocked() const
{
    return g_session.stop || g_session.lost || (g_session.wanted != 0 && g_session.printed >= g_session.wanted) ||
           (m_hasDeadline && Clock::now() >= m_deadline);
}

bool ScanLimits::Finished() const
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    return FinishedLocked();
}

int ScanLimits::Result(int count) const
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    if (g_session.wanted != 0 && g_session.printed < g_session.wanted && !g_session.stop && !g_session.lost) {
        Complain("the time-out came before " + std::to_string(count) + " barcodes");
        return kExitTooFew;
    }
    return kExitOk;
}

int RunDelivery(const Options& options, ovtools::LineRelay& relay, Clock::time_point start, ovwedge::Wedge* wedge)
{
    const bool survives = (options.listen || wedge) && !options.exitOnLoss;
    ScanLimits limits(options.count, options.timeoutS, start);
    for (;;) {
        int result = OpenLibrary(options.port);
        if (result == kExitOk) {
            std::lock_guard<std::mutex> lock(g_session.mutex);
            ++g_session.opens;
            g_session.changed.notify_all();
        }
        if (result == kExitOk)
            result = Deliver(options, relay, limits, wedge);
        OVScannerClose(0);
        if (g_desktopFailed)
            return kExitDesktop;
        if (!Lost())
            return result != kExitOk ? result : limits.Result(options.count);
        ReportLoss();
        if (!survives)
            return kExitLost;
        if (!FindPortAgain(options, relay))
            return kExitOk;
    }
}

}  // namespace ovscan
