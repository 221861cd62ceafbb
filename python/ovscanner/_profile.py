"""Engine profiles: every setting the engine answers and the library's own, as a JSON document.

save() reads them all; apply() reads each current value, writes only what
differs and reads each written value back, and returns the table. The
document and the table are those of `ovscan profile` (the same keys, values
and messages), so a profile saved here applies with ovscan and back.
"""
import ctypes
import json
import typing

from . import _catalog as catalog
from . import _library as lib
from . import _replies as replies
from ._errors import NoReplyError, ScannerClosedError
from ._version import __version__

FORMAT_VERSION = 1
REPLY_UNITS = 1024  # OVSCANNER_REPLY_CHARS
PATH_UNITS = 512    # OVSCANNER_PATH_CHARS
UNTOUCHED = 0xFFFF  # marks a reply buffer the library did not write
NO_SCANNER = "no usable scanner (none is open, or the device is suspended)"

NUMBER, TEXT, PATH, DELAY = "number", "text", "path", "delay"
MODE_DELAY_MS = (0, 100, 10, 1)  # what delay modes 0 to 3 give
DELAY_MODE4_LIMIT_MS = 2147483647
TOP_LEVEL_KEYS = ("format", "saved_by", "engine_version", "engine", "library", "not_saved")
OUTCOMES = ("set", "unchanged", "would_set", "refused", "not_read_back", "no_answer")


class ProfileError(ValueError):
    """A profile document that cannot be applied; errors: one sentence per problem, each naming its entry."""

    def __init__(self, errors):
        super().__init__("\n".join(errors))
        self.errors = list(errors)


class _Rule(typing.NamedTuple):
    name: str
    engine: bool
    kind: str
    low: int
    high: int
    meaning: str


_CHARACTER = "a character code, 0 for none"
_FEEDBACK = "0 none, 1 the wave file, 2 the LED, 3 the LED and the wave file"
LIBRARY_RULES = (
    _Rule("receive_type", False, NUMBER, 0, 2, "0 a window message or callback, 1 keystrokes, 2 a clipboard paste"),
    _Rule("prefix1", False, NUMBER, 0, 255, _CHARACTER),
    _Rule("prefix2", False, NUMBER, 0, 255, _CHARACTER),
    _Rule("suffix1", False, NUMBER, 0, 255, _CHARACTER),
    _Rule("suffix2", False, NUMBER, 0, 255, _CHARACTER),
    _Rule("key_delay", False, DELAY, 0, 4, "mode 0, 1, 2, 3 give 0, 100, 10, 1 ms; mode 4 the ms given"),
    _Rule("good_read_feedback", False, NUMBER, 0, 3, _FEEDBACK),
    _Rule("no_read_feedback", False, NUMBER, 0, 3, _FEEDBACK),
    _Rule("good_read_wave", False, PATH, 0, PATH_UNITS - 1, "the wave file played for a good read"),
    _Rule("no_read_wave", False, PATH, 0, PATH_UNITS - 1, "the wave file played for a no-read"),
)

_engine_rules = None


def engine_rules():
    """The menu commands a profile holds, in the order of the setting table: those that keep a value.

    Commands that act at once keep nothing; the version text is the profile's
    own field; the library sets the prefix and suffix templates at every open.
    """
    global _engine_rules
    if _engine_rules is None:
        rules = []
        for s in catalog.settings():
            if s.kind in (catalog.VALUE_NUMBER, catalog.VALUE_TEXT) and all(x.name != s.command for x in rules):
                rules.append(_Rule(s.command, True, NUMBER if s.kind == catalog.VALUE_NUMBER else TEXT,
                                   s.low, s.high, s.meaning))
        _engine_rules = tuple(rules)
    return _engine_rules


def _find(name):
    for rule in engine_rules() + LIBRARY_RULES:
        if rule.name == name:
            return rule
    return None


# ------------------------------------------------------------------ values

