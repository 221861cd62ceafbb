"""The station's page in a real browser: barcodes as they are read, the
settings read and changed, the refusals, and the line lost and back."""
import http.client
import http.server
import json
import os
import threading
import time

import pytest

# Generous: the page must show a barcode within a second, which the log reports.
DEADLINE_S = 15


def js(value):
    return json.dumps(value)


def row_text(page, command, cell):
    return page.evaluate(f"document.querySelector('#setting-{command} {cell}')?.textContent")


def open_group(page, group_id):
    page.evaluate(f"document.getElementById({js(group_id)}).open = true")
    page.wait_for(f"document.getElementById({js(group_id)}).dataset.values === 'read'")


def change_on_page(page, command, value):
    """Types the value into the setting's row, presses Set, and gives the result shown."""
    page.evaluate(f"""(() => {{
        const row = document.getElementById('setting-{command}');
        row.querySelector('span.result').textContent = '';
        row.querySelector('input.new').value = {js(value)};
        row.querySelector('button.set').click();
    }})()""")
    return page.wait_for(f"""(() => {{
        const cell = document.querySelector('#setting-{command} span.result');
        return cell.textContent && cell.textContent !== 'writing…' ? [cell.className, cell.textContent] : null;
    }})()""", DEADLINE_S)


def test_page_shows_the_line_engine_and_settings_by_group(page, station, engine):
    assert page.evaluate("document.getElementById('line').textContent") == "up"
    assert page.evaluate("document.getElementById('engine').textContent").startswith("Simulated")
    groups = page.evaluate("[...document.querySelectorAll('details.group > summary')].map(s => s.textContent)")
    assert groups[0] == "reading"
    assert groups[-3:] == ["delivery", "feedback", "engine"]
    assert {"Code 39", "Code 128", "EAN-13"} <= set(groups[1:-3])
    # A row: its command, what it is, what it takes, and the value the engine gave.
    assert row_text(page, "AOSMPT", "td.title") == "scan time-out"
    assert row_text(page, "AOSMPT", "td.values").startswith("0 to 300000")
    assert engine.received("AOSMPT?")
    assert row_text(page, "AOSMPT", "td.value").isdigit()
    # Only the open group was read.
    assert engine.never_received(station, "128ENA?")


def test_a_scanned_barcode_appears_with_its_symbology_and_bytes(page):
    count = page.evaluate("document.querySelectorAll('#barcodes li').length")
    started = time.monotonic()
    page.evaluate("document.getElementById('trigger').click()")
    item = page.wait_for(f"""(() => {{
        const items = document.querySelectorAll('#barcodes li');
        if (items.length <= {count}) return null;
        const top = items[0];
        return [top.dataset.text, top.querySelector('.symbology').textContent, top.querySelector('code.raw').textContent];
    }})()""", DEADLINE_S)
    print(f"barcode on the page {time.monotonic() - started:.3f} s after the trigger button (the goal: 1 s)")
    text, symbology, raw = item
    assert text in ("OV-0042", "4006381333931", "ST-7", "LOT-9")
    assert symbology.endswith(")")
    # The engine's frame as it came: the data's bytes in hex, then ETX.
    assert raw.replace(" ", "").endswith(text.encode().hex() + "03")
    # The barcode may come before the answer to the button's POST.
    assert page.wait_for("document.getElementById('trigger-result').textContent", DEADLINE_S) == "pulled"


def test_a_change_on_the_page_reaches_the_engine_and_shows_taken(page, engine):
    open_group(page, "group-symbology-Code-39")
    old = row_text(page, "C39MIN", "td.value")
    new = "6" if old != "6" else "5"
    css, text = change_on_page(page, "C39MIN", new)
    assert engine.received("C39MIN" + new) and engine.answered("C39MIN" + new, "ACK")
    assert "taken" in css.split() and text.startswith("taken (ACK)") and f"reads {new}" in text
    assert row_text(page, "C39MIN", "td.value") == new


def test_a_value_out_of_range_shows_refused_with_its_range(page, engine):
    open_group(page, "group-symbology-Code-39")
    before = row_text(page, "C39MAX", "td.value")
    css, text = change_on_page(page, "C39MAX", "99")
    assert engine.received("C39MAX99") and engine.answered("C39MAX99", "NAK")
    assert "refused" in css.split()
    assert text.startswith("refused (NAK)") and f"reads {before}" in text
    assert "C39MAX takes 0 to 80" in text
    assert row_text(page, "C39MAX", "td.value") == before


def test_a_value_no_frame_can_carry_is_refused_before_the_engine(page, station, engine):
    open_group(page, "group-symbology-Code-39")
    css, text = change_on_page(page, "C39MIN", "4 4")
    assert "refused" in css.split() and text.startswith("refused (422)")
    assert engine.never_received(station, "C39MIN4 4")


