// Whether the engine answered the last open. OVScannerOpen returns 1 once the
// board and COM2 are open, also when the engine answered none of its probes
// and initialisation commands; the core notes how many it answered
// (NoteEngineAtOpen), and this keeps it for the host in words
// (OVPlatformGetEngineAnswer) and logs it (OVPLATFORM_EVENT_ENGINE).
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <mutex>

namespace ovplatform {
namespace {

struct EngineAnswer {
    std::mutex mutex;                              // guards the fields below
    uint32_t state = OVPLATFORM_ENGINE_NOT_ASKED;  // the OVPLATFORM_ENGINE_ value
    std::u16string text;                           // what it means, UTF-16
};

EngineAnswer& Answer()
{
    static EngineAnswer* answer = new EngineAnswer;  // never destroyed, like the event log
    return *answer;
}

// The tty the open used, for the words; the naming the open read is still in place.
std::string PortWords()
{
    PortPath port = ResolvePortPath("COM2");
    return port.path.empty() ? std::string("COM2:") : "COM2: (" + port.path + ")";
}

std::string Words(int nAnswered, int nAsked)
{
    const std::string asked = std::to_string(nAsked) + (nAsked == 1 ? " command" : " commands");
    if (nAnswered > 0)
        return PortWords() + " the engine answered " + std::to_string(nAnswered) + " of the open's " + asked;
    return PortWords() + " the engine answered none of the open's " + asked +
           ": the open went on, but nothing sent to the engine will be answered. Is it powered, and wired to this "
           "port (its TX to the port's RX, its RX to the port's TX) at 9600 baud 8N1?";
}

}  // namespace

void ForgetEngineAnswer()
{
    EngineAnswer& answer = Answer();
    std::lock_guard<std::mutex> lock(answer.mutex);
    answer.state = OVPLATFORM_ENGINE_NOT_ASKED;
    answer.text.clear();
}

}  // namespace ovplatform

using namespace ovplatform;

void NoteEngineAtOpen(int nAnswered, int nAsked)
{
    const uint32_t state = nAnswered > 0 ? OVPLATFORM_ENGINE_ANSWERED : OVPLATFORM_ENGINE_SILENT;
    std::u16string text = FromUtf8(Words(nAnswered, nAsked));
    {
        EngineAnswer& answer = Answer();
        std::lock_guard<std::mutex> lock(answer.mutex);
        answer.state = state;
        answer.text = text;
    }
    LogEvent(OVPLATFORM_EVENT_ENGINE, state, static_cast<uint32_t>(nAnswered), static_cast<uint32_t>(nAsked), 0,
             text.c_str());
}

extern "C" {

OVPLATFORM_API int OVPlatformGetEngineAnswer(OVWCHAR* pszText, uint32_t cchText)
{
    EngineAnswer& answer = Answer();
    std::lock_guard<std::mutex> lock(answer.mutex);
    CopyToHost(answer.text, pszText, cchText);
    return static_cast<int>(answer.state);
}

}  // extern "C"
