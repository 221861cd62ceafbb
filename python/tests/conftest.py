"""The simulated engine (ovscan-sim on a pseudo-terminal of its own) for the module's tests.

CTest names the library (OVSCANNER_LIBRARY) and the simulator (OVSCAN_SIM);
run by hand: OVSCANNER_LIBRARY=build/libovscanner.so OVSCAN_SIM=build/tools/ovscan-sim pytest python/tests
"""
import os
import pathlib
import subprocess

import pytest

import ovscanner

BARCODES = [("code128", "OV-0042", ovscanner.Symbology.CODE128),
            ("ean13", "4006381333931", ovscanner.Symbology.EAN13),
            ("12", "HELLO", ovscanner.Symbology.CODE39)]


class Engine:
    def __init__(self, *args):
        simulator = os.environ.get("OVSCAN_SIM", "ovscan-sim")
        self.process = subprocess.Popen([simulator, "--initialised", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.port = self.process.stdout.readline().strip()
        assert self.port.startswith("/dev/"), f"ovscan-sim printed {self.port!r}"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture
def engine_factory():
    engines = []

    def start(*args):
        engines.append(Engine(*args))
        return engines[-1]

    yield start
    for engine in engines:
        engine.stop()


@pytest.fixture
def streaming_engine(engine_factory):
    """Scans the three BARCODES in turn, one every 50 ms, for ever."""
    args = ["--scan-every", "50", "--repeat"]
    for symbology, text, _ in BARCODES:
        args += ["--barcode", f"{symbology}:{text}"]
    return engine_factory(*args)


@pytest.fixture
def quiet_engine(engine_factory):
    """Scans only when triggered; one barcode queued."""
    return engine_factory("--barcode", "code128:TRIGGERED")


@pytest.fixture
def scanner(quiet_engine):
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        yield scanner


@pytest.fixture
def source_root():
    return pathlib.Path(__file__).resolve().parent.parent.parent