def test_the_page_without_its_token_changes_nothing(browser, station, engine):
    page = browser.page
    page.open("about:blank")
    page.open(station.base + "/")
    page.wait_for("document.querySelector('#group-reading')?.dataset.values === 'read'")
    assert page.evaluate("document.getElementById('token-note').hidden") is False
    open_group(page, "group-symbology-Code-39")
    css, text = change_on_page(page, "C39MIN", "7")
    assert "refused" in css.split() and "(403)" in text and "token" in text
    assert engine.never_received(station, "C39MIN7")


class OtherSite:
    """Another web application's server, on another port: its page tries to drive the station."""

    PAGE = """<!doctype html><meta charset="utf-8"><title>another application</title><script>
window.results = {};
const station = %(station)s, token = %(token)s;
const change = JSON.stringify({command: 'C39MIN', value: '8'});
// Subscribing with the token is allowed (the documented way); without it, refused.
const subscribed = new EventSource(station + '/events?token=' + token);
subscribed.onopen = () => { results.subscribed = true; };
subscribed.addEventListener('barcode', (e) => { results.barcode = JSON.parse(e.data).text; });
const bare = new EventSource(station + '/events');
bare.onerror = () => { results.bareRefused = bare.readyState === EventSource.CLOSED; bare.close(); };
bare.addEventListener('barcode', () => { results.leaked = true; });
(async () => {
  try {
    const r = await fetch(station + '/api/set', {method: 'POST', body: change,
                          headers: {'Content-Type': 'application/json', 'X-Ovscan-Token': token}});
    results.withHeader = 'answered ' + r.status;
  } catch (e) { results.withHeader = 'blocked'; }
  try {
    await fetch(station + '/api/set?token=' + token, {method: 'POST', mode: 'no-cors', body: change,
                headers: {'Content-Type': 'text/plain'}});
    results.simple = 'sent';
  } catch (e) { results.simple = 'blocked'; }
  results.done = true;
})();
</script>"""

    def __init__(self, station):
        body = (self.PAGE % {"station": js(station.base), "token": js(station.token)}).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/other.html"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def request(station, method, path, headers=None, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", station.port, timeout=30)
    try:
        connection.putrequest(method, path, skip_host=True)
        headers = {"Host": f"127.0.0.1:{station.port}", **(headers or {})}
        if body is not None:
            headers.setdefault("Content-Length", str(len(body)))
        for name, value in headers.items():
            connection.putheader(name, value)
        connection.endheaders(body.encode() if isinstance(body, str) else body)
        response = connection.getresponse()
        return response.status, response.read().decode(errors="replace")
    finally:
        connection.close()


def test_a_page_of_another_origin_changes_nothing_and_subscribes_only_with_the_token(browser, station, engine):
    other = OtherSite(station)
    try:
        page = browser.page
        page.open("about:blank")
        page.open(other.url)
        page.wait_for("window.results.done && window.results.subscribed && window.results.bareRefused !== undefined")
        results = page.evaluate("window.results")
        assert results["withHeader"] == "blocked"  # its preflight is refused
        assert results["bareRefused"] is True
        # A barcode reaches the other application's subscription.
        status, _ = request(station, "POST", "/api/trigger", {"X-Ovscan-Token": station.token}, "{}")
        assert status == 200
        assert page.wait_for("window.results.barcode", DEADLINE_S)
        assert "leaked" not in page.evaluate("window.results")
    finally:
        other.close()
    assert engine.never_received(station, "C39MIN8")


