"""Failed opens carry their reason; bad arguments and closed scanners raise, naming the argument and why."""
import os

import pytest

import ovscanner


def test_open_failures_carry_the_librarys_reason_and_leave_nothing_behind(tmp_path, quiet_engine):
    (tmp_path / "plain-file").write_text("")
    (tmp_path / "dangling").symlink_to(tmp_path / "gone")
    # (port, OpenFailure, words of the library's reason)
    cases = [(tmp_path / "missing", ovscanner.OpenFailure.NO_SUCH_FILE, "no such file"),
             (tmp_path / "dangling", ovscanner.OpenFailure.NO_SUCH_FILE, "which does not exist"),
             (tmp_path / "plain-file", ovscanner.OpenFailure.NOT_A_TERMINAL, "is a regular file, not a serial port"),
             (tmp_path, ovscanner.OpenFailure.NOT_A_TERMINAL, "is a directory, not a serial port"),
             ("/dev/null", ovscanner.OpenFailure.NOT_A_TERMINAL, "not a terminal")]
    registry = os.environ.get("OVSCANNER_REGISTRY")
    for port, failure, words in cases:
        with pytest.raises(ovscanner.ScannerError) as raised:
            ovscanner.Scanner(port)
        error = raised.value
        assert error.function == "OVScannerOpen" and error.failure == failure, error
        assert words in error.reason and str(port) in error.reason and str(error).endswith(error.reason), error
        assert os.environ.get("OVSCANNER_REGISTRY") == registry
    # Nothing is left open: the next open with a good port works.
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        assert scanner.version


def test_one_scanner_per_process(scanner, quiet_engine):
    with pytest.raises(ovscanner.ScannerError, match="already open"):
        ovscanner.Scanner(quiet_engine.port)


def test_closed_scanner_raises_for_every_call(quiet_engine):
    scanner = ovscanner.Scanner(quiet_engine.port)
    scanner.close()
    scanner.close()  # a second close does nothing
    assert scanner.closed
    calls = [lambda: scanner.version, lambda: scanner.command("REVINF"), lambda: scanner.setup("Code39"),
             lambda: scanner.set_setup("Code39", C39ASC=1), lambda: setattr(scanner, "scan_timeout_ms", 3000),
             lambda: scanner.barcodes(), lambda: scanner.on_barcode(print), lambda: scanner.trigger(),
             lambda: scanner.affixes(), lambda: scanner.is_enabled("CODE39"), lambda: scanner.read(0),
             lambda: scanner.aread(), lambda: scanner.abarcodes(), lambda: aiter(scanner)]
    for call in calls:
        with pytest.raises(ovscanner.ScannerClosedError):
            call()


# (what to call, exception, the argument named, words of the reason)
BAD_INPUT = [
    (lambda s: setattr(s, "scan_timeout_ms", 499), ovscanner.ArgumentError, "ms", "outside 500...9900"),
    (lambda s: setattr(s, "scan_timeout_ms", 9901), ovscanner.ArgumentError, "ms", "outside 500...9900"),
    (lambda s: setattr(s, "scan_timeout_ms", "3000"), TypeError, "ms", "must be an int, not str"),
    (lambda s: setattr(s, "scan_timeout_ms", 3000.0), TypeError, "ms", "must be an int, not float"),
    (lambda s: setattr(s, "scan_timeout_ms", 2**40), ovscanner.ArgumentError, "ms", "outside"),
    (lambda s: s.command("X" * 256), ovscanner.ArgumentError, "text", "256 characters, at most 255"),
    (lambda s: s.command(b"REVINF"), TypeError, "text", "must be a str, not bytes"),
    (lambda s: s.command("REV\0INF"), ovscanner.ArgumentError, "text", "NUL"),
    (lambda s: s.command("\U0001F600" * 128), ovscanner.ArgumentError, "text", "256 characters"),
    (lambda s: s.send_setting(None), TypeError, "number", "must be an int"),
    (lambda s: s.set_sound_path(1, "p" * 512), ovscanner.ArgumentError, "path", "512 characters, at most 511"),
    (lambda s: s.set_sound_path(2, "/x.wav"), ovscanner.ArgumentError, "kind", "outside 0...1"),
    (lambda s: s.set_feedback(1, 4), ovscanner.ArgumentError, "feedback", "outside 0...3"),
    (lambda s: s.set_enabled("NOSUCH"), ovscanner.ArgumentError, "symbology", "no symbology named"),
    (lambda s: s.set_enabled(-1), ovscanner.ArgumentError, "symbology", "outside"),
    (lambda s: s.set_enabled(12, "yes"), TypeError, "on", "must be a bool"),
    (lambda s: setattr(s, "receive_type", 3), ovscanner.ArgumentError, "kind", "outside 0...2"),
    (lambda s: s.set_affixes(prefix1="ab"), ovscanner.ArgumentError, "prefix1", "one character"),
    (lambda s: s.set_affixes(suffix2=256), ovscanner.ArgumentError, "suffix2", "outside 0...255"),
    (lambda s: s.set_key_delay(1, 1.5), TypeError, "ms", "must be an int"),
    (lambda s: s.setup("Code 39"), ovscanner.ArgumentError, "group", "no setup group"),
    (lambda s: s.setup(39), TypeError, "group", "must be a str"),
    (lambda s: s.set_setup("Code39", C39XXX=1), ovscanner.ArgumentError, "C39XXX", "not a setting of Code39"),
    (lambda s: s.set_setup("Code39", C39MIN="4"), TypeError, "C39MIN", "must be an int"),
    (lambda s: s.set_setup("ISBT128", ISBUL1="x" * 257), ovscanner.ArgumentError, "ISBUL1", "at most 256"),
    (lambda s: s.set_setup("ISBT128", ISBUL1="\u20ac"), ovscanner.ArgumentError, "ISBUL1", "beyond U+00FF"),
    (lambda s: s.barcodes(timeout=-1), ovscanner.ArgumentError, "timeout", "negative"),
    (lambda s: s.barcodes(timeout="1"), TypeError, "timeout", "number of seconds"),
    (lambda s: s.barcodes(count=0), ovscanner.ArgumentError, "count", "outside"),
    (lambda s: s.read(timeout=True), TypeError, "timeout", "number of seconds"),
    (lambda s: s.aread(timeout=-0.5), ovscanner.ArgumentError, "timeout", "negative"),
    (lambda s: s.abarcodes(count=1.0), TypeError, "count", "must be an int"),
    (lambda s: s.on_barcode("print"), TypeError, "callback", "callable"),
    (lambda s: ovscanner.next_event(timeout=-1), ovscanner.ArgumentError, "timeout", "outside"),
]


