"""The host interface of the desktop platform: the event log.

What a terminal would show or do outside the library (typed keys, sounds,
LED changes, message boxes, board calls, clipboard text) is logged with a
time in microseconds; these functions read the log.
"""
import ctypes
import enum
import typing

from . import _library as lib
from ._errors import ArgumentError


class EventKind(enum.IntEnum):
    """OVPLATFORM_EVENT_... of ovplatform.h."""

    KEY = 1
    SOUND = 2
    LED = 3
    MESSAGEBOX = 4
    CONTROL = 5
    CLIPBOARD = 6


class Event(typing.NamedTuple):
    kind: int                 # an EventKind where the number is known
    args: tuple               # the four numbers (what they mean: ovplatform.h)
    time_us: int              # monotonic clock, microseconds
    text: str                 # the path, message or clipboard text; empty for the other kinds


def next_event(timeout=0.0):
    """The oldest logged event, or None after timeout seconds."""
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"argument 'timeout' must be a number of seconds, not {type(timeout).__name__}")
    if not 0 <= timeout <= 2**31 / 1000:
        raise ArgumentError("timeout", f"{timeout} is outside 0...{2**31 // 1000} seconds")
    record = lib.PlatformEvent()
    if lib.library().OVPlatformNextEvent(ctypes.byref(record), int(timeout * 1000)) != 1:
        return None
    try:
        kind = EventKind(record.kind)
    except ValueError:
        kind = record.kind
    return Event(kind, tuple(record.arg), record.timeUs, lib.text_at(record.text, len(record.text)))


def events(timeout=0.0):
    """Yields the logged events until none comes within timeout seconds."""
    while (event := next_event(timeout)) is not None:
        yield event


def clear_events():
    """Discards every logged event."""
    lib.library().OVPlatformClearEvents()


def dropped_events() -> int:
    """How many events were dropped because the log was full, since clear_events()."""
    return lib.library().OVPlatformDroppedEvents()
