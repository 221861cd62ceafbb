"""Where ovscan serve listens and by which names: HTTPS with a certificate,
the names given with --server-name, and a certificate it cannot use."""
import http.client
import json
import os
import ssl
import subprocess

import pytest

from conftest import Engine, Station


@pytest.fixture
def own_engine(tmp_path):
    engine = Engine(str(tmp_path))
    engine.start()
    yield engine
    engine.stop()


@pytest.fixture
def certificate(tmp_path):
    """A self-signed certificate for 127.0.0.1, and its key."""
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    return cert, key


def ask(connection, method, path, headers=None, body=None):
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    return response.status, response.read().decode(errors="replace")


def test_https_with_a_certificate_serves_and_takes_changes(own_engine, certificate):
    cert, key = certificate
    station = Station(own_engine, "--tls-cert", str(cert), "--tls-key", str(key))
    try:
        assert station.scheme == "https"
        context = ssl.create_default_context(cafile=str(cert))
        secure = http.client.HTTPSConnection("127.0.0.1", station.port, context=context, timeout=30)
        status, text = ask(secure, "GET", "/api/state")
        assert status == 200 and json.loads(text)["line"] == "up"
        status, text = ask(secure, "POST", "/api/set", {"X-Ovscan-Token": station.token, "Origin": station.base},
                           '{"command": "C39MIN", "value": "5"}')
        assert status == 200 and json.loads(text)["result"] == "set", text
        # The http origin of the same host is another origin.
        status, _ = ask(secure, "POST", "/api/set",
                        {"X-Ovscan-Token": station.token, "Origin": f"http://127.0.0.1:{station.port}"},
                        '{"command": "C39MIN", "value": "6"}')
        assert status == 403
        secure.close()
        # Plain HTTP gets no page.
        plain = http.client.HTTPConnection("127.0.0.1", station.port, timeout=30)
        with pytest.raises((http.client.HTTPException, ConnectionError)):
            ask(plain, "GET", "/api/state")
        plain.close()
    finally:
        station.stop()
    assert own_engine.received("C39MIN5") and not own_engine._count("to engine", "<CR>C39MIN6.<CR>")


def test_a_certificate_it_cannot_use_is_named(own_engine, certificate, tmp_path):
    cert, _ = certificate
    wrong_key = tmp_path / "other-key.pem"
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-out", str(wrong_key)], check=True, capture_output=True)
    result = subprocess.run([os.environ.get("OVSCAN", "ovscan"), "--port", own_engine.link, "serve", "--http-port", "0",
                             "--tls-cert", str(cert), "--tls-key", str(wrong_key)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 5
    assert result.stdout == ""
    assert f"cannot use the certificate {cert}" in result.stderr


@pytest.mark.parametrize("host,status", [("station.test", 200), ("127.0.0.1", 200), ("localhost", 200),
                                         ("other.test", 421), ("station.test.other.test", 421)])
def test_server_names_are_the_hosts_it_answers_to(own_engine, host, status):
    station = Station(own_engine, "--server-name", "station.test")
    try:
        connection = http.client.HTTPConnection("127.0.0.1", station.port, timeout=30)
        got, _ = ask(connection, "GET", "/api/state", {"Host": f"{host}:{station.port}"})
        connection.close()
        assert got == status
    finally:
        station.stop()


def test_every_address_without_tls_needs_a_reason_and_prints_it(own_engine):
    station = Station(own_engine, "--listen-address", "0.0.0.0", "--server-name", "station.test",
                      "--insecure-reason", "an isolated test network")
    try:
        assert station.base.startswith("http://station.test:")
        for host, status in (("station.test", 200), ("127.0.0.1", 200), ("0.0.0.0", 200), ("other.test", 421)):
            connection = http.client.HTTPConnection("127.0.0.1", station.port, timeout=30)
            got, _ = ask(connection, "GET", "/api/state", {"Host": f"{host}:{station.port}"})
            connection.close()
            assert got == status, host
    finally:
        station.stop()
    assert "without TLS: an isolated test network" in station.process.stderr.read()
