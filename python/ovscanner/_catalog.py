"""The library's catalogue of engine settings (ovcatalog.h, exported by the Linux library).

The library answers from the very tables its exports use: the six-letter menu
command of each SettingId, its group and the values the engine's menu gives it.
"""
import ctypes
import threading
import typing

from . import _library as lib

SETTING_ID_MIN = 4    # OVCATALOG_SETTING_ID_MIN
SETTING_ID_MAX = 185  # OVCATALOG_SETTING_ID_MAX

VALUE_UNDESCRIBED = 0  # the version text, the prefix and suffix templates
VALUE_NUMBER = 1       # a whole number from low to high
VALUE_TEXT = 2         # printable ASCII of up to high characters
VALUE_NONE = 3         # a command that acts at once


class _CatalogSetting(ctypes.Structure):
    """OVCatalogSetting of ovcatalog.h."""

    _fields_ = [
        ("settingId", ctypes.c_int),
        ("command", ctypes.c_char_p),
        ("title", ctypes.c_char_p),
        ("group", ctypes.c_int),
        ("groupName", ctypes.c_char_p),
        ("valueKind", ctypes.c_int),
        ("low", ctypes.c_int),
        ("high", ctypes.c_int),
        ("valueMeaning", ctypes.c_char_p),
    ]


class Setting(typing.NamedTuple):
    setting_id: int
    command: str
    title: str
    group: str
    kind: int      # one of the VALUE_ numbers
    low: int
    high: int
    meaning: str


_lock = threading.Lock()
_declared = False


def _functions():
    global _declared
    library = lib.library()
    with _lock:
        if not _declared:
            library.OVCatalogGetSetting.argtypes = [ctypes.c_int, ctypes.POINTER(_CatalogSetting)]
            library.OVCatalogGetSetting.restype = ctypes.c_int
            library.OVCatalogFindSetting.argtypes = [ctypes.c_char_p, ctypes.POINTER(_CatalogSetting)]
            library.OVCatalogFindSetting.restype = ctypes.c_int
            _declared = True
    return library


def _setting(row):
    return Setting(row.settingId, row.command.decode("ascii"), row.title.decode("ascii"),
                   row.groupName.decode("ascii"), row.valueKind, row.low, row.high,
                   row.valueMeaning.decode("ascii"))


def setting(setting_id):
    """The Setting of a SettingId, or None for one without a menu command."""
    row = _CatalogSetting()
    return _setting(row) if _functions().OVCatalogGetSetting(setting_id, ctypes.byref(row)) == 1 else None


def find(command):
    """The Setting of a six-letter menu command as the engine spells it, or None."""
    row = _CatalogSetting()
    try:
        name = command.encode("ascii")
    except UnicodeEncodeError:
        return None
    return _setting(row) if _functions().OVCatalogFindSetting(name, ctypes.byref(row)) == 1 else None


def settings():
    """Every Setting, in the order of the SettingIds."""
    found = (setting(i) for i in range(SETTING_ID_MIN, SETTING_ID_MAX + 1))
    return [s for s in found if s is not None]
