"""ovscan serve on the simulated engine, and a headless Chromium to look at it.

CTest names the programs (OVSCAN, OVSCAN_SIM) and where the screenshot goes
(OVSERVE_SCREENSHOT). Without Chromium or python3-websocket the whole suite
is skipped (exit 77) with the reason.
"""
import http.client
import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

try:
    import websocket  # noqa: F401  (python3-websocket: the DevTools connection)
except ImportError:
    websocket = None

import devtools

# Queued in the simulated engine; each pull of the trigger scans the next.
BARCODES = [("code128", "OV-0042"), ("ean13", "4006381333931"), ("code39", "ST-7"), ("code128", "LOT-9"),
            ("code128", "SPARE-1"), ("code128", "SPARE-2")]


def pytest_sessionstart(session):
    if devtools.find_chromium() is None:
        pytest.exit("skipped: chromium is not installed (scripts/setup.sh installs it)", returncode=77)
    if websocket is None:
        pytest.exit("skipped: python3-websocket is not installed (scripts/setup.sh installs it)", returncode=77)


class Engine:
    """ovscan-sim with its line log (-v) in a file, at a fixed link name that a restart keeps."""

    def __init__(self, folder):
        self.link = os.path.join(folder, "engine")
        self.log = pathlib.Path(folder, "line.log")
        self.process = None

    def start(self):
        args = [os.environ.get("OVSCAN_SIM", "ovscan-sim"), "-v", "--link", self.link]
        for symbology, text in BARCODES:
            args += ["--barcode", f"{symbology}:{text}"]
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=log, text=True)
        port = self.process.stdout.readline().strip()
        assert port.startswith("/dev/"), f"ovscan-sim printed {port!r}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def _lines(self):
        return self.log.read_text(errors="replace").splitlines()

    def _count(self, direction, needle):
        return sum(1 for line in self._lines() if direction in line and needle in line)

    def _wait(self, direction, needle, more_than=0, seconds=15):
        # The simulator writes its log a burst at a time, a little after the bytes crossed.
        deadline = time.monotonic() + seconds
        while self._count(direction, needle) <= more_than:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def received(self, frame_text):
        """Whether the menu frame with this text (C39MIN6) crossed the line to the engine."""
        return self._wait("to engine", f"<CR>{frame_text}.<CR>")

    def answered(self, frame_text, status):
        """Whether the engine answered it with that status (ACK, NAK, ENQ)."""
        return self._wait("from engine", f"{frame_text}<{status}>")

    def never_received(self, station, *frame_texts):
        """None of these frames crossed to the engine: after a query of the station's own has
        reached the log, so has every frame sent before it."""
        marker = "<CR>SHWNRD?.<CR>"
        before = self._count("to engine", marker)
        connection = http.client.HTTPConnection("127.0.0.1", station.port, timeout=30)
        connection.request("GET", "/api/values?group=feedback")
        assert connection.getresponse().status == 200
        connection.close()
        assert self._wait("to engine", marker, before), "the station's own query never reached the engine"
        return not any(self._count("to engine", f"<CR>{text}.<CR>") for text in frame_texts)


class Station:
    """ovscan serve on the engine, on a free port; url carries the token."""

    def __init__(self, engine, *args):
        self.process = subprocess.Popen(
            [os.environ.get("OVSCAN", "ovscan"), "--port", engine.link, "serve", "--http-port", "0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        match = re.fullmatch(r"((https?)://[^/:]+:(\d+))/#token=([0-9a-f]{32})", self.url)
        if not match:
            self.process.wait(timeout=20)
            raise AssertionError(f"ovscan serve printed {self.url!r}; stderr: {self.process.stderr.read()}")
        self.base, self.scheme, self.port, self.token = match[1], match[2], int(match[3]), match[4]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=20)


@pytest.fixture(scope="session")
def folder():
    path = tempfile.mkdtemp(prefix="ovserve-test-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="session")
def engine(folder):
    engine = Engine(folder)
    engine.start()
    yield engine
    engine.stop()


@pytest.fixture(scope="session")
def station(engine):
    station = Station(engine)
    yield station
    station.stop()


@pytest.fixture(scope="session")
def browser():
    browser = devtools.Browser()
    yield browser
    browser.close()


@pytest.fixture
def page(browser, station):
    """The station's page opened with its token, its catalogue shown and the reading group's values read."""
    page = browser.page
    page.open("about:blank")
    page.open(station.url)
    page.wait_for("document.querySelector('#group-reading')?.dataset.values === 'read'")
    return page
