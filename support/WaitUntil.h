// Waiting for a condition that another thread or process makes true.
#pragma once

#include <functional>

namespace ovsupport {

// Polls the condition every 2 ms; false when it did not hold within timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace ovsupport
