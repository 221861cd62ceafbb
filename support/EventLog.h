// The event log of the desktop platform (OVPlatformNextEvent), decoded. The
// program that uses it links the scanner library; this library does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovsupport {

// One logged event.
struct Event {
    uint32_t kind = 0;                 // OVPLATFORM_EVENT_…
    uint32_t arg[4] = {0, 0, 0, 0};    // the kind's arguments
    uint64_t timeUs = 0;               // when it was logged, µs
    std::u16string text;               // the kind's text, if any
};

// The next event, waiting up to timeoutMs for it; false when none came.
bool NextEvent(Event* event, int timeoutMs);

// Every event logged so far, waiting up to quietMs for each further one.
std::vector<Event> TakeEvents(int quietMs = 0);

// Those of one kind, in their order.
std::vector<Event> EventsOfKind(const std::vector<Event>& events, uint32_t kind);

// How many board control calls (OVPLATFORM_EVENT_CONTROL) had that control code.
int CountControls(const std::vector<Event>& events, uint32_t code);

// Whether the event sets that LED on (1) or off (0).
bool IsLed(const Event& e, uint32_t led, uint32_t onOff);
// How many events set that LED so.
int CountLed(const std::vector<Event>& events, uint32_t led, uint32_t onOff);
// The first event that sets that LED so; null when none does.
const Event* FindLed(const std::vector<Event>& events, uint32_t led, uint32_t onOff);

}  // namespace ovsupport
