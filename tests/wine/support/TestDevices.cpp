/*
 * Gives a test access to the device block of its own process, to read counters and logs, set
 * switches and hand over power records. The constructor opens the block and the destructor closes
 * it; the accessors between them pass a small lambda to Locked, which runs it under the block's
 * lock. Posting a power record takes two locked steps with an unlocked wait between them, so the
 * lock is free while a reader picks the record up.
 */
#include "TestDevices.h"

#include <cstring>

namespace ovwine {
namespace {

const DWORD kTakeTimeoutMs = 5000;
const DWORD kPowerRecordBytes = 20;

}  // namespace

TestDevices::TestDevices()
{
    OpenDeviceBlock(GetCurrentProcessId(), &m_view);
}

TestDevices::~TestDevices()
{
    CloseDeviceBlock(&m_view);
}

template <typename F>
auto TestDevices::Locked(F f) -> decltype(f(static_cast<OvDeviceBlock*>(nullptr)))
{
    // The guard's destructor runs after the return expression is evaluated, so a returned vector
    // or struct is fully built while the block is still locked. It also unlocks when f throws.
    struct Unlock {
        const OvDeviceBlockView* view;
        ~Unlock() { UnlockDeviceBlock(view); }
    };
    LockDeviceBlock(&m_view);
    Unlock unlock{&m_view};
    return f(m_view.pBlock);
}

BoardLines TestDevices::Lines()
{
    return Locked([](OvDeviceBlock* b) { return BoardLines{b->dwPower, b->dwTrigger, b->dwWake}; });
}

int TestDevices::BoardHandles()
{
    return Locked([](OvDeviceBlock* b) { return static_cast<int>(b->nBoardHandles); });
}

long TestDevices::BoardCallCount()
{
    return Locked([](OvDeviceBlock* b) { return static_cast<long>(b->nBoardCalls); });
}

std::vector<OvBoardCall> TestDevices::BoardCallsSince(long first)
{
    return Locked([first](OvDeviceBlock* b) {
        std::vector<OvBoardCall> calls;
        // The log is a ring indexed by the running call count. With BOARD_LOG_CALLS + 3 calls made
        // and first 0, slots 0 to 2 have been overwritten, so the copy starts at call 3 and the
        // older ones are left out.
        long start = first;
        if (b->nBoardCalls - start > BOARD_LOG_CALLS)
            start = b->nBoardCalls - BOARD_LOG_CALLS;
        for (long i = start; i < b->nBoardCalls; ++i)
            calls.push_back(b->boardLog[i % BOARD_LOG_CALLS]);
        return calls;
    });
}

void TestDevices::SetBoardRefused(bool refused)
{
    Locked([refused](OvDeviceBlock* b) { b->bBoardRefused = refused ? 1 : 0; });
}

void TestDevices::SetPowerLine(DWORD value)
{
    Locked([value](OvDeviceBlock* b) { b->dwPower = value; });
}

long TestDevices::LedSwitchCount()
{
    return Locked([](OvDeviceBlock* b) { return static_cast<long>(b->nLedSwitches); });
}

std::vector<OvLedSwitch> TestDevices::LedSwitchesSince(long first)
{
    return Locked([first](OvDeviceBlock* b) {
        std::vector<OvLedSwitch> switches;
        long start = first;
        if (b->nLedSwitches - start > LED_LOG_SWITCHES)
            start = b->nLedSwitches - LED_LOG_SWITCHES;
        for (long i = start; i < b->nLedSwitches; ++i)
            switches.push_back(b->ledLog[i % LED_LOG_SWITCHES]);
        return switches;
    });
}

int TestDevices::PowerRegistrations()
{
    return Locked([](OvDeviceBlock* b) { return static_cast<int>(b->nPowerRegistrations); });
}

void TestDevices::SetPowerUnavailable(bool unavailable)
{
    Locked([unavailable](OvDeviceBlock* b) { b->bPowerUnavailable = unavailable ? 1 : 0; });
}

int TestDevices::PostPower(DWORD message, DWORD flags)
{
    BYTE record[kPowerRecordBytes] = {};
    std::memcpy(record, &message, 4);
    std::memcpy(record + 4, &flags, 4);
    return PostPowerRaw(record, sizeof record);
}

int TestDevices::PostPowerRaw(const void* record, DWORD size)
{
    if (size > POWER_RECORD_MAX_BYTES)
        return -1;
    // Clears a signal left from an earlier post, which would otherwise end the wait below before
    // this record is taken.
    ResetEvent(m_view.hTaken);
    bool posted = Locked([&](OvDeviceBlock* b) {
        if (b->nPowerRegistrations == 0)
            return false;
        std::memcpy(b->powerRecord, record, size);
        b->cbPowerRecord = static_cast<LONG>(size);
        // Stays -1 until a delivery count replaces it.
        b->nPowerDelivered = -1;
        return true;
    });
    if (!posted)
        return 0;
    SetEvent(m_view.hPosted);
    DWORD woken = WaitForSingleObject(m_view.hTaken, kTakeTimeoutMs);
    return Locked([woken](OvDeviceBlock* b) {
        // A timeout counts as a failure only while the record is still there. If its size is
        // already 0, a reader took it just after the wait ended, and the delivery count is
        // returned instead.
        if (woken != WAIT_OBJECT_0 && b->cbPowerRecord != 0) {
            b->cbPowerRecord = 0;  // withdrawn: no one took it
            return -1;
        }
        return static_cast<int>(b->nPowerDelivered);
    });
}

void TestDevices::Reset()
{
    Locked([](OvDeviceBlock* b) {
        b->bBoardRefused = 0;
        b->bPowerUnavailable = 0;
        b->cbPowerRecord = 0;
    });
}

}  // namespace ovwine
