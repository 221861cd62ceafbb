"""The host interface as a Linux user meets it: the port by name, the line lost and back, the code page, the event log and the registry's reason."""
import time

import pytest

import ovscanner


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def test_the_named_port_wins_over_the_environment_and_is_forgotten_at_close(quiet_engine, tmp_path, monkeypatch):
    monkeypatch.setenv("OVSCANNER_COM2", str(tmp_path / "not-this-one"))
    monkeypatch.setenv("OVSCANNER_DEVICES", str(tmp_path))
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        assert scanner.version
        assert scanner.line_state == ovscanner.LineState.OPEN
    assert scanner.line_state == ovscanner.LineState.CLOSED
    # After close the user's own variable names COM2 again, as for any program of the library.
    with pytest.raises(ovscanner.ScannerError) as raised:
        ovscanner.Scanner(tmp_path / "absent")
    assert "absent" in raised.value.reason and "not-this-one" not in raised.value.reason


def test_a_lost_line_comes_back_behind_the_same_link_and_barcodes_go_on(engine_factory, tmp_path):
    first = engine_factory("--barcode", "code128:BEFORE")
    link = tmp_path / "by-id-engine"
    link.symlink_to(first.port)
    ovscanner.clear_events()
    with ovscanner.Scanner(link) as scanner:
        assert scanner.version
        first.stop()  # the adapter pulled: the tty hangs up
        assert wait_for(lambda: scanner.line_state == ovscanner.LineState.LOST, 5), scanner.line_state

        second = engine_factory("--scan-every", "50", "--repeat", "--barcode", "code128:AFTER")
        fresh = tmp_path / "by-id-engine.new"  # made anew in one step, as udev remakes a by-id link
        fresh.symlink_to(second.port)
        fresh.rename(link)
        assert wait_for(lambda: scanner.line_state == ovscanner.LineState.OPEN, 5), scanner.line_state
        barcode = scanner.read(timeout=5)
        assert barcode is not None and barcode.text == "AFTER"

    line = [(e.args[0], e.text) for e in ovscanner.events() if e.kind == ovscanner.EventKind.LINE]
    states = [state for state, _ in line]
    assert ovscanner.LineState.LOST in states
    assert ovscanner.LineState.OPEN in states[states.index(ovscanner.LineState.LOST):]
    assert all(str(link) in text for _, text in line), line


# (code page, what the engine's UTF-8 bytes of "été" read as)
CODE_PAGES = [("UTF-8", "\u00e9t\u00e9"),
              ("latin-1", "\u00c3\u00a9t\u00c3\u00a9"),
              ("CP1252", "\u00c3\u00a9t\u00c3\u00a9")]


def test_the_code_page_decides_how_the_engines_bytes_read(engine_factory):
    engine = engine_factory("--scan-every", "50", "--repeat", "--barcode", "code128:\\xc3\\xa9t\\xc3\\xa9")
    try:
        for name, text in CODE_PAGES:
            ovscanner.set_code_page(name)
            assert ovscanner.code_page() in ("UTF-8", "ISO-8859-1", "Windows-1252")
            with ovscanner.Scanner(engine.port) as scanner:
                barcode = scanner.read(timeout=5)
            assert barcode is not None and barcode.text == text, name
    finally:
        ovscanner.set_code_page(None)


def test_the_event_log_keeps_what_the_host_chose_and_counts_what_gave_way(tmp_path):
    def failed_open():
        ovscanner.clear_events()
        with pytest.raises(ovscanner.ScannerError):
            ovscanner.Scanner(tmp_path / "missing")
        return [(e.kind, e.args) for e in ovscanner.events()]

    before = ovscanner.event_capacity()
    every = failed_open()
    assert (ovscanner.EventKind.OPEN_FAILED, (ovscanner.OpenFailure.NO_SUCH_FILE, 0, 0, 0)) in every
    assert len(every) > 2 and ovscanner.dropped_events() == 0
    try:
        ovscanner.set_event_capacity(2)
        assert ovscanner.event_capacity() == 2
        assert failed_open() == every[-2:]
        assert ovscanner.dropped_events() == len(every) - 2
    finally:
        ovscanner.set_event_capacity(before)
        ovscanner.clear_events()


def test_a_setting_that_cannot_be_saved_says_why(quiet_engine, tmp_path):
    with ovscanner.Scanner(quiet_engine.port, registry=tmp_path) as scanner:  # a directory: nothing can be saved
        scanner.receive_type = ovscanner.ReceiveType.KEYBOARD
    reason = ovscanner.registry_reason()
    assert reason and str(tmp_path) in reason, reason
