/*
 * Polls against a steady clock, and tests the condition before the deadline, so even a zero
 * timeout tests it once.
 */
#include "WaitUntil.h"

#include <chrono>
#include <thread>

namespace ovsupport {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace ovsupport
