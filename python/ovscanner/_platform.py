"""The host interface of the desktop platform: the event log, the code page, the registry's reason.

What a terminal would show or do outside the library (typed keys, sounds,
LED changes, message boxes, board calls, clipboard text), and what the
platform itself has to say (the registry file, a failed open, the line lost
and back, whether the engine answered an open) is logged with a time in microseconds; these functions read the log.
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
    REGISTRY = 7     # args[0]: 1 an unreadable file kept aside, 2 a change not saved, 3 a damaged file kept aside; text: why
    OPEN_FAILED = 8  # args[0]: an OpenFailure; text: what to do
    LINE = 9         # args[0]: a LineState; text: the port and its path
    ENGINE = 10      # an open's commands are over: args[0] 1 the engine answered, 2 it was silent;
                     # args[1] the commands answered, args[2] those sent; text: what it means


class Event(typing.NamedTuple):
    kind: int                 # an EventKind where the number is known
    args: tuple               # the four numbers (what they mean: ovplatform.h)
    time_us: int              # monotonic clock, microseconds
    text: str                 # the path, message, clipboard text or the platform's words; else empty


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


EVENT_DEFAULT_CAPACITY = 256   # OVPLATFORM_EVENT_DEFAULT_CAPACITY
EVENT_MAX_CAPACITY = 65536     # OVPLATFORM_EVENT_MAX_CAPACITY


def set_event_capacity(events: int):
    """How many events the log keeps (1...65536, default 256, about 1 kB each); the oldest give way when it is full.

    Best set once before the first open; a later call keeps the newest events.
    """
    if isinstance(events, bool) or not isinstance(events, int):
        raise TypeError(f"argument 'events' must be an int, not {type(events).__name__}")
    if not 1 <= events <= EVENT_MAX_CAPACITY:
        raise ArgumentError("events", f"{events} is outside 1...{EVENT_MAX_CAPACITY}")
    lib.library().OVPlatformSetEventCapacity(events)


def event_capacity() -> int:
    """How many events the log keeps."""
    return lib.library().OVPlatformEventCapacity()


REASON_UNITS = 512  # room for the words of the last registry event
CODE_PAGES = {65001: "UTF-8", 28591: "ISO-8859-1", 1252: "Windows-1252"}


def registry_reason():
    """The words of the last registry event (a change not saved, a file kept aside), or None when there was none."""
    text = lib.utf16_buffer(REASON_UNITS)
    if lib.library().OVPlatformRegistryReason(text, REASON_UNITS) != 1:
        return None
    return lib.text_at(text, REASON_UNITS)


def set_code_page(name):
    """The code page in which the library reads the engine's bytes and writes its commands.

    name: "UTF-8", "ISO-8859-1" (or "Latin-1") or "Windows-1252" (or "CP1252"),
    any case; None goes back to OVSCANNER_CODEPAGE or the locale (the default).
    """
    if name is None:
        lib.library().OVPlatformSetCodePage(None)
        return
    if not isinstance(name, str):
        raise TypeError(f"argument 'name' must be a str or None, not {type(name).__name__}")
    if not name.isascii() or "\0" in name or lib.library().OVPlatformSetCodePage(name.encode("ascii")) != 1:
        raise ArgumentError("name", f"no code page named {name!r} (UTF-8, ISO-8859-1 or Windows-1252)")


def code_page():
    """The name of the code page in use ("UTF-8", "ISO-8859-1" or "Windows-1252"), None when OVSCANNER_CODEPAGE names none."""
    number = lib.library().OVPlatformGetCodePage()
    return CODE_PAGES.get(number, None if number == 0 else str(number))
