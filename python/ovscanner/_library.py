"""Loads libovscanner.so.1 and declares the argument and result types of its exports.

Every call goes through ctypes' CDLL, which releases the interpreter lock for
the length of the call, so that other threads run while one waits in a
transaction or in close. No library thread ever calls into Python: barcodes
are posted to the module's window (see _inbox.py).
"""
import ctypes
import ctypes.util
import os
import threading

from ._errors import ScannerError

c_int_p = ctypes.POINTER(ctypes.c_int)
c_char_p = ctypes.POINTER(ctypes.c_char)
c_wchar16_p = ctypes.POINTER(ctypes.c_uint16)


class PlatformEvent(ctypes.Structure):
    """OVPlatformEvent of ovplatform.h."""

    _fields_ = [
        ("kind", ctypes.c_uint32),
        ("arg", ctypes.c_uint32 * 4),
        ("timeUs", ctypes.c_uint64),
        ("text", ctypes.c_uint16 * 512),
    ]


_SIGNATURES = {
    # lifecycle and scanning
    "OVScannerOpen": [ctypes.c_uint32],
    "OVScannerClose": [ctypes.c_uint32],
    "OVScannerSetWindow": [ctypes.c_void_p],
    "OVScannerScanStart": [ctypes.c_void_p],  # always NULL: barcodes stay window messages
    "OVScannerScanStop": [],
    "OVScannerSetDefault": [],
    "OVScannerSetCommand": [ctypes.c_int],
    "OVScannerSetCommandString": [c_wchar16_p, c_wchar16_p],
    # delivery and feedback
    "OVScannerSetReceiveType": [ctypes.c_int],
    "OVScannerGetReceiveType": [c_int_p],
    "OVScannerSetSoundType": [ctypes.c_int, ctypes.c_int],
    "OVScannerGetSoundType": [ctypes.c_int, c_int_p],
    "OVScannerSetSoundPath": [ctypes.c_int, c_wchar16_p],
    "OVScannerGetSoundPath": [ctypes.c_int, c_wchar16_p],
    "OVScannerSetPrefix1": [ctypes.c_int],
    "OVScannerSetPrefix2": [ctypes.c_int],
    "OVScannerSetSuffix1": [ctypes.c_int],
    "OVScannerSetSuffix2": [ctypes.c_int],
    "OVScannerGetPrefix1": [c_char_p],
    "OVScannerGetPrefix2": [c_char_p],
    "OVScannerGetSuffix1": [c_char_p],
    "OVScannerGetSuffix2": [c_char_p],
    "OVScannerSetDelay": [ctypes.c_int, ctypes.c_int],
    "OVScannerGetDelay": [c_int_p, c_int_p],
    # engine reading
    "OVScannerSetTimeOut": [ctypes.c_int],
    "OVScannerGetTimeOut": [c_int_p],
    "OVScannerSetMultiScan": [ctypes.c_int],
    "OVScannerGetMultiScan": [c_int_p],
    "OVScannerSetALLSymboleEnable": [ctypes.c_int],
    "OVScannerSetSymboleEnable": [ctypes.c_int, ctypes.c_int],
    "OVScannerGetSymboleEnable": [ctypes.c_int, c_int_p],
    "OVScannerGetVersion": [c_wchar16_p],
}

_PLATFORM_SIGNATURES = {
    "OVPlatformNextEvent": (ctypes.c_int, [ctypes.POINTER(PlatformEvent), ctypes.c_int]),
    "OVPlatformClearEvents": (None, []),
    "OVPlatformDroppedEvents": (ctypes.c_uint32, []),
    "OVPlatformCreateWindow": (ctypes.c_void_p, [c_wchar16_p]),
    "OVPlatformDestroyWindow": (None, [ctypes.c_void_p]),
    "OVPlatformGetMessage": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32),
                                            ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_ssize_t),
                                            ctypes.c_int]),
    "OVPlatformPowerBroadcast": (ctypes.c_int, [ctypes.c_uint32, ctypes.c_uint32]),
    "OVPlatformSetEventCapacity": (ctypes.c_int, [ctypes.c_uint32]),
    "OVPlatformEventCapacity": (ctypes.c_uint32, []),
    "OVPlatformRegistryReason": (ctypes.c_int, [c_wchar16_p, ctypes.c_uint32]),
    "OVPlatformSetPort": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
    "OVPlatformGetOpenFailure": (ctypes.c_int, [c_wchar16_p, ctypes.c_uint32]),
    "OVPlatformGetLineState": (ctypes.c_int, [ctypes.c_char_p]),
    "OVPlatformGetEngineAnswer": (ctypes.c_int, [c_wchar16_p, ctypes.c_uint32]),
    "OVPlatformGetReplyStatus": (ctypes.c_int, [c_wchar16_p, ctypes.c_uint32]),
    "OVPlatformGetRefusal": (ctypes.c_int, [c_wchar16_p, ctypes.c_uint32]),
    "OVPlatformClearReplyStatus": (None, []),
    "OVPlatformSetCodePage": (ctypes.c_int, [ctypes.c_char_p]),
    "OVPlatformGetCodePage": (ctypes.c_uint32, []),
}

_lock = threading.Lock()
_library = None


def _candidates():
    named = os.environ.get("OVSCANNER_LIBRARY")
    if named:
        return [named]
    found = ctypes.util.find_library("ovscanner")
    return ["libovscanner.so.1"] + ([found] if found else [])


def library():
    """The loaded library, its exports declared; ScannerError when it cannot be loaded."""
    global _library
    with _lock:
        if _library is not None:
            return _library
        errors = []
        for name in _candidates():
            try:
                lib = ctypes.CDLL(name)
                break
            except OSError as error:
                errors.append(str(error))
        else:
            raise ScannerError("load", "cannot load the ovscanner library (" + "; ".join(errors) +
                               "); install it or name it in OVSCANNER_LIBRARY")
        for name, args in _SIGNATURES.items():
            function = getattr(lib, name)
            function.argtypes = args
            function.restype = ctypes.c_int
        for name, (result, args) in _PLATFORM_SIGNATURES.items():
            function = getattr(lib, name)
            function.argtypes = args
            function.restype = result
        _library = lib
        return lib


def setup_function(name, argtypes):
    """One of the symbology setup exports, declared on first use."""
    function = getattr(library(), name)
    if function.argtypes is None:
        function.argtypes = argtypes
        function.restype = ctypes.c_int
    return function


def utf16_buffer(units):
    return (ctypes.c_uint16 * units)()


def utf16_from(text):
    """A NUL-terminated UTF-16 copy of text, and its length in UTF-16 units."""
    data = text.encode("utf-16-le", "surrogatepass")
    units = len(data) // 2
    buffer = (ctypes.c_uint16 * (units + 1)).from_buffer_copy(data + b"\0\0")
    return buffer, units


def text_at(pointer, max_units):
    """The NUL-terminated UTF-16 text at pointer, at most max_units long."""
    if not pointer:
        return ""
    units = []
    for i in range(max_units):
        unit = pointer[i]
        if unit == 0:
            break
        units.append(unit)
    # Lone surrogates become U+FFFD so that every text prints.
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le", "replace")