def _range_words(rule):
    if rule.kind == NUMBER:
        joint = " or " if rule.high == rule.low + 1 else " to "
        return f"{rule.low}{joint}{rule.high} ({rule.meaning})"
    if rule.kind == TEXT:
        return f"up to {rule.high} printable characters ({rule.meaning})"
    if rule.kind == PATH:
        return f"a path of up to {rule.high} characters ({rule.meaning})"
    return f'{{"mode": 0 to 4, "ms": 0 to 1000}} ({rule.meaning})'


def _describe(rule):
    return f"{rule.name} takes {_range_words(rule)}"


def _dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def _json_type(value):
    if isinstance(value, bool):
        return "the boolean " + _dump(value)
    if isinstance(value, str):
        return "the string " + _dump(value)
    if isinstance(value, (int, float)):
        return "the number " + _dump(value)
    if value is None:
        return "null"
    return "an array" if isinstance(value, list) else "an object"


def _is_whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check_delay(rule, value):
    if not isinstance(value, dict) or set(value) != {"mode", "ms"}:
        return f"takes {_range_words(rule)}, not {_json_type(value)}"
    mode, ms = value["mode"], value["ms"]
    if not _is_whole(mode) or not _is_whole(ms):
        return f"takes whole numbers for mode and ms, not {_json_type(value)}"
    if mode < 0 or mode > 4:
        return f"mode {mode} is out of range: key_delay takes {_range_words(rule)}"
    if mode < 4 and ms != MODE_DELAY_MS[mode]:
        return f"mode {mode} gives {MODE_DELAY_MS[mode]} ms, not {ms} (mode 4 takes any ms)"
    if ms < 0 or ms > DELAY_MODE4_LIMIT_MS:
        return f"{ms} ms is out of range: mode 4 takes 0 to {DELAY_MODE4_LIMIT_MS}"
    return ""


def check_value(rule, value):
    """"" when the setting takes the value, else what is wrong with it."""
    if rule.kind == NUMBER:
        if not _is_whole(value):
            return f"takes a whole number, {_range_words(rule)}, not {_json_type(value)}"
        if value < rule.low or value > rule.high:
            return f"{_dump(value)} is out of range: {_describe(rule)}"
        return ""
    if rule.kind == TEXT:
        if not isinstance(value, str):
            return f"takes text, {_range_words(rule)}, not {_json_type(value)}"
        if len(value) > rule.high or any(not " " <= c <= "~" for c in value):
            return f"{_dump(value)} is out of range: {_describe(rule)}"
        return ""
    if rule.kind == PATH:
        if not isinstance(value, str):
            return f"takes text, {_range_words(rule)}, not {_json_type(value)}"
        if any(ord(c) < 0x20 or ord(c) == 0x7F for c in value):
            return f"holds a control character: {_describe(rule)}"
        units = len(value.encode("utf-16-le", "surrogatepass")) // 2
        if units > rule.high:
            return f"has {units} characters: {_describe(rule)}"
        return ""
    return _check_delay(rule, value)


def _why_not_a_setting(name, engine_section):
    upper = name.upper()
    if engine_section:
        found = catalog.find(name)
        if found is not None:
            if found.kind == catalog.VALUE_NONE:
                return "a command that acts at once, not a setting a profile keeps"
            if name == "REVINF":
                return "the version text, which a profile keeps as engine_version"
            return "the library sets it at every open, so a profile does not keep it"
        if upper != name and _find(upper) is not None:
            return f"unknown setting (menu commands are upper case: {upper})"
        if _find(name) is not None:
            return "a library setting, which belongs in the library section"
        return "unknown setting: no menu command of the engine"
    rule = _find(name) or _find(upper)
    if rule is not None and rule.engine:
        return "a menu command of the engine, which belongs in the engine section"
    return "unknown library setting (there are " + ", ".join(s.name for s in LIBRARY_RULES) + ")"


def _from_engine_text(rule, text):
    if rule is not None and rule.kind == NUMBER and text and len(text) <= 9 and all("0" <= c <= "9" for c in text):
        return int(text)
    return text


def _engine_text(value):
    return value if isinstance(value, str) else _dump(value)