def test_bad_input_names_the_argument_and_why_and_changes_nothing(scanner):
    before = (scanner.scan_timeout_ms, scanner.setup("Code39"), scanner.setup("ISBT128"))
    for call, exception, argument, reason in BAD_INPUT:
        with pytest.raises(exception) as raised:
            call(scanner)
        message = str(raised.value)
        assert f"'{argument}'" in message and reason in message, message
    assert (scanner.scan_timeout_ms, scanner.setup("Code39"), scanner.setup("ISBT128")) == before
    assert scanner.version  # still usable


# (arguments of Scanner, exception, the argument named, words of the reason)
BAD_OPEN = [
    ((None,), {}, TypeError, "port", "must be a path"),
    ((2,), {}, TypeError, "port", "must be a path"),
    ((b"/dev/ttyUSB0",), {}, TypeError, "port", "must be a path"),
    (("",), {}, ovscanner.ArgumentError, "port", "is empty"),
    (("/dev/tty\0USB0",), {}, ovscanner.ArgumentError, "port", "NUL"),
    (("/dev/ttyUSB0",), {"registry": 3}, TypeError, "registry", "must be a path"),
    (("/dev/ttyUSB0",), {"registry": "a\0b"}, ovscanner.ArgumentError, "registry", "NUL"),
]

# (what to call, exception, the argument named, words of the reason)
BAD_HOST_INPUT = [
    (lambda: ovscanner.set_code_page("EBCDIC"), ovscanner.ArgumentError, "name", "no code page named 'EBCDIC'"),
    (lambda: ovscanner.set_code_page("UTF-8\0"), ovscanner.ArgumentError, "name", "no code page named"),
    (lambda: ovscanner.set_code_page("\u00fctf-8"), ovscanner.ArgumentError, "name", "no code page named"),
    (lambda: ovscanner.set_code_page(65001), TypeError, "name", "must be a str or None"),
    (lambda: ovscanner.set_event_capacity(0), ovscanner.ArgumentError, "events", "outside 1...65536"),
    (lambda: ovscanner.set_event_capacity(65537), ovscanner.ArgumentError, "events", "outside 1...65536"),
    (lambda: ovscanner.set_event_capacity("256"), TypeError, "events", "must be an int"),
    (lambda: ovscanner.set_event_capacity(True), TypeError, "events", "must be an int"),
]


def test_bad_open_and_host_arguments_name_the_argument_and_change_nothing(quiet_engine):
    page, capacity = ovscanner.code_page(), ovscanner.event_capacity()
    for args, kwargs, exception, argument, reason in BAD_OPEN:
        with pytest.raises(exception) as raised:
            ovscanner.Scanner(*args, **kwargs)
        assert f"'{argument}'" in str(raised.value) and reason in str(raised.value), raised.value
    for call, exception, argument, reason in BAD_HOST_INPUT:
        with pytest.raises(exception) as raised:
            call()
        assert f"'{argument}'" in str(raised.value) and reason in str(raised.value), raised.value
    assert (ovscanner.code_page(), ovscanner.event_capacity()) == (page, capacity)
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        assert scanner.version
