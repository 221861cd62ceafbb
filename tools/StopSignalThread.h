// A thread that takes the stop signals of a command-line tool: the first asks
// for a clean stop, the second leaves at once. Call BlockStopSignals first.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace ovtools {

class StopSignalThread {
public:
    // onFirst runs on this thread at the first signal; onSecond at each later
    // one (it is expected to leave the program).
    StopSignalThread(std::function<void()> onFirst, std::function<void()> onSecond);
    ~StopSignalThread();

private:
    void Run();

    std::function<void()> m_onFirst;   // the clean stop
    std::function<void()> m_onSecond;  // the hasty exit
    std::atomic<bool> m_quit{false};   // set before the wake-up that ends Run
    std::thread m_thread;              // waits for the signals
};

}  // namespace ovtools