def show_value(value):
    """A value as the table shows it: 3000, "text", mode 3, 1 ms; - for none."""
    if value is None:
        return "-"
    if isinstance(value, dict) and "mode" in value and "ms" in value:
        return f"mode {_dump(value['mode'])}, {_dump(value['ms'])} ms"
    return _dump(value)


# ------------------------------------------------------------------ documents

def _read_section(document, section, engine, errors):
    if section not in document:
        return {}
    values = document[section]
    if not isinstance(values, dict):
        errors.append(f"{section}: an object of settings and their values is needed, not {_json_type(values)}")
        return {}
    for name, value in values.items():
        rule = _find(name)
        if rule is None or rule.engine != engine:
            errors.append(f"{section}.{name}: {_why_not_a_setting(name, engine)}")
            continue
        problem = check_value(rule, value)
        if problem:
            errors.append(f"{section}.{name}: {problem}")
    # In the order of the setting table, whatever the document's: the order they are written in.
    rules = engine_rules() if engine else LIBRARY_RULES
    return {rule.name: values[rule.name] for rule in rules if rule.name in values}


def parse(profile):
    """The profile document checked: a dict, or its JSON text (str or bytes). Raises ProfileError."""
    if isinstance(profile, (str, bytes, bytearray)):
        text = profile.decode("utf-8", "replace") if isinstance(profile, (bytes, bytearray)) else profile
        try:
            profile = json.loads(text)
        except json.JSONDecodeError as error:
            if error.pos >= len(text.rstrip()):
                raise ProfileError([f"the document ends too soon (cut short?): {error}"]) from None
            raise ProfileError([f"not a JSON document: {error}"]) from None
    errors = []
    if not isinstance(profile, dict):
        raise ProfileError(["a profile is a JSON object with format, engine_version, engine and library, not "
                            + _json_type(profile)])
    fmt = profile.get("format")
    if "format" not in profile:
        errors.append(f'format: missing (a profile begins {{"format": {FORMAT_VERSION}, ...)')
    elif not _is_whole(fmt):
        errors.append(f"format: a whole number is needed, not {_json_type(fmt)}")
    elif fmt > FORMAT_VERSION:
        errors.append(f"format: version {fmt} is newer than this reader's ({FORMAT_VERSION}); "
                      "a newer ovscanner reads it")
    elif fmt < 1:
        errors.append(f"format: version {fmt} does not exist (the first is 1)")
    for key in profile:
        if key not in TOP_LEVEL_KEYS:
            errors.append(f"{key}: unknown entry (a profile has format, saved_by, engine_version, engine, "
                          "library and not_saved)")
    for key in ("engine_version", "saved_by"):
        if key in profile and not isinstance(profile[key], str):
            errors.append(f"{key}: text is needed, not {_json_type(profile[key])}")
    if "engine" not in profile and "library" not in profile:
        errors.append("engine: missing, and library too: the profile holds no setting")
    engine = _read_section(profile, "engine", True, errors)
    library = _read_section(profile, "library", False, errors)
    if "not_saved" in profile and not isinstance(profile["not_saved"], dict):
        errors.append(f"not_saved: an object of settings and reasons is needed, not {_json_type(profile['not_saved'])}")
    if errors:
        raise ProfileError(errors)
    checked = {"format": fmt}
    if "saved_by" in profile:
        checked["saved_by"] = profile["saved_by"]
    checked["engine_version"] = profile.get("engine_version", "")
    checked["engine"] = engine
    checked["library"] = library
    if profile.get("not_saved"):
        checked["not_saved"] = dict(profile["not_saved"])
    return checked


# ------------------------------------------------------------------ one setting

class _Result:
    """One setting's result, as the table's entries carry it."""

    def __init__(self, name):
        self.name = name
        self.outcome = "no_answer"
        self.wanted = self.before = self.after = None
        self.status = ""
        self.range = ""
        self.message = ""

    def to_json(self):
        entry = {"setting": self.name, "result": self.outcome}
        for key in ("wanted", "before", "after"):
            if getattr(self, key) is not None:
                entry[key] = getattr(self, key)
        for key in ("status", "range", "message"):
            if getattr(self, key):
                entry[key] = getattr(self, key)
        return entry


