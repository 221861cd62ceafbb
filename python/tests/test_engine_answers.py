"""An engine that answers nothing fails the open; a refused command raises RefusedError naming it and the status."""
import pytest

import ovscanner


def test_a_silent_engine_fails_the_open_with_the_librarys_words_and_leaves_nothing_open(engine_factory, quiet_engine):
    silent = engine_factory("--silent")
    ovscanner.clear_events()
    with pytest.raises(ovscanner.NoReplyError) as raised:
        ovscanner.Scanner(silent.port)
    error = raised.value
    assert error.function == "OVScannerOpen" and error.failure is None, error
    assert "answered none of the open's 17 commands" in error.reason and silent.port in error.reason, error.reason
    logged = [e for e in ovscanner.events() if e.kind == ovscanner.EventKind.ENGINE]
    assert [(e.args[0], e.args[1], e.args[2]) for e in logged] == [(2, 0, 17)] and logged[0].text == error.reason
    # The library's scanner went with the error: the next open works.
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        assert scanner.version


# (what to call, the command the error names, its status)
REFUSED = [
    (lambda s: s.command("C39ENA7"), "C39ENA7", ovscanner.ReplyStatus.NAK),
    (lambda s: s.command("XYZABC1"), "XYZABC1", ovscanner.ReplyStatus.ENQ),
    (lambda s: s.set_setup("Code39", C39MIN=999), "C39MIN999", ovscanner.ReplyStatus.NAK),
    (lambda s: s.set_setup("ISBT128", ISBUL1="x" * 21), "ISBUL1" + "x" * 21, ovscanner.ReplyStatus.NAK),
]


def test_a_refused_command_raises_naming_the_command_and_the_status_and_changes_nothing(scanner):
    before = (scanner.setup("Code39"), scanner.setup("ISBT128"))
    for call, command, status in REFUSED:
        with pytest.raises(ovscanner.RefusedError) as raised:
            call(scanner)
        error = raised.value
        assert isinstance(error, ovscanner.ScannerError)
        assert (error.command, error.status) == (command, status), error
        assert command in str(error) and status.name in str(error), error
    assert (scanner.setup("Code39"), scanner.setup("ISBT128")) == before
    # What the engine takes still goes through, and a refusal never outlives its call.
    assert scanner.command("C39ENA?") == "C39ENA1"
    scanner.set_setup("Code39", C39MAX=48)
    assert scanner.setup("Code39")["C39MAX"] == 48


def test_a_setup_that_the_engine_partly_refuses_keeps_what_it_took(scanner):
    with pytest.raises(ovscanner.RefusedError, match="C39MIN999"):
        scanner.set_setup("Code39", C39MIN=999, C39MAX=50)
    settings = scanner.setup("Code39")
    assert settings["C39MAX"] == 50 and settings["C39MIN"] != 999


def test_a_setter_the_engine_does_not_answer_raises_no_reply_naming_what_it_sent(scanner, quiet_engine):
    quiet_engine.stop()  # the engine goes away: nothing answers from now on
    # (what to call, what it sent last)
    unanswered = [(lambda: scanner.set_enabled("CODE39", False), "C39ENA0"),
                  (lambda: scanner.set_setup("Code93", C93VOT=1, C93MIN=4, C93MAX=20), "C93VOT1")]
    for call, sent in unanswered:
        with pytest.raises(ovscanner.NoReplyError) as raised:
            call()
        assert sent in raised.value.reason, raised.value
    scanner.set_enabled(3)  # a number the engine cannot switch sends nothing, and nothing is missing
