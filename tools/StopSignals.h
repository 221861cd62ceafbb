// Ctrl-C for the command-line tools. The stop signals are blocked in every
// thread, so that none of them is cut short inside the library, and are taken
// one at a time by whoever waits for them.
#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>

namespace ovtools {

// SIGUSR1 is the tools' own wake-up for a thread that waits for signals.
inline sigset_t StopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    return set;
}

// Call before any thread starts: threads inherit the mask. A closed output
// pipe then shows as a failed write instead of ending the program uncleanly.
inline void BlockStopSignals()
{
    sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// The next stop signal; 0 when none came within timeoutMs (negative: wait without end).
inline int WaitForStopSignal(int timeoutMs)
{
    sigset_t set = StopSignalSet();
    for (;;) {
        int taken;
        if (timeoutMs < 0) {
            int signal = 0;
            taken = sigwait(&set, &signal) == 0 ? signal : -1;
        } else {
            struct timespec wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
            taken = sigtimedwait(&set, nullptr, &wait);
            if (taken < 0 && errno == EAGAIN)
                return 0;
        }
        if (taken > 0)
            return taken;
        // EINTR from a signal outside the set: wait again.
    }
}

}  // namespace ovtools