_STATUS_NAMES = {replies.ReplyStatus.ACK: "ACK", replies.ReplyStatus.NAK: "NAK", replies.ReplyStatus.ENQ: "ENQ"}


def _transact(scanner, text):
    """(usable, answered, status, reply text) of one transaction of menu-command text."""
    command, _ = lib.utf16_from(text)
    reply = lib.utf16_buffer(REPLY_UNITS)
    reply[0] = UNTOUCHED
    with scanner._lock:
        if not scanner._open:
            raise ScannerClosedError("profile")
        replies.clear()
        usable = scanner._library.OVScannerSetCommandString(command, reply) == 1
        status, _ = replies.last_reply()
    answered = usable and reply[0] != UNTOUCHED and status != replies.ReplyStatus.NONE
    return usable, answered, status, lib.text_at(reply, REPLY_UNITS) if answered else ""


def _refused_range(command, rule, frame_text):
    """The setting's range, and whether the value sent lies outside it."""
    if rule is None:
        found = catalog.find(command)
        if found is None or found.kind == catalog.VALUE_UNDESCRIBED:
            return "", False
        kind = {catalog.VALUE_NUMBER: NUMBER, catalog.VALUE_TEXT: TEXT}.get(found.kind)
        if kind is None:
            value = frame_text[len(command):]
            return f"{command} takes no value ({found.meaning})", value not in ("", "?")
        rule = _Rule(command, True, kind, found.low, found.high, found.meaning)
    value = frame_text[len(command):]
    if value == "?":
        return _describe(rule), False
    return _describe(rule), check_value(rule, _from_engine_text(rule, value) if rule.kind == NUMBER else value) != ""


def _judge(exchange, command, rule, shown, frame_text, result):
    """Fills in what an exchange without an ACK means; False when it was an ACK."""
    usable, answered, status, _ = exchange
    result.status = _STATUS_NAMES.get(status, "none")
    if not usable:
        result.outcome, result.message = "no_answer", NO_SCANNER
        return True
    if not answered:
        result.outcome, result.message = "no_answer", f"the engine does not answer {shown}"
        return True
    if status == replies.ReplyStatus.NAK:
        result.outcome = "refused"
        result.range, outside = _refused_range(command, rule, frame_text)
        result.message = f"the engine refused {shown} (NAK): " + (result.range if outside else "not a value it takes")
        return True
    if status == replies.ReplyStatus.ENQ:
        result.outcome = "refused"
        result.range, _ = _refused_range(command, rule, frame_text)
        result.message = f"the engine does not know {shown} (ENQ)"
        return True
    return False


def _read_engine(scanner, command, rule):
    result = _Result(command)
    free_text = command == "REVINF"  # asked for without a query mark, answered without an echo
    sent = command if free_text else command + "?"
    exchange = _transact(scanner, sent)
    if free_text and exchange[1]:
        result.status = _STATUS_NAMES.get(exchange[2], "none")
        result.outcome, result.after = "read", exchange[3]
        return result
    if _judge(exchange, command, rule, sent, sent, result):
        return result
    reply = exchange[3]
    if not reply.startswith(command):
        result.outcome = "not_read_back"
        result.message = f'unexpected reply to {sent}: "{reply}"'
        return result
    result.outcome, result.after = "read", _from_engine_text(rule, reply[len(command):])
    return result


def _write_engine(scanner, command, rule, value):
    text = _engine_text(value)
    result = _Result(command)
    result.wanted = _from_engine_text(rule, text)
    shown = f"{command} {text}" if text else command
    if _judge(_transact(scanner, command + text), command, rule, shown, command + text, result):
        return result
    found = catalog.find(command)
    if found is not None and found.kind == catalog.VALUE_NONE:
        result.outcome = "set"  # it acted; there is nothing to read back
        return result
    # An engine that acknowledges may still keep its old value; reading it back tells.
    back = _read_engine(scanner, command, rule)
    if back.outcome != "read":
        result.outcome = "no_answer" if back.outcome == "no_answer" else "not_read_back"
        result.message = f"set {shown}, but reading it back: {back.message}"
        return result
    result.after = back.after
    if back.after != result.wanted:
        result.outcome = "not_read_back"
        result.message = f"the engine did not take {shown} (it reads {_engine_text(back.after)})"
        return result
    result.outcome = "set"
    return result


