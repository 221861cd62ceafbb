"""Which tty the library opens as COM2:, the registry file of its settings, and why an open failed.

The port is named to the library itself (OVPlatformSetPort, which wins over
OVSCANNER_COM2 and OVSCANNER_DEVICES); the library reads the registry file's
name from OVSCANNER_REGISTRY at each key open, so that variable holds it for as
long as the scanner is open.
"""
import enum
import os
import shutil
import tempfile

from . import _library as lib
from ._errors import ArgumentError

REASON_UNITS = 512  # room for the library's words on a failed open


class OpenFailure(enum.IntEnum):
    """Why the last open failed (OVPLATFORM_OPEN_... of ovplatform.h)."""

    OK = 0
    NO_PORT = 1
    NO_SUCH_FILE = 2
    NOT_A_TERMINAL = 3
    PERMISSION_DENIED = 4
    PORT_BUSY = 5
    LINE_SETTINGS = 6
    BOARD_REFUSED = 7
    NO_POWER = 8
    CODE_PAGE = 9
    OTHER = 10


def path_bytes(argument, value):
    """The file-system bytes of a path argument, checked."""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"argument '{argument}' must be a path, not {type(value).__name__}")
    value = os.fspath(value)
    if not isinstance(value, str):
        raise TypeError(f"argument '{argument}' must be a str path, not {type(value).__name__}")
    if value == "":
        raise ArgumentError(argument, "is empty")
    if "\0" in value:
        raise ArgumentError(argument, "holds a NUL character")
    return os.fsencode(os.path.abspath(value))


class PortLink:
    """COM2 and the registry file for one open scanner (paths as path_bytes gives them).

    registry_path None: a private file in a directory of its own, removed at close.
    """

    def __init__(self, port_path, registry_path):
        self._library = lib.library()
        self._directory = None
        if registry_path is None:
            self._directory = tempfile.mkdtemp(prefix="ovscanner-")
            registry_path = os.fsencode(os.path.join(self._directory, "registry.reg"))
        self._saved = os.environb.get(b"OVSCANNER_REGISTRY")
        os.environb[b"OVSCANNER_REGISTRY"] = registry_path
        self._library.OVPlatformSetPort(b"COM2", port_path)

    def remove(self):
        self._library.OVPlatformSetPort(b"COM2", None)
        if self._saved is None:
            os.environb.pop(b"OVSCANNER_REGISTRY", None)
        else:
            os.environb[b"OVSCANNER_REGISTRY"] = self._saved
        if self._directory is not None:
            shutil.rmtree(self._directory, ignore_errors=True)


def open_failure():
    """(OpenFailure, the library's words) of the last failed open."""
    text = lib.utf16_buffer(REASON_UNITS)
    code = lib.library().OVPlatformGetOpenFailure(text, REASON_UNITS)
    try:
        code = OpenFailure(code)
    except ValueError:
        pass
    return code, lib.text_at(text, REASON_UNITS)


class LineState(enum.IntEnum):
    """The state of the engine's serial line (OVPLATFORM_LINE_... of ovplatform.h)."""

    CLOSED = 0  # not open
    OPEN = 1    # open, or open again after it was lost
    LOST = 2    # the tty hung up; the library reopens it, with its settings, once its path is back


def line_state():
    """The LineState of COM2:."""
    state = lib.library().OVPlatformGetLineState(b"COM2")
    try:
        return LineState(state)
    except ValueError:
        return state