# (what, method, path, extra headers, body, the status of the refusal)
REFUSED = [
    ("a foreign Host (DNS rebinding)", "POST", "/api/set", {"Host": "rebound.example:{port}", "X-Ovscan-Token": "{token}"},
     '{"command": "C39MIN", "value": "9"}', 421),
    ("a read under a foreign Host", "GET", "/api/state", {"Host": "rebound.example:{port}"}, None, 421),
    ("another origin with the token", "POST", "/api/set", {"Origin": "http://127.0.0.1:1", "X-Ovscan-Token": "{token}"},
     '{"command": "C39MIN", "value": "9"}', 403),
    ("a cross-site fetch", "POST", "/api/set", {"Sec-Fetch-Site": "cross-site", "X-Ovscan-Token": "{token}"},
     '{"command": "C39MIN", "value": "9"}', 403),
    ("no token", "POST", "/api/set", {}, '{"command": "C39MIN", "value": "9"}', 403),
    ("a wrong token", "POST", "/api/set", {"X-Ovscan-Token": "0" * 32}, '{"command": "C39MIN", "value": "9"}', 403),
    ("the token in the query of a change", "POST", "/api/set?token={token}", {}, '{"command": "C39MIN", "value": "9"}', 403),
    ("a change by GET", "GET", "/api/set?command=C39MIN&value=9", {"X-Ovscan-Token": "{token}"}, None, 405),
    ("a trigger by GET", "GET", "/api/trigger", {"X-Ovscan-Token": "{token}"}, None, 405),
    ("a body too large", "POST", "/api/set", {"X-Ovscan-Token": "{token}"},
     '{"command": "C39MIN", "value": "9", "pad": "' + "x" * 100000 + '"}', 413),
    ("malformed JSON", "POST", "/api/set", {"X-Ovscan-Token": "{token}"}, '{"command": "C39MIN", "value": 9', 400),
    ("a number for the value", "POST", "/api/set", {"X-Ovscan-Token": "{token}"}, '{"command": "C39MIN", "value": 9}', 400),
    ("an unknown setting", "POST", "/api/set", {"X-Ovscan-Token": "{token}"}, '{"command": "QQQQQ9", "value": "9"}', 404),
    ("a command that acts once", "POST", "/api/set", {"X-Ovscan-Token": "{token}"}, '{"command": "MNUSAV", "value": "9"}', 422),
    ("a value with a space", "POST", "/api/set", {"X-Ovscan-Token": "{token}"}, '{"command": "C39MIN", "value": "9 9"}', 422),
]


@pytest.mark.parametrize("what,method,path,headers,body,status", REFUSED, ids=[case[0] for case in REFUSED])
def test_a_refused_request_says_why_and_changes_nothing(station, engine, what, method, path, headers, body, status):
    fill = {"port": station.port, "token": station.token}
    headers = {name: value.format(**fill) for name, value in headers.items()}
    got, text = request(station, method, path.format(**fill), headers, body)
    assert got == status, text
    if status != 413:  # cut short by the HTTP library before any handler
        assert json.loads(text)["refused"]
    assert engine.never_received(station, "C39MIN9", "QQQQQ99", "MNUSAV9", "C39MIN9 9")


def test_the_same_request_with_the_token_and_own_host_is_taken(station, engine):
    status, text = request(station, "POST", "/api/set", {"X-Ovscan-Token": station.token},
                           '{"command": "C39MIN", "value": "3"}')
    assert status == 200, text
    assert json.loads(text)["result"] == "set" and engine.received("C39MIN3")


