"""Barcodes through the blocking iterator and the callback, against the simulated engine."""
import threading
import time

import pytest

import ovscanner
from conftest import BARCODES


def assert_in_turn(barcodes):
    # The engine scans the list in turn: each barcode must follow the one before it.
    texts = [text for _, text, _ in BARCODES]
    first = texts.index(barcodes[0].text)
    for i, barcode in enumerate(barcodes):
        _, text, symbology = BARCODES[(first + i) % len(BARCODES)]
        assert (barcode.text, barcode.symbology) == (text, symbology), f"barcode {i} of {barcodes}"


def test_iterator_yields_every_barcode_in_order_with_name_and_time(streaming_engine):
    before = time.time()
    with ovscanner.Scanner(streaming_engine.port) as scanner:
        barcodes = list(scanner.barcodes(timeout=5, count=9))
    assert len(barcodes) == 9
    assert_in_turn(barcodes)
    assert {b.name for b in barcodes} == {"CODE128", "EAN13", "CODE39"}
    assert all(isinstance(b.symbology, ovscanner.Symbology) for b in barcodes)
    times = [b.time for b in barcodes]
    assert before <= times[0] and times == sorted(times)


def test_callback_gets_every_barcode_on_its_own_thread_and_may_call_the_scanner(streaming_engine):
    got, threads, versions = [], set(), []
    six = threading.Event()

    def on_barcode(barcode):
        got.append(barcode)
        threads.add(threading.current_thread().name)
        if len(got) == 1:
            versions.append(scanner.version)  # a transaction from inside the callback
        if len(got) == 6:
            six.set()

    with ovscanner.Scanner(streaming_engine.port) as scanner:
        scanner.on_barcode(on_barcode)
        assert six.wait(10)
    assert_in_turn(got[:6])
    assert threads == {"ovscanner-callback"}
    assert versions and versions[0]


def test_a_slow_callback_loses_no_barcode_once_they_pile_up(engine_factory):
    # At most 50 barcodes a second: each of the first two calls, holding the
    # thread for 1 s, lets fewer come than the library keeps texts for (64),
    # and shows the callback falling behind; the third, of 4 s, outlasts them.
    args = ["--scan-every", "20", "--repeat"]
    for symbology, text, _ in BARCODES:
        args += ["--barcode", f"{symbology}:{text}"]
    engine = engine_factory(*args)
    holds = [1, 1, 4]
    got = []
    done = threading.Event()

    def on_barcode(barcode):
        got.append(barcode)
        if len(got) <= len(holds):
            time.sleep(holds[len(got) - 1])
        elif len(got) == 300:
            done.set()

    with ovscanner.Scanner(engine.port) as scanner:
        scanner.on_barcode(on_barcode)
        assert done.wait(40)
        dropped = scanner.dropped
    assert dropped == 0
    assert_in_turn(got)


def test_callback_exception_is_reported_and_delivery_goes_on(streaming_engine, monkeypatch):
    reported, calls = [], []
    three = threading.Event()
    monkeypatch.setattr(threading, "excepthook", reported.append)

    def failing(barcode):
        calls.append(barcode)
        if len(calls) == 3:
            three.set()
        raise RuntimeError("the application's fault")

    with ovscanner.Scanner(streaming_engine.port) as scanner:
        scanner.on_barcode(failing)
        assert three.wait(10)
    assert reported and reported[0].exc_type is RuntimeError


def test_read_times_out_with_none_and_trigger_scans(quiet_engine):
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        assert scanner.read(timeout=0.2) is None
        scanner.trigger()  # the serial trigger frame: the engine scans the queued barcode
        barcode = scanner.read(timeout=5)
        scanner.trigger(False)
    assert barcode is not None and (barcode.symbology, barcode.text) == (ovscanner.Symbology.CODE128, "TRIGGERED")


def test_close_ends_a_waiting_iterator(quiet_engine):
    scanner = ovscanner.Scanner(quiet_engine.port)
    result = []
    waiter = threading.Thread(target=lambda: result.extend(scanner.barcodes()))
    waiter.start()
    time.sleep(0.2)
    scanner.close()
    waiter.join(5)
    assert not waiter.is_alive() and result == []


def test_keyboard_delivery_shows_in_the_event_log(quiet_engine):
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        scanner.receive_type = ovscanner.ReceiveType.KEYBOARD
        ovscanner.clear_events()
        scanner.trigger()
        keys = []
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and len(keys) < 2 * len("TRIGGERED"):
            event = ovscanner.next_event(timeout=0.5)
            if event is not None and event.kind == ovscanner.EventKind.KEY:
                keys.append(event)
        scanner.trigger(False)
    assert len(keys) >= 2 * len("TRIGGERED")  # a press and a release for each character at least
    assert all(k.time_us > 0 and len(k.args) == 4 for k in keys)
    assert ovscanner.dropped_events() == 0


def test_barcodes_nobody_takes_give_way_oldest_first_and_are_counted(streaming_engine, monkeypatch):
    monkeypatch.setattr(ovscanner._scanner, "QUEUE_BARCODES", 3)
    with ovscanner.Scanner(streaming_engine.port) as scanner:
        deadline = time.monotonic() + 10
        while scanner.dropped < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        kept = list(scanner.barcodes(timeout=0, count=3))
        assert scanner.dropped >= 3
    assert len(kept) == 3
    assert_in_turn(kept)


def test_barcodes_left_waiting_beyond_the_librarys_texts_are_dropped_never_given_another_text(engine_factory):
    # Scans every millisecond while nobody reads: far more than the library's
    # 64 texts wait in the window. Each barcode handed out must carry its own
    # text; those whose text may have been overwritten are counted instead.
    args = ["--scan-every", "1", "--repeat"]
    for symbology, text, _ in BARCODES:
        args += ["--barcode", f"{symbology}:{text}"]
    engine = engine_factory(*args)
    pairs = {(text, symbology) for _, text, symbology in BARCODES}
    with ovscanner.Scanner(engine.port) as scanner:
        time.sleep(2)
        kept = list(scanner.barcodes(timeout=0, count=200))
        dropped = scanner.dropped
    assert kept and dropped > 0
    assert all((b.text, b.symbology) in pairs for b in kept), kept
    assert_in_turn(kept)


# Texts around the module's first look at a text slot (32 UTF-16 units): one
# unit short of it, filling it, one over, a surrogate pair split by its end,
# and a long one.
LOOK_TEXTS = ["A" * 31, "B" * 32, "C" * 33, "D" * 31 + "\U0001F600" + "E", "F" * 700]


def test_texts_of_every_length_arrive_whole(engine_factory):
    args = ["--scan-every", "30", "--repeat"]
    for text in LOOK_TEXTS:
        args += ["--barcode", "code128:" + "".join(f"\\x{b:02x}" for b in text.encode("utf-8"))]
    engine = engine_factory(*args)
    try:
        ovscanner.set_code_page("UTF-8")
        with ovscanner.Scanner(engine.port) as scanner:
            texts = [barcode.text for barcode in scanner.barcodes(timeout=5, count=2 * len(LOOK_TEXTS))]
    finally:
        ovscanner.set_code_page(None)
    first = LOOK_TEXTS.index(texts[0])
    assert texts == [LOOK_TEXTS[(first + i) % len(LOOK_TEXTS)] for i in range(len(texts))]