_CHARACTER_GETTERS = {"prefix1": "OVScannerGetPrefix1", "prefix2": "OVScannerGetPrefix2",
                      "suffix1": "OVScannerGetSuffix1", "suffix2": "OVScannerGetSuffix2"}
_NUMBER_SETTERS = {"receive_type": "OVScannerSetReceiveType", "prefix1": "OVScannerSetPrefix1",
                   "prefix2": "OVScannerSetPrefix2", "suffix1": "OVScannerSetSuffix1",
                   "suffix2": "OVScannerSetSuffix2"}
_SOUND_KINDS = {"good_read_feedback": 1, "no_read_feedback": 0, "good_read_wave": 1, "no_read_wave": 0}


def _library_call(scanner, name, *args):
    with scanner._lock:
        if not scanner._open:
            raise ScannerClosedError("profile")
        return getattr(scanner._library, name)(*args) == 1


def _get_library(scanner, name):
    """The library setting's value, or None without a usable scanner."""
    if name in _CHARACTER_GETTERS:
        value = ctypes.c_char(0)
        ok = _library_call(scanner, _CHARACTER_GETTERS[name], ctypes.byref(value))
        return (value.value[0] if value.value else 0) if ok else None
    if name == "receive_type":
        value = ctypes.c_int(0)
        return value.value if _library_call(scanner, "OVScannerGetReceiveType", ctypes.byref(value)) else None
    if name == "key_delay":
        mode, ms = ctypes.c_int(0), ctypes.c_int(0)
        ok = _library_call(scanner, "OVScannerGetDelay", ctypes.byref(mode), ctypes.byref(ms))
        return {"mode": mode.value, "ms": ms.value} if ok else None
    if name.endswith("_feedback"):
        value = ctypes.c_int(0)
        ok = _library_call(scanner, "OVScannerGetSoundType", _SOUND_KINDS[name], ctypes.byref(value))
        return value.value if ok else None
    buffer = lib.utf16_buffer(PATH_UNITS)
    ok = _library_call(scanner, "OVScannerGetSoundPath", _SOUND_KINDS[name], buffer)
    return lib.text_at(buffer, PATH_UNITS) if ok else None


def _put_library(scanner, name, value):
    if name == "key_delay":
        return _library_call(scanner, "OVScannerSetDelay", value["mode"], value["ms"])
    if name.endswith("_wave"):
        return _library_call(scanner, "OVScannerSetSoundPath", _SOUND_KINDS[name], lib.utf16_from(value)[0])
    if name.endswith("_feedback"):
        return _library_call(scanner, "OVScannerSetSoundType", _SOUND_KINDS[name], value)
    return _library_call(scanner, _NUMBER_SETTERS[name], value)


def _read_library(scanner, rule):
    result = _Result(rule.name)
    value = _get_library(scanner, rule.name)
    if value is None:
        result.message = NO_SCANNER
    else:
        result.outcome, result.after = "read", value
    return result


def _write_library(scanner, rule, value):
    result = _Result(rule.name)
    result.wanted = value
    problem = check_value(rule, value)
    if problem:
        result.outcome, result.range, result.message = "refused", _describe(rule), f"{rule.name}: {problem}"
        return result
    if not _put_library(scanner, rule.name, value):
        result.message = NO_SCANNER
        return result
    back = _read_library(scanner, rule)
    result.after = back.after
    if back.outcome != "read":
        result.outcome, result.message = back.outcome, back.message
    elif back.after != value:
        result.outcome = "not_read_back"
        result.message = (f"the library did not keep {rule.name} {show_value(value)} "
                          f"(it reads {show_value(back.after)})")
    else:
        result.outcome = "set"
    return result