def test_the_engines_profile_downloads_with_every_setting(page, tmp_path):
    page.download_into(tmp_path)
    page.evaluate("document.getElementById('profile-download').click()")
    note = page.wait_for("(() => { const t = document.getElementById('profile-note').textContent;"
                         " return t.startsWith('saved') || t.startsWith('refused') ? t : null; })()", 120)
    assert note.startswith("saved: engine-profile.json")
    saved = tmp_path / "engine-profile.json"
    profile = None
    deadline = time.monotonic() + DEADLINE_S
    while profile is None:
        # The browser makes the file before it has written it all.
        try:
            profile = json.loads(saved.read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            assert time.monotonic() < deadline, "the profile was not downloaded"
            time.sleep(0.05)
    assert profile["format"] == 1 and profile["engine_version"].startswith("Simulated")
    assert profile["saved_by"].startswith("ovscan serve")
    assert profile["engine"]["C39MAX"] == 80
    assert len(profile["engine"]) > 100 and "receive_type" in profile["library"]


def apply_on_page(page, path, dry_run=False):
    page.evaluate(f"document.getElementById('profile-dry-run').checked = {js(dry_run)}")
    page.choose_file("#profile-file", path)
    page.evaluate("document.getElementById('apply-table').textContent = '';"
                  "document.getElementById('profile-apply').click()")
    return page.wait_for("(() => { const t = document.getElementById('profile-note').textContent;"
                         " return t.startsWith('applying') ? null : t; })()", 120)


def test_an_uploaded_profile_applies_and_shows_its_table(page, engine, tmp_path):
    path = tmp_path / "line-3.json"
    path.write_text(json.dumps({"format": 1, "engine": {"C39ENA": 1, "C39MIN": 2, "DLYCCT": 250}}))
    note = apply_on_page(page, path)
    assert note == "line-3.json:"
    rows = page.evaluate("[...document.querySelectorAll('#apply-table tr.entry')].map("
                         "r => [r.dataset.setting, r.dataset.result, [...r.cells].map(c => c.textContent)])")
    results = {name: result for name, result, _ in rows}
    assert results == {"C39ENA": "unchanged", "C39MIN": "set", "DLYCCT": "set"}
    cells = {name: cells for name, _, cells in rows}
    assert cells["C39MIN"][3:5] == ["2", "2"]  # wanted, now
    assert page.evaluate("document.getElementById('apply-summary').textContent") == "2 taken, 1 unchanged"
    assert engine.received("C39MIN2") and engine.answered("C39MIN2", "ACK") and engine.received("DLYCCT250")
    assert not engine._count("to engine", "<CR>C39ENA1.<CR>")


# (what, the file's text, a problem the page lists)
BAD_PROFILES = [
    ("a document cut short", '{"engine": {"C39MIN": 1', "ends too soon"),
    ("not JSON", 'C39MIN=1', "parse error"),
    ("a value out of range", '{"format": 1, "engine": {"C39MIN": 999}}', "engine.C39MIN"),
    ("an unknown setting", '{"format": 1, "engine": {"QQQQQQ": 1, "C39MIN": 11}}', "engine.QQQQQQ"),
    ("a newer format", '{"format": 99, "engine": {"C39MIN": 12}}', "format"),
]


@pytest.mark.parametrize("what,text,problem", BAD_PROFILES, ids=[case[0] for case in BAD_PROFILES])
def test_a_profile_that_cannot_be_applied_is_refused_and_sends_nothing(page, station, engine, tmp_path,
                                                                     what, text, problem):
    path = tmp_path / "bad.json"
    path.write_text(text)
    note = apply_on_page(page, path)
    assert note.startswith("refused (422)")
    problems = page.evaluate("[...document.querySelectorAll('#apply-table .problem')].map(p => p.textContent)")
    assert any(problem in p for p in problems), problems
    assert engine.never_received(station, "C39MIN999", "QQQQQQ1", "C39MIN11", "C39MIN12", "C39MIN1")


def test_screenshot_of_the_page(browser, station):
    page = browser.page
    page.open("about:blank")
    page.open(station.url)
    page.wait_for("document.querySelector('#group-reading')?.dataset.values === 'read'")
    page.evaluate("document.getElementById('group-reading').open = false")
    open_group(page, "group-symbology-Code-39")
    # Two barcodes, a change taken and one refused: what a technician sees.
    for _ in range(2):
        count = page.evaluate("document.querySelectorAll('#barcodes li').length")
        page.evaluate("document.getElementById('trigger').click()")
        page.wait_for(f"document.querySelectorAll('#barcodes li').length > {count}", DEADLINE_S)
    change_on_page(page, "C39MIN", "4")
    change_on_page(page, "C39MAX", "99")
    # What differs from run to run: the time of each barcode, the temporary port.
    page.evaluate("""(() => {
        document.querySelectorAll('#barcodes time').forEach((t, i) => { t.textContent = '10:2' + (9 - i) + ':00 AM'; });
        document.getElementById('port').textContent = '/dev/ttyUSB0';
        document.querySelector('#barcodes details').open = true;
    })()""")
    target = os.environ.get("OVSERVE_SCREENSHOT")
    if target:
        page.screenshot(target, down_to="#group-symbology-Code-39")
        assert os.path.getsize(target) > 10000


def test_the_page_fits_a_phones_screen(page):
    page.call("Emulation.setDeviceMetricsOverride", width=360, height=740, deviceScaleFactor=1, mobile=True)
    try:
        open_group(page, "group-symbology-Code-39")
        page.evaluate("document.getElementById('profile-note').textContent = ''")
        # Nothing wider than the screen: no sideways scrolling.
        widths = page.evaluate("[document.documentElement.scrollWidth, window.innerWidth]")
        assert widths[0] <= widths[1], widths
    finally:
        page.call("Emulation.clearDeviceMetricsOverride")


def test_the_line_lost_and_back_shows_on_the_page(page, station, engine):
    engine.stop()
    page.wait_for("document.getElementById('line').textContent.startsWith('lost')", DEADLINE_S * 2)
    # While it is lost the station answers at once: its state, and a change that finds no engine.
    status, text = request(station, "GET", "/api/state")
    assert status == 200 and json.loads(text)["line"] == "lost"
    status, text = request(station, "POST", "/api/set", {"X-Ovscan-Token": station.token},
                           '{"command": "C39MIN", "value": "3"}')
    assert status == 200 and json.loads(text)["result"] == "no_answer", text
    status, _ = request(station, "POST", "/api/trigger", {"X-Ovscan-Token": station.token}, "{}")
    assert status == 503
    engine.start()
    page.wait_for("document.getElementById('line').textContent === 'back'", DEADLINE_S * 2)
    status, text = request(station, "GET", "/api/state")
    assert status == 200 and json.loads(text)["line"] == "up"
