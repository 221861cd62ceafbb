"""The scanner: open and close, barcodes, reader configuration and symbology setup."""
import atexit
import ctypes
import enum
import os
import queue
import sys
import threading
import time
import typing

from . import _library as lib
from . import _profile
from . import _replies as replies
from ._errors import ArgumentError, NoReplyError, RefusedError, ScannerClosedError, ScannerError
from ._port import LineState, OpenFailure, PortLink, line_state, open_failure, path_bytes
from ._setup import SETUP_FIELDS, TEXT_FIELDS
from ._symbology import EnableNumber, Symbology

INT_MIN = -(2**31)
INT_MAX = 2**31 - 1
REPLY_UNITS = 1024        # OVSCANNER_REPLY_CHARS
PATH_UNITS = 512          # OVSCANNER_PATH_CHARS
SETUP_TEXT_UNITS = 250    # OVSCANNER_SETUP_TEXT_CHARS
COMMAND_MAX_CHARS = 255   # longer command text is not sent
SETUP_TEXT_MAX_CHARS = 256  # longer ISBT 128 text is not sent
SCAN_TEXT_UNITS = 1024    # the library's barcode text buffer
UNTOUCHED = 0xFFFF        # marks a text buffer the library did not write
QUEUE_BARCODES = 4096     # barcodes kept for the iterator or the callback


class ReceiveType(enum.IntEnum):
    """How barcodes are delivered (OVSCANNER_RECEIVE_...)."""

    MESSAGE = 0    # to this module (messages or the callback)
    KEYBOARD = 1   # typed as keystrokes, with the prefix and suffix characters
    CLIPBOARD = 2  # pasted through the clipboard


class SoundKind(enum.IntEnum):
    NOREAD = 0
    GOODREAD = 1


class Feedback(enum.IntEnum):
    NONE = 0
    WAVE = 1
    LED = 2
    LED_WAVE = 3


class Barcode(typing.NamedTuple):
    """One barcode as it was delivered."""

    symbology: int  # a Symbology where the number is known
    text: str
    time: float     # time.time() when it reached this module

    @property
    def name(self) -> str:
        """The symbology's name (CODE128, EAN13 ...), or its number when unknown."""
        return self.symbology.name if isinstance(self.symbology, Symbology) else str(self.symbology)


# ------------------------------------------------------------------ argument checks

def _integer(argument, value, low=INT_MIN, high=INT_MAX):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"argument '{argument}' must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ArgumentError(argument, f"{value} is outside {low}...{high}")
    return value


def _flag(argument, value):
    if not isinstance(value, (bool, int)):
        raise TypeError(f"argument '{argument}' must be a bool, not {type(value).__name__}")
    return 1 if value else 0


def _text(argument, value, max_chars, latin1=False):
    """A NUL-terminated UTF-16 buffer of value, checked."""
    if not isinstance(value, str):
        raise TypeError(f"argument '{argument}' must be a str, not {type(value).__name__}")
    if "\0" in value:
        raise ArgumentError(argument, "holds a NUL character")
    if latin1 and any(ord(c) > 0xFF for c in value):
        raise ArgumentError(argument, "holds characters beyond U+00FF (the engine takes bytes)")
    buffer, units = lib.utf16_from(value)
    if units > max_chars:
        raise ArgumentError(argument, f"{units} characters, at most {max_chars} are sent")
    return buffer


def _character(argument, value):
    """A prefix or suffix character: a str of one character up to U+00FF, an int 0...255, or None."""
    if value is None:
        return 0
    if isinstance(value, str):
        if len(value) != 1 or ord(value) > 0xFF:
            raise ArgumentError(argument, "must be one character up to U+00FF")
        return ord(value)
    return _integer(argument, value, 0, 255)


def _symbology_number(argument, value):
    if isinstance(value, str):
        for table in (EnableNumber, Symbology):
            if value.upper() in table.__members__:
                return int(table[value.upper()])
        raise ArgumentError(argument, f"no symbology named {value!r}")
    return _integer(argument, value, 0, INT_MAX)


# ------------------------------------------------------------------ the one scanner of the process

# The library drives one engine per process, and keeps the last callback after
# close: one C callback for the life of the process routes to the open scanner.
_current = None
_current_lock = threading.Lock()


@lib.SCAN_CALLBACK
def _on_scan(symbology, pointer):
    # On the library's reader thread: copy the text (it is reused) and hand it on.
    text = lib.text_at(pointer, SCAN_TEXT_UNITS)
    try:
        symbology = Symbology(symbology)
    except ValueError:
        pass
    scanner = _current
    if scanner is not None:
        scanner._deliver(Barcode(symbology, text, time.time()))


