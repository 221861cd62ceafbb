"""Barcodes in an asyncio program (async for, aread) against the simulated engine, with plain asyncio.run."""
import asyncio
import threading
import time

import ovscanner
from conftest import BARCODES
from test_barcodes import assert_in_turn


def run(coroutine, seconds=20):
    # A hung wait fails the test instead of hanging the suite.
    return asyncio.run(asyncio.wait_for(coroutine, seconds))


def test_async_for_yields_every_barcode_in_order_without_a_thread(streaming_engine):
    with ovscanner.Scanner(streaming_engine.port) as scanner:
        threads = threading.active_count()

        async def nine():
            barcodes = []
            async for barcode in scanner:
                barcodes.append(barcode)
                if len(barcodes) == 9:
                    return barcodes

        barcodes = run(nine())
        counted = list(run(collect(scanner.abarcodes(timeout=5, count=3))))
        assert threading.active_count() == threads
    assert_in_turn(barcodes)
    assert_in_turn(counted)
    assert {b.name for b in barcodes} == {"CODE128", "EAN13", "CODE39"}


async def collect(iterator):
    return [barcode async for barcode in iterator]


def test_aread_times_out_with_none_and_gets_the_triggered_barcode(quiet_engine):
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        async def scan():
            assert await scanner.aread(timeout=0.2) is None
            assert await collect(scanner.abarcodes(timeout=0)) == []
            # The trigger's transaction blocks for seconds: on a thread, while the loop waits.
            trigger = asyncio.create_task(asyncio.to_thread(scanner.trigger))
            barcode = await scanner.aread(timeout=10)
            await trigger
            await asyncio.to_thread(scanner.trigger, False)
            return barcode

        barcode = run(scan())
    assert barcode is not None and (barcode.symbology, barcode.text) == (ovscanner.Symbology.CODE128, "TRIGGERED")


# Who closes the scanner while `async for` waits: a task of the same loop, or another thread.
CLOSERS = [
    ("task", lambda scanner: asyncio.get_running_loop().call_later(0.2, scanner.close)),
    ("thread", lambda scanner: threading.Timer(0.2, scanner.close).start()),
]


def test_closing_the_scanner_ends_a_waiting_async_for(quiet_engine):
    for name, close_soon in CLOSERS:
        scanner = ovscanner.Scanner(quiet_engine.port)

        async def wait():
            close_soon(scanner)
            return await collect(scanner)

        try:
            assert run(wait()) == [], name
            assert scanner.closed, name
        finally:
            scanner.close()


def test_a_cancelled_wait_leaves_the_scanner_usable_and_loses_no_barcode(streaming_engine):
    with ovscanner.Scanner(streaming_engine.port) as scanner:
        async def cancel_and_go_on():
            got = [await scanner.aread(timeout=5)]
            for _ in range(3):
                got += await collect(scanner.abarcodes(timeout=0))  # nothing is left waiting
                waiting = asyncio.create_task(scanner.aread())
                await asyncio.sleep(0)  # it waits
                # The loop is held while barcodes come, then let run just far
                # enough for the window's reader to hand the oldest to the
                # waiting task, which is cancelled before it takes it.
                time.sleep(0.2)
                await asyncio.sleep(0)
                await asyncio.sleep(0)
                waiting.cancel()
                result = (await asyncio.gather(waiting, return_exceptions=True))[0]
                if isinstance(result, ovscanner.Barcode):
                    got.append(result)
                got.append(await scanner.aread(timeout=5))
            return got, scanner.version

        got, version = run(cancel_and_go_on())
    assert None not in got
    assert_in_turn(got)
    assert version


def test_a_barcode_another_thread_took_from_the_window_reaches_the_waiting_loop(engine_factory):
    engine = engine_factory("--barcode", "code128:FIRST", "--barcode", "code128:SECOND")
    with ovscanner.Scanner(engine.port) as scanner:
        async def share():
            waiting = asyncio.create_task(scanner.aread(timeout=8))
            await asyncio.sleep(0)  # it waits
            # With the loop held, both barcodes come, and a thread's read takes
            # them both from the window, keeping the first: the second is the
            # loop's, with nothing left in the window to wake it.
            scanner.trigger()
            scanner.trigger()
            taken = []
            reader = threading.Thread(target=lambda: taken.append(scanner.read(timeout=5)))
            reader.start()
            reader.join()
            return taken[0], await waiting

        first, second = run(share())
    assert (first.text, second.text) == ("FIRST", "SECOND")


def test_the_loop_gets_the_barcodes_that_on_barcodes_thread_takes_from_the_window(streaming_engine):
    held = threading.Event()
    release = threading.Event()
    calls = []

    def on_barcode(barcode):
        calls.append(barcode)
        held.set()
        release.wait(20)  # a slow callback: the loop must get the barcodes meanwhile

    with ovscanner.Scanner(streaming_engine.port) as scanner:
        scanner.on_barcode(on_barcode)
        assert held.wait(10)
        try:
            awaited = run(collect(scanner.abarcodes(timeout=5, count=4)))
        finally:
            release.set()
    assert len(awaited) == 4
    assert_in_turn(awaited)
    assert calls[0].time < awaited[0].time
