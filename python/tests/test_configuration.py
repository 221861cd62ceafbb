"""Reader configuration and symbology setup with Python types, read back from the simulated engine."""
import ovscanner


def test_engine_settings_round_trip(scanner):
    assert "engine" in scanner.version.lower()
    scanner.scan_timeout_ms = 4500
    assert scanner.scan_timeout_ms == 4500
    scanner.multi_scan = True
    assert scanner.multi_scan is True
    scanner.multi_scan = False
    assert scanner.multi_scan is False
    for symbology in ("CODE39", ovscanner.Symbology.CODE39, 12):
        scanner.set_enabled(symbology, False)
        assert scanner.is_enabled("code39") is False
        scanner.set_enabled(symbology, True)
        assert scanner.is_enabled(ovscanner.Symbology.CODE39) is True
    assert scanner.command("C39ENA?") == "C39ENA1"


def test_delivery_settings_round_trip(scanner, tmp_path):
    scanner.receive_type = ovscanner.ReceiveType.CLIPBOARD
    assert scanner.receive_type is ovscanner.ReceiveType.CLIPBOARD
    scanner.set_affixes(prefix1=">", prefix2=None, suffix1="\r", suffix2=0x41)
    assert scanner.affixes() == (">", None, "\r", "A")
    scanner.set_key_delay(4, 2500)
    assert scanner.key_delay() == (4, 2500)
    scanner.set_feedback(ovscanner.SoundKind.GOODREAD, ovscanner.Feedback.LED_WAVE)
    assert scanner.feedback(ovscanner.SoundKind.GOODREAD) == ovscanner.Feedback.LED_WAVE
    wave = tmp_path / "good.wav"
    scanner.set_sound_path(ovscanner.SoundKind.GOODREAD, wave)
    assert scanner.sound_path(ovscanner.SoundKind.GOODREAD) == str(wave)


def test_setup_reads_every_group_and_writes_only_what_is_given(scanner):
    for group, fields in ovscanner.SETUP_FIELDS.items():
        assert tuple(scanner.setup(group)) == fields, group
    before = scanner.setup("Code39")
    scanner.set_setup("Code39", C39ASC=1)
    assert scanner.setup("Code39") == {**before, "C39ASC": 1}
    scanner.set_setup("Code128", {"128MIN": 2, "128MAX": 60})
    assert scanner.setup("Code128")["128MIN"] == 2 and scanner.setup("Code128")["128MAX"] == 60
    scanner.set_setup("ISBT128", ISBUL1="=<", ISBUR2="AB")
    isbt = scanner.setup("ISBT128")
    assert (isbt["ISBUL1"], isbt["ISBUR2"]) == ("=<", "AB")
