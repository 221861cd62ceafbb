"""A small client of Chromium's DevTools protocol: a headless browser of its
own (a private profile in a temporary folder), one page, scripts evaluated
in it, and screenshots."""
import base64
import itertools
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class DevToolsError(Exception):
    pass


class Browser:
    """Headless Chromium; as root it needs --no-sandbox, which a private profile keeps to this test."""

    def __init__(self, width=900, height=1300):
        self.folder = tempfile.mkdtemp(prefix="ovserve-browser-")
        args = [find_chromium(), "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--hide-scrollbars", "--force-device-scale-factor=1",
                "--lang=en-US", f"--window-size={width},{height}", f"--user-data-dir={self.folder}",
                "--remote-debugging-port=0", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env={**os.environ, "TZ": "UTC", "LANG": "en_US.UTF-8"})
        port_file = pathlib.Path(self.folder, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not port_file.exists() or len(port_file.read_text().split()) < 2:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise DevToolsError("chromium did not open its DevTools port")
            time.sleep(0.05)
        self.port = int(port_file.read_text().split()[0])
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10))
        page = next(t for t in targets if t["type"] == "page")
        self.page = Page(page["webSocketDebuggerUrl"])

    def close(self):
        if getattr(self, "page", None):
            self.page.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Page:
    def __init__(self, url):
        # DevTools takes connections without an Origin header only.
        self.socket = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.ids = itertools.count(1)
        self.call("Page.enable")
        self.call("Runtime.enable")

    def close(self):
        self.socket.close()

    def call(self, method, **params):
        """Sends one command and returns its result; events in between are passed by."""
        ident = next(self.ids)
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") != ident:
                continue
            if "error" in message:
                raise DevToolsError(f"{method}: {message['error']}")
            return message["result"]

    def evaluate(self, expression):
        """The value of a script in the page; a promise is waited for."""
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise DevToolsError(f"{expression!r}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", url=url)
        self.wait_for("document.readyState === 'complete' && location.href === " + json.dumps(url))

    def wait_for(self, expression, seconds=30):
        """Polls a script until it is true (or a truthy value, which is returned)."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                state = self.evaluate("location.href + ' ' + document.readyState + ' ' + "
                                      "(document.body ? document.body.innerText.slice(0, 600) : '')")
                raise AssertionError(f"not true within {seconds} s: {expression}\nthe page: {state}")
            time.sleep(0.02)

    def choose_file(self, selector, path):
        """Puts a file into a file input, as choosing it in the dialog does."""
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        self.call("DOM.setFileInputFiles", files=[str(path)], nodeId=node)
        self.evaluate(f"document.querySelector({json.dumps(selector)}).dispatchEvent(new Event('change'))")

    def download_into(self, folder):
        """Downloads go into folder from now on."""
        self.call("Page.setDownloadBehavior", behavior="allow", downloadPath=str(folder))

    def screenshot(self, path, down_to=None):
        """The page from its top, down to the bottom of the element down_to where given."""
        params = {"format": "png"}
        if down_to:
            box = self.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(down_to)})"
                                ".getBoundingClientRect(); return [document.documentElement.clientWidth,"
                                " r.bottom + window.scrollY]; })()")
            params.update(captureBeyondViewport=True,
                          clip={"x": 0, "y": 0, "width": box[0], "height": int(box[1]) + 12, "scale": 1})
        data = self.call("Page.captureScreenshot", **params)["data"]
        pathlib.Path(path).write_bytes(base64.b64decode(data))
