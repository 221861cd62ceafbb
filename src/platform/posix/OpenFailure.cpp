// Why the last open failed. The core only learns that a device call failed;
// the platform, where the call failed, knows why and keeps it in words that
// say what to do, for the host (OVPlatformGetOpenFailure) and the event log.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <mutex>

namespace ovplatform {
namespace {

struct OpenFailure {
    std::mutex mutex;              // guards the fields below
    uint32_t reason = OVPLATFORM_OPEN_OK;  // the OVPLATFORM_OPEN_ value
    std::u16string text;           // what failed and what to do, UTF-16
};

OpenFailure& Failure()
{
    static OpenFailure* failure = new OpenFailure;  // never destroyed, like the event log
    return *failure;
}

}  // namespace

void RecordOpenFailure(uint32_t reason, const std::string& text)
{
    std::u16string wide = FromUtf8(text);
    {
        OpenFailure& failure = Failure();
        std::lock_guard<std::mutex> lock(failure.mutex);
        if (failure.reason == reason && failure.text == wide)
            return;  // a poll that keeps failing the same way is logged once
        failure.reason = reason;
        failure.text = wide;
    }
    LogEvent(OVPLATFORM_EVENT_OPEN_FAILED, reason, 0, 0, 0, wide.c_str());
}

void ClearOpenFailure()
{
    OpenFailure& failure = Failure();
    std::lock_guard<std::mutex> lock(failure.mutex);
    failure.reason = OVPLATFORM_OPEN_OK;
    failure.text.clear();
}

void ClearOpenFailureOf(uint32_t reason)
{
    OpenFailure& failure = Failure();
    std::lock_guard<std::mutex> lock(failure.mutex);
    if (failure.reason != reason)
        return;
    failure.reason = OVPLATFORM_OPEN_OK;
    failure.text.clear();
}

}  // namespace ovplatform

using namespace ovplatform;

extern "C" {

OVPLATFORM_API int OVPlatformGetOpenFailure(OVWCHAR* pszText, uint32_t cchText)
{
    OpenFailure& failure = Failure();
    std::lock_guard<std::mutex> lock(failure.mutex);
    CopyToHost(failure.text, pszText, cchText);
    return static_cast<int>(failure.reason);
}

}  // extern "C"
