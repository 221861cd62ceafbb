// What scan and wedge share: barcodes delivered by the library until Ctrl-C,
// the count or the deadline, and a lost port waited for when the command
// listens.
#pragma once

#include <chrono>
#include <mutex>

#include "LineRelay.h"
#include "Options.h"
#include "Session.h"
#include "Wedge.h"

namespace ovscan {

using Clock = std::chrono::steady_clock;

// Where every wait of a scan ends: Ctrl-C, the count, the deadline or a lost port.
class ScanLimits {
public:
    ScanLimits(int count, double timeoutS, Clock::time_point start);

    // Waits with the session locked until the limits or the predicate; until at most.
    template <typename Predicate>
    void WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point until, Predicate predicate) const;

    bool FinishedLocked() const;
    bool Finished() const;
    // kExitOk, or kExitTooFew after saying that the time-out came first.
    int Result(int count) const;

private:
    const bool m_hasDeadline;            // --timeout was given
    const Clock::time_point m_deadline;  // when it all ends without the count
};

// Delivers until the limits: to the scan's callback, or as the wedge's keys
// when wedge is given. A listening command that loses the port waits for it
// and goes on, unless told to exit.
int RunDelivery(const Options& options, ovtools::LineRelay& relay, Clock::time_point start, ovwedge::Wedge* wedge);

// Waits until the port is back with an engine that answers, and takes it up
// again; false when stopped first.
bool FindPortAgain(const Options& options, ovtools::LineRelay& relay);

template <typename Predicate>
void ScanLimits::WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point until, Predicate predicate) const
{
    if (m_hasDeadline && m_deadline < until)
        until = m_deadline;
    g_session.changed.wait_until(lock, until, [&] { return FinishedLocked() || predicate(); });
}

}  // namespace ovscan