@atexit.register
def _close_at_exit():
    # The library's threads must not call into an interpreter that is going away.
    scanner = _current
    if scanner is not None:
        scanner.close()


class Scanner:
    """The barcode engine on a serial port, through the library.

    Use it as a context manager, or call close(). Only one scanner may be open
    in a process. Every method may be called from any thread; the calls that
    talk to the engine block for the length of their transactions.
    """

    def __init__(self, port, *, registry=None):
        """Opens the engine on port (a path such as /dev/ttyUSB0 or /dev/serial/by-id/usb-...).

        registry: the file of the library's settings (default: a private file,
        removed at close). Raises ScannerError with the library's reason (and
        its OpenFailure code in .failure) when the open fails, and NoReplyError
        with the library's words when the engine answered none of the open's
        probes and initialisation commands (after about 24 s: a silent or
        miswired engine, which the library itself still opens).
        """
        global _current
        self._open = False
        port_path = path_bytes("port", port)
        registry_path = path_bytes("registry", registry) if registry is not None else None
        self._port = os.fspath(port)
        self._lock = threading.RLock()       # open/close against every other call
        self._queue = queue.Queue(QUEUE_BARCODES)  # barcodes not yet taken
        self.dropped = 0                     # barcodes dropped because nobody took them (see _put)
        self._callback_thread = None
        self._library = lib.library()
        with _current_lock:
            if _current is not None:
                raise ScannerError("OVScannerOpen", f"a scanner is already open on {_current._port}")
            self._link = PortLink(port_path, registry_path)
            if self._library.OVScannerOpen(0) != 1:
                # The library keeps the failed scanner until the next open; nothing to close.
                failure, reason = open_failure()
                self._link.remove()
                if failure == OpenFailure.OK or not reason:
                    reason = f"the library could not open {self._port} as COM2:"
                raise ScannerError("OVScannerOpen", reason, failure)
            answer, words = replies.engine_answer()
            if answer == replies.EngineAnswer.SILENT:
                # Nothing sent to it would be answered: better said now than by the first call.
                self._library.OVScannerClose(0)
                self._link.remove()
                raise NoReplyError("OVScannerOpen", words)
            self._open = True
            _current = self  # before any barcode can reach the callback
            self._window = self._library.OVPlatformCreateWindow(lib.utf16_from("ovscanner-python")[0])
            self._library.OVScannerSetWindow(self._window)
            # Barcodes of receive type 0 go to the callback from now on. The
            # pulse this gives the trigger line reaches no engine on a desktop,
            # where the board is the library's built-in substitute.
            self._library.OVScannerScanStart(_on_scan)
            self._library.OVScannerScanStop()

    # -------------------------------------------------------------- lifecycle

    def close(self):
        """Closes the scanner; calling it again does nothing."""
        global _current
        with self._lock:
            if not self._open:
                return
            self._open = False
            self._library.OVScannerSetWindow(None)
            self._library.OVScannerClose(0)
            self._library.OVPlatformDestroyWindow(self._window)
            self._link.remove()
            with _current_lock:
                _current = None
        self._put(None)  # ends the callback thread and any waiting iterator
        thread = self._callback_thread
        if thread is not None and thread is not threading.current_thread():
            thread.join()

    @property
    def closed(self) -> bool:
        return not self._open

    @property
    def line_state(self) -> LineState:
        """The engine's serial line: LOST while its tty is hung up (the adapter
        pulled, the engine gone), OPEN again once its path is back, when the
        library has reopened it with its settings; CLOSED after close."""
        return line_state() if self._open else LineState.CLOSED

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if getattr(self, "_open", False):
            self.close()

    def _call(self, name, *args, answered=False):
        """One export under the lock; ScannerError when it answers -1.

        Raises RefusedError when the engine refused one of its commands, and
        with answered=True NoReplyError when its last command got no reply
        (the export itself returns 1 either way).
        """
        self._run(name, getattr(self._library, name), args,
                  ScannerError(name, "no usable scanner (the terminal is suspended, or the engine lost its power)"),
                  answered)

    def _run(self, name, function, args, failure, answered=False):
        """Calls function(*args) under the lock, raising failure when it answers -1, and as _call says."""
        with self._lock:
            if not self._open:
                raise ScannerClosedError(name)
            replies.clear()  # the host interface keeps them for this thread
            if function(*args) != 1:
                raise failure
            refusal = replies.first_refusal()
            status, sent = replies.last_reply()
        if refusal is not None:
            raise RefusedError(name, refusal[1], refusal[0])
        if answered and status == replies.ReplyStatus.NONE and sent:
            raise NoReplyError(name, f"the engine did not answer {sent!r} in time")

    # -------------------------------------------------------------- barcodes

    def _deliver(self, barcode):
        self._put(barcode)

    def _put(self, item):
        # Never blocks the library's reader: when nobody takes the barcodes,
        # the oldest gives way and is counted in dropped.
        while True:
            try:
                self._queue.put_nowait(item)
                return
            except queue.Full:
                try:
                    self._queue.get_nowait()
                    self.dropped += 1
                except queue.Empty:
                    pass

    def trigger(self, on=True):
        """Pulls (or releases) the trigger.

        On a terminal the board's trigger line; an engine on a USB-serial
        adapter has no board line, and gets the serial trigger frame, which the
        engine does not answer: the call returns after about 3 s.
        """
        self._call("OVScannerScanStart" if on else "OVScannerScanStop", *((_on_scan,) if on else ()))
        self._call("OVScannerSetCommand", 17 if on else 18)

    def barcodes(self, timeout=None, count=None):
        """An iterator of each barcode as it arrives, blocking in between.

        timeout: seconds to wait for the next barcode (None: for ever); the
        iterator ends when it passes. count: stop after this many. The iterator
        also ends when the scanner is closed.
        """
        if timeout is not None and (isinstance(timeout, bool) or not isinstance(timeout, (int, float))):
            raise TypeError(f"argument 'timeout' must be a number of seconds, not {type(timeout).__name__}")
        if timeout is not None and timeout < 0:
            raise ArgumentError("timeout", "must not be negative")
        if count is not None:
            _integer("count", count, 1)
        if self.closed:
            raise ScannerClosedError("barcodes")
        return self._take(timeout, count)

    def _take(self, timeout, count):
        taken = 0
        while count is None or taken < count:
            try:
                barcode = self._queue.get(timeout=timeout)
            except queue.Empty:
                return
            if barcode is None:
                return
            taken += 1
            yield barcode

    def read(self, timeout=None):
        """The next barcode, or None after timeout seconds."""
        return next(self.barcodes(timeout=timeout, count=1), None)

    def on_barcode(self, callback):
        """Calls callback(barcode) for each barcode, on a thread of this module, until close.

        The callback may call the scanner's methods. An exception it raises is
        reported through threading.excepthook and the next barcode still comes.
        """
        if not callable(callback):
            raise TypeError(f"argument 'callback' must be callable, not {type(callback).__name__}")
        with self._lock:
            if not self._open:
                raise ScannerClosedError("on_barcode")
            if self._callback_thread is not None:
                raise ScannerError("on_barcode", "a callback is already set")
            self._callback_thread = threading.Thread(target=self._run_callback, args=(callback,),
                                                     name="ovscanner-callback", daemon=True)
            self._callback_thread.start()

    def _run_callback(self, callback):
        while True:
            barcode = self._queue.get()
            if barcode is None:
                return
            try:
                callback(barcode)
            except Exception:
                threading.excepthook(threading.ExceptHookArgs((*sys.exc_info(), threading.current_thread())))

    # -------------------------------------------------------------- the engine

    def command(self, text):
        """Sends menu-command text (e.g. "C39ENA?", "SHOTGN1") and returns the engine's reply text.

        Raises NoReplyError when the engine does not answer within 5 s, and
        RefusedError when it answers NAK (a value it does not take) or ENQ (a
        command it does not know).
        """
        command = _text("text", text, COMMAND_MAX_CHARS)
        reply = lib.utf16_buffer(REPLY_UNITS)
        reply[0] = UNTOUCHED
        self._call("OVScannerSetCommandString", command, reply)
        if reply[0] == UNTOUCHED:
            raise NoReplyError("OVScannerSetCommandString", f"the engine did not answer {text!r}")
        return lib.text_at(reply, REPLY_UNITS)

    def send_setting(self, number):
        """Sends the menu command of a setting number alone (OVScannerSetCommand)."""
        self._call("OVScannerSetCommand", _integer("number", number))

    def restore_defaults(self):
        """Sends the engine's factory-default command."""
        self._call("OVScannerSetDefault", answered=True)

    @property
    def version(self) -> str:
        """The engine's version text."""
        buffer = lib.utf16_buffer(REPLY_UNITS)
        buffer[0] = UNTOUCHED
        self._call("OVScannerGetVersion", buffer)
        if buffer[0] == UNTOUCHED:
            raise NoReplyError("OVScannerGetVersion", "the engine did not answer")
        return lib.text_at(buffer, REPLY_UNITS)

    @property
    def scan_timeout_ms(self) -> int:
        """The engine's scan time-out, 500...9900 ms."""
        value = ctypes.c_int(0)
        self._run("OVScannerGetTimeOut", self._library.OVScannerGetTimeOut, (ctypes.byref(value),),
                  NoReplyError("OVScannerGetTimeOut", "the engine did not answer"))
        return value.value

    @scan_timeout_ms.setter
    def scan_timeout_ms(self, ms):
        ms = _integer("ms", ms, 500, 9900)
        self._run("OVScannerSetTimeOut", self._library.OVScannerSetTimeOut, (ms,),
                  NoReplyError("OVScannerSetTimeOut", "the engine did not answer"))

    @property
    def multi_scan(self) -> bool:
        value = ctypes.c_int(0)
        self._call("OVScannerGetMultiScan", ctypes.byref(value))
        return value.value == 1

    @multi_scan.setter
    def multi_scan(self, on):
        self._call("OVScannerSetMultiScan", _flag("on", on), answered=True)

    def enable_all(self, on=True):
        """Enables (or disables) every symbology."""
        self._call("OVScannerSetALLSymboleEnable", _flag("on", on), answered=True)

    def set_enabled(self, symbology, on=True):
        """Enables or disables one symbology: a Symbology, an EnableNumber, a number or a member name.

        A number the engine cannot switch sends nothing. Raises NoReplyError
        when the engine did not answer, RefusedError when it refused.
        """
        self._call("OVScannerSetSymboleEnable", _symbology_number("symbology", symbology), _flag("on", on),
                   answered=True)

    def is_enabled(self, symbology) -> bool:
        value = ctypes.c_int(0)
        self._call("OVScannerGetSymboleEnable", _symbology_number("symbology", symbology), ctypes.byref(value))
        return value.value == 1

    # -------------------------------------------------------------- delivery and feedback

    @property
    def receive_type(self) -> int:
        """The stored receive type (a ReceiveType for 0, 1 and 2)."""
        value = ctypes.c_int(0)
        self._call("OVScannerGetReceiveType", ctypes.byref(value))
        try:
            return ReceiveType(value.value)
        except ValueError:
            return value.value

    @receive_type.setter
    def receive_type(self, kind):
        self._call("OVScannerSetReceiveType", _integer("kind", kind, 0, 2))

    def set_feedback(self, kind, feedback):
        """The feedback (Feedback) of a sound kind (SoundKind)."""
        self._call("OVScannerSetSoundType", _integer("kind", kind, 0, 1), _integer("feedback", feedback, 0, 3))

    def feedback(self, kind) -> int:
        value = ctypes.c_int(0)
        self._call("OVScannerGetSoundType", _integer("kind", kind, 0, 1), ctypes.byref(value))
        return value.value

    def set_sound_path(self, kind, path):
        """The wave file of a sound kind, at most 511 characters."""
        self._call("OVScannerSetSoundPath", _integer("kind", kind, 0, 1),
                   _text("path", os.fspath(path) if isinstance(path, os.PathLike) else path, PATH_UNITS - 1))

    def sound_path(self, kind) -> str:
        buffer = lib.utf16_buffer(PATH_UNITS)
        self._call("OVScannerGetSoundPath", _integer("kind", kind, 0, 1), buffer)
        return lib.text_at(buffer, PATH_UNITS)

    def set_affixes(self, prefix1=None, prefix2=None, suffix1=None, suffix2=None):
        """The characters typed around each barcode in receive type 1 (None: none)."""
        values = [_character(name, value) for name, value in
                  (("prefix1", prefix1), ("prefix2", prefix2), ("suffix1", suffix1), ("suffix2", suffix2))]
        for name, value in zip(("Prefix1", "Prefix2", "Suffix1", "Suffix2"), values):
            self._call("OVScannerSet" + name, value)

    def affixes(self):
        """(prefix1, prefix2, suffix1, suffix2), each a one-character str or None."""
        result = []
        for name in ("Prefix1", "Prefix2", "Suffix1", "Suffix2"):
            value = ctypes.c_char(0)
            self._call("OVScannerGet" + name, ctypes.byref(value))
            byte = value.value[0] if value.value else 0
            result.append(chr(byte) if byte else None)
        return tuple(result)

    def set_key_delay(self, mode, ms=0):
        """The delay between typed keys: modes 0...3 fixed, 4 ms without limit, others ms up to 1000."""
        self._call("OVScannerSetDelay", _integer("mode", mode), _integer("ms", ms))

    def key_delay(self):
        """(mode, ms) of the delay between typed keys."""
        mode, ms = ctypes.c_int(0), ctypes.c_int(0)
        self._call("OVScannerGetDelay", ctypes.byref(mode), ctypes.byref(ms))
        return mode.value, ms.value

    # -------------------------------------------------------------- symbology setup

    def setup(self, group) -> dict:
        """Reads the engine settings of a setup group ("Code39", "EAN13", ... see SETUP_FIELDS).

        Raises NoReplyError naming the first setting the engine did not answer.
        """
        fields = _setup_fields(group)
        outputs = []
        for field in fields:
            if field in TEXT_FIELDS:
                buffer = lib.utf16_buffer(SETUP_TEXT_UNITS)
                buffer[0] = UNTOUCHED
                outputs.append(buffer)
            else:
                outputs.append(ctypes.c_int(INT_MIN))
        args = [o if isinstance(o, ctypes.Array) else ctypes.byref(o) for o in outputs]
        name = "OVScannerGetSetup" + group
        function = lib.setup_function(name, [lib.c_wchar16_p if f in TEXT_FIELDS else lib.c_int_p for f in fields])
        self._run(name, function, args, ScannerError(name, "no usable scanner"))
        result = {}
        for field, output in zip(fields, outputs):
            untouched = output[0] == UNTOUCHED if isinstance(output, ctypes.Array) else output.value == INT_MIN
            if untouched:
                raise NoReplyError(name, f"the engine did not answer the query of {field}")
            result[field] = lib.text_at(output, SETUP_TEXT_UNITS) if isinstance(output, ctypes.Array) else output.value
        return result

    def set_setup(self, group, values=None, **more):
        """Writes engine settings of a setup group; the settings not given are read first and kept.

        values: a mapping of setting names to numbers (text for the ISBT 128
        strings); keyword arguments add to it. The library stops at the first
        setting the engine does not answer (NoReplyError names it) and goes on
        after one it refuses; RefusedError then names the first setting refused
        and its value ("C39MIN999"), and the settings that were taken stay set.
        """
        fields = _setup_fields(group)
        given = dict(values or {}, **more)
        unknown = sorted(set(given) - set(fields))
        if unknown:
            raise ArgumentError(unknown[0], f"not a setting of {group} (its settings: {', '.join(fields)})")
        args = []
        for field in fields:
            if field not in given:
                continue
            if field in TEXT_FIELDS:
                _text(field, given[field], SETUP_TEXT_MAX_CHARS, latin1=True)
            else:
                _integer(field, given[field])
        if len(given) < len(fields):
            given = {**self.setup(group), **given}
        for field in fields:
            args.append(_text(field, given[field], SETUP_TEXT_MAX_CHARS, latin1=True) if field in TEXT_FIELDS
                        else given[field])
        name = "OVScannerSetSetup" + group
        function = lib.setup_function(name, [lib.c_wchar16_p if f in TEXT_FIELDS else ctypes.c_int for f in fields])
        self._run(name, function, args, ScannerError(name, "no usable scanner"), answered=True)

    # -------------------------------------------------------------- profiles

    def save_profile(self, progress=None) -> dict:
        """Every setting of the engine and the library, as ovscan profile save writes it (a JSON-ready dict).

        Each engine setting is a transaction (about 66 ms against the simulated
        engine, some 11 s in all). progress(done, total) is called after each.
        Raises NoReplyError when the engine stops answering.
        """
        return _profile.save(self, progress)

    def apply_profile(self, profile, dry_run=False, force=False, progress=None) -> dict:
        """Applies a profile (a dict or its JSON text) with read-back; the table, as ovscan's JSON.

        Reads each current value, writes only what differs and reads it back;
        dry_run only compares. A profile of another engine version text stops
        before any setting unless force. Raises ProfileError, naming each bad
        entry, before anything is sent.
        """
        return _profile.apply(self, profile, dry_run=dry_run, force=force, progress=progress)


def _setup_fields(group):
    if not isinstance(group, str):
        raise TypeError(f"argument 'group' must be a str, not {type(group).__name__}")
    fields = SETUP_FIELDS.get(group)
    if fields is None:
        raise ArgumentError("group", f"no setup group {group!r} (one of {', '.join(SETUP_FIELDS)})")
    return fields