def _read(scanner, name, rule):
    return _read_library(scanner, rule) if rule is not None and not rule.engine else _read_engine(scanner, name, rule)


def _write(scanner, name, rule, value):
    if rule is not None and not rule.engine:
        return _write_library(scanner, rule, value)
    return _write_engine(scanner, name, rule, value)


# ------------------------------------------------------------------ whole profiles

def save(scanner, progress=None):
    """The profile document of the engine and the library. Raises NoReplyError when the engine does not answer."""
    rules = engine_rules() + LIBRARY_RULES
    total, done = 1 + len(rules), 0
    version = _read_engine(scanner, "REVINF", None)
    if version.outcome != "read":
        raise NoReplyError("save_profile", "cannot read the engine's version text: " + version.message)
    done += 1
    if progress:
        progress(done, total)
    engine, library, not_saved = {}, {}, {}
    for rule in rules:
        read = _read(scanner, rule.name, rule)
        if read.outcome == "no_answer":
            raise NoReplyError("save_profile", f"stopped at {rule.name}: {read.message}")
        if read.outcome == "read":
            (engine if rule.engine else library)[rule.name] = read.after
        else:
            not_saved[rule.name] = read.message
        done += 1
        if progress:
            progress(done, total)
    profile = {"format": FORMAT_VERSION, "saved_by": f"ovscanner-python {__version__}",
               "engine_version": version.after, "engine": engine, "library": library}
    if not_saved:
        profile["not_saved"] = not_saved
    return profile


def _report(dry_run, engine_version, warnings, entries, stop_reason=None):
    counts = {outcome: sum(1 for e in entries if e.outcome == outcome) for outcome in OUTCOMES}
    ok = stop_reason is None and not (counts["refused"] or counts["not_read_back"] or counts["no_answer"])
    report = {"ok": ok, "dry_run": dry_run, "engine_version": engine_version, "warnings": warnings,
              "stopped": stop_reason is not None}
    if stop_reason is not None:
        report["stop_reason"] = stop_reason
    report["counts"] = counts
    report["entries"] = [e.to_json() for e in entries]
    return report


def apply(scanner, profile, dry_run=False, force=False, progress=None):
    """Applies a profile document (a dict or its JSON text); the table as ovscan's JSON gives it.

    Raises ProfileError before anything is sent when the document is not a
    profile this module takes.
    """
    wanted = parse(profile)
    values = [(name, value) for section in ("engine", "library") for name, value in wanted[section].items()]
    total, done = 1 + len(values), 0
    entries, warnings = [], []
    version = _read_engine(scanner, "REVINF", None)
    if version.outcome != "read":
        return _report(dry_run, "", warnings, entries, "cannot read the engine's version text: " + version.message)
    done += 1
    if progress:
        progress(done, total)
    saved_from = wanted["engine_version"]
    if saved_from and saved_from != version.after:
        warnings.append(f'the profile was saved from an engine whose version text is "{saved_from}"; '
                        f'this engine\'s is "{version.after}"')
        if not force:
            return _report(dry_run, version.after, warnings, entries,
                           "the engine's version text is not the profile's; nothing was "
                           + ("compared" if dry_run else "written") + " (force to go on)")
    # In the order of the setting table: the switch of every symbology at
    # once (ALLENA) comes before the switches it sets, which are then read as it left them.
    for name, value in values:
        rule = _find(name)
        entry = _read(scanner, name, rule)
        before = entry.after
        entry.wanted, entry.after = value, None
        if entry.outcome == "read":
            entry.before = before
            if before == value:
                entry.outcome, entry.after = "unchanged", before
            elif dry_run:
                entry.outcome = "would_set"
            else:
                entry = _write(scanner, name, rule, value)
                entry.before = before
        entries.append(entry)
        if entry.outcome == "no_answer":
            return _report(dry_run, version.after, warnings, entries, f"the engine stopped answering at {name}")
        done += 1
        if progress:
            progress(done, total)
    return _report(dry_run, version.after, warnings, entries)
