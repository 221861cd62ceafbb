// The test side of the device block (src/platform/win/DeviceBlock.h): the
// board's lines and calls, the LED switches, and power records for the
// library's power-state watcher, all of the calling process.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/win/DeviceBlock.h"

namespace ovwine {

struct BoardLines {
    DWORD power = 0;    // 0 off
    DWORD trigger = 1;  // 1 released
    DWORD wake = 0;
};

class TestDevices {
public:
    TestDevices();
    ~TestDevices();
    TestDevices(const TestDevices&) = delete;
    TestDevices& operator=(const TestDevices&) = delete;

    bool IsOpen() const { return m_view.pBlock != nullptr; }

    BoardLines Lines();
    int BoardHandles();
    // Control calls made so far; BoardCallsSince takes the ones from a count on.
    long BoardCallCount();
    std::vector<OvBoardCall> BoardCallsSince(long first);
    void SetBoardRefused(bool refused);
    // As if the engine had lost its power meanwhile.
    void SetPowerLine(DWORD value);

    long LedSwitchCount();
    std::vector<OvLedSwitch> LedSwitchesSince(long first);

    int PowerRegistrations();
    void SetPowerUnavailable(bool unavailable);
    // Posts a POWER_BROADCAST record (Message, Flags, Length 0, an empty name:
    // 20 bytes). The number of queues that got it; 0 at once when none is
    // registered; -1 when no reader took it within 5 s.
    int PostPower(DWORD message, DWORD flags);
    int PostPowerRaw(const void* record, DWORD size);

    // Clears the logs and the test switches.
    void Reset();

private:
    // Runs f with the block locked.
    template <typename F>
    auto Locked(F f) -> decltype(f(static_cast<OvDeviceBlock*>(nullptr)));

    OvDeviceBlockView m_view{};  // this process's block
};

}  // namespace ovwine
