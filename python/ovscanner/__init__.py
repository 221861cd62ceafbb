"""Barcodes from the linear barcode engine on a serial port, through the ovscanner library.

    import ovscanner
    with ovscanner.Scanner("/dev/ttyUSB0") as scanner:
        for barcode in scanner.barcodes():
            print(barcode.name, barcode.text)
"""
from ._errors import ArgumentError, NoReplyError, RefusedError, ScannerClosedError, ScannerError
from ._platform import (Event, EventKind, clear_events, code_page, dropped_events, event_capacity, events,
                        next_event, registry_reason, set_code_page, set_event_capacity)
from ._port import LineState, OpenFailure
from ._profile import ProfileError
from ._replies import ReplyStatus
from ._scanner import Barcode, Feedback, ReceiveType, Scanner, SoundKind
from ._setup import SETUP_FIELDS
from ._symbology import EnableNumber, Symbology
from ._version import __version__

__all__ = [
    "ArgumentError", "Barcode", "EnableNumber", "Event", "EventKind", "Feedback", "LineState", "NoReplyError",
    "OpenFailure", "ProfileError", "ReceiveType", "RefusedError", "ReplyStatus", "SETUP_FIELDS", "Scanner", "ScannerClosedError",
    "ScannerError", "SoundKind", "Symbology", "__version__", "clear_events", "code_page", "dropped_events",
    "event_capacity", "events", "next_event", "registry_reason", "set_code_page", "set_event_capacity",
]
