/*
 * Copies the platform's raw events into Event values, then filters, counts and searches them.
 * TakeEvents collects through NextEvent; the other helpers look only at what they are given, so
 * one taken vector can serve many queries.
 */
#include "EventLog.h"

#include "ovplatform.h"

namespace ovsupport {

bool NextEvent(Event* event, int timeoutMs)
{
    OVPlatformEvent raw;
    if (!OVPlatformNextEvent(&raw, timeoutMs))
        return false;
    *event = Event();
    event->kind = raw.kind;
    for (int i = 0; i < 4; ++i)
        event->arg[i] = raw.arg[i];
    event->timeUs = raw.timeUs;
    const size_t capacity = sizeof raw.text / sizeof raw.text[0];
    // Appending relies on the reset above, as TakeEvents passes the same Event each time; text
    // that fills the array without a zero ends at capacity.
    for (size_t i = 0; i < capacity && raw.text[i] != 0; ++i)
        event->text.push_back(static_cast<char16_t>(raw.text[i]));
    return true;
}

std::vector<Event> TakeEvents(int quietMs)
{
    std::vector<Event> events;
    Event event;
    // The wait restarts for each event: with quietMs 50, events 40 ms apart keep the loop going.
    while (NextEvent(&event, quietMs))
        events.push_back(event);
    return events;
}

std::vector<Event> EventsOfKind(const std::vector<Event>& events, uint32_t kind)
{
    std::vector<Event> selected;
    for (const Event& e : events) {
        if (e.kind == kind)
            selected.push_back(e);
    }
    return selected;
}

int CountControls(const std::vector<Event>& events, uint32_t code)
{
    int n = 0;
    for (const Event& e : events)
        n += e.kind == OVPLATFORM_EVENT_CONTROL && e.arg[0] == code ? 1 : 0;
    return n;
}

bool IsLed(const Event& e, uint32_t led, uint32_t onOff)
{
    return e.kind == OVPLATFORM_EVENT_LED && e.arg[0] == led && e.arg[1] == onOff;
}

int CountLed(const std::vector<Event>& events, uint32_t led, uint32_t onOff)
{
    int n = 0;
    for (const Event& e : events)
        n += IsLed(e, led, onOff) ? 1 : 0;
    return n;
}

// The result points into the caller's vector and dangles once that is reallocated or destroyed.
const Event* FindLed(const std::vector<Event>& events, uint32_t led, uint32_t onOff)
{
    for (const Event& e : events) {
        if (IsLed(e, led, onOff))
            return &e;
    }
    return nullptr;
}

}  // namespace ovsupport
