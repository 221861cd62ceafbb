"""Engine profiles from Python: the same document and table as ovscan profile, in both directions."""
import json
import os
import pathlib
import subprocess

import pytest

import ovscanner


def ovscan(*args):
    """ovscan of the same build, beside ovscan-sim."""
    program = pathlib.Path(os.environ.get("OVSCAN_SIM", "ovscan-sim")).with_name("ovscan")
    return subprocess.run([str(program), *args], capture_output=True, text=True, timeout=120)


def test_a_profile_saved_here_applies_with_ovscan_and_one_saved_by_ovscan_here(quiet_engine, tmp_path):
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        # The wave paths read as the ones playback uses, which the library
        # keeps for the life of the process (an earlier test's too); a new
        # ovscan process starts with none.
        for kind in ovscanner.SoundKind:
            scanner.set_sound_path(kind, "")
        steps = []
        saved = scanner.save_profile(progress=lambda done, total: steps.append((done, total)))
    assert steps[-1][0] == steps[-1][1] == len(steps)
    assert saved["format"] == 1
    assert saved["engine_version"] == "Simulated linear engine 1.0"
    assert saved["engine"]["C39MIN"] == 4 and saved["library"]["key_delay"] == {"mode": 3, "ms": 1}
    path = tmp_path / "python.json"
    path.write_text(json.dumps(saved, indent=2))

    applied = ovscan("--port", quiet_engine.port, "profile", "apply", str(path))
    assert applied.returncode == 0, applied.stderr
    assert applied.stdout == f"0 set, {len(saved['engine']) + len(saved['library'])} unchanged\n"

    by_ovscan = tmp_path / "ovscan.json"
    done = ovscan("--port", quiet_engine.port, "profile", "save", str(by_ovscan))
    assert done.returncode == 0, done.stderr
    document = json.loads(by_ovscan.read_text())
    # The same settings and values; only the writer differs.
    assert {k: v for k, v in document.items() if k != "saved_by"} == {k: v for k, v in saved.items()
                                                                      if k != "saved_by"}
    with ovscanner.Scanner(quiet_engine.port) as scanner:
        table = scanner.apply_profile(by_ovscan.read_text())
    assert table["ok"] and not table["stopped"]
    assert table["counts"]["unchanged"] == len(table["entries"]) == len(saved["engine"]) + len(saved["library"])
    assert table["counts"]["set"] == 0


def test_apply_writes_what_differs_and_reads_it_back(scanner):
    profile = {"format": 1, "engine": {"C39MIN": 6, "C39MAX": 80}, "library": {"prefix1": 65}}
    table = scanner.apply_profile(profile, dry_run=True)
    assert [(e["setting"], e["result"]) for e in table["entries"]] == [
        ("C39MIN", "would_set"), ("C39MAX", "unchanged"), ("prefix1", "would_set")]
    assert scanner.command("C39MIN?") == "C39MIN4"

    table = scanner.apply_profile(profile)
    assert table["ok"]
    assert table["entries"][0] == {"setting": "C39MIN", "result": "set", "wanted": 6, "before": 4, "after": 6,
                                   "status": "ACK"}
    assert table["entries"][2] == {"setting": "prefix1", "result": "set", "wanted": 65, "before": 0, "after": 65}
    assert scanner.command("C39MIN?") == "C39MIN6"
    assert scanner.affixes()[0] == "A"


def test_another_engine_version_stops_unless_forced(scanner):
    profile = {"format": 1, "engine_version": "Other engine 9", "engine": {"C39MIN": 7}}
    table = scanner.apply_profile(profile)
    assert table["stopped"] and table["entries"] == [] and not table["ok"]
    assert '"Other engine 9"' in table["warnings"][0]
    assert scanner.command("C39MIN?") == "C39MIN4"
    table = scanner.apply_profile(profile, force=True)
    assert table["ok"] and table["counts"]["set"] == 1 and len(table["warnings"]) == 1


def test_a_refusal_carries_the_status_and_the_range(engine_factory):
    engine = engine_factory("--nak")
    with ovscanner.Scanner(engine.port) as scanner:
        table = scanner.apply_profile({"format": 1, "engine": {"C39ENA": 0}})
    assert not table["ok"]
    assert table["entries"] == [{"setting": "C39ENA", "result": "refused", "wanted": 0, "status": "NAK",
                                 "range": "C39ENA takes 0 or 1 (off or on)",
                                 "message": "the engine refused C39ENA? (NAK): not a value it takes"}]


@pytest.mark.parametrize("document, error", [
    ('{"format": 2, "engine": {}}', "format: version 2 is newer than this reader's (1)"),
    ('{"format": 1, "engine": {"C39XYZ": 1}}', "engine.C39XYZ: unknown setting: no menu command of the engine"),
    ('{"format": 1, "engine": {"C39MIN": 81}}',
     "engine.C39MIN: 81 is out of range: C39MIN takes 0 to 80 (a barcode length in characters)"),
    ('{"format": 1, "engine": {"C39ENA": "on"}}',
     'engine.C39ENA: takes a whole number, 0 or 1 (off or on), not the string "on"'),
    ('{"format": 1, "library": {"receive_type": true}}', "library.receive_type: takes a whole number"),
    ('{"format": 1, "library": {"key_delay": {"mode": 1, "ms": 5}}}', "library.key_delay: mode 1 gives 100 ms"),
    ('{"format": 1, "engine": {"C39MIN": 4', "the document ends too soon"),
    ("format = 1", "not a JSON document"),
])
def test_each_bad_entry_is_named_before_anything_is_sent(scanner, document, error):
    with pytest.raises(ovscanner.ProfileError) as raised:
        scanner.apply_profile(document)
    assert any(error in e for e in raised.value.errors), raised.value.errors
