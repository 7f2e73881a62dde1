"""TLS to each database, mode by mode: what connects, what is refused and why."""

from __future__ import annotations

import os
import socket
import subprocess

import harness
import pytest
from conftest import APP, ERP, ROOT, check, finding, tls_dir, write_ini
from harness import company


@pytest.fixture(scope="module")
def plain_server(tmp_path_factory):
    """A second throwaway server that offers no TLS at all."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    env = dict(os.environ, SYNCHUB_TEST_PORT=str(port), SYNCHUB_TEST_TLS="off",
               SYNCHUB_TEST_DIR=str(tmp_path_factory.mktemp("plain") / "server"))
    script = str(ROOT / "scripts" / "test-server.sh")
    subprocess.run(["bash", script, "start"], env=env, check=True, capture_output=True)
    try:
        plain = company.Server(port=port)
        con = plain.connect()
        with con, con.cursor() as cur:
            cur.execute(f"create database {APP}")
        yield plain
    finally:
        subprocess.run(["bash", script, "stop"], env=env, check=False, capture_output=True)


def app_tls(mode: str, host: str = "127.0.0.1", ca: str | None = None, user: str = "synchub_tls",
            cert: bool = False) -> str:
    d = tls_dir()
    lines = [f"SSL_MODE={mode}", f"HOST={host}", f"USUARIO={user}"]
    if ca:
        lines.append(f"SSL_CA={d / ca}")
    if cert:
        lines += [f"SSL_CERT={d / 'client-cert.pem'}", f"SSL_KEY={d / 'client-key.pem'}"]
    return "\n".join(lines) + "\n"


# name, app settings, connects, text in the connection line
CASES = [
    ("disabled, user requires TLS", app_tls("DISABLED"), False, "Access denied"),
    ("preferred", app_tls("PREFERRED"), True, "TLS TLSv1"),
    ("required", app_tls("REQUIRED"), True, "TLS TLSv1"),
    ("verify CA", app_tls("VERIFY_CA", ca="ca.pem"), True, "(VERIFY_CA)"),
    ("verify CA, certificate of another CA", app_tls("VERIFY_CA", ca="other-ca.pem"), False, "certificate"),
    ("verify CA, test CA not in the system's store", app_tls("VERIFY_CA"), False, "certificate"),
    ("verify CA, address the certificate does not name", app_tls("VERIFY_CA", host="::1", ca="ca.pem"), True,
     "(VERIFY_CA)"),
    ("verify identity", app_tls("VERIFY_IDENTITY", ca="ca.pem"), True, "(VERIFY_IDENTITY)"),
    ("verify identity, address the certificate does not name",
     app_tls("VERIFY_IDENTITY", host="::1", ca="ca.pem"), False, "SSL"),
    ("client certificate", app_tls("VERIFY_IDENTITY", ca="ca.pem", user="synchub_x509", cert=True), True,
     "(VERIFY_IDENTITY)"),
    ("client certificate missing", app_tls("VERIFY_IDENTITY", ca="ca.pem", user="synchub_x509"), False,
     "Access denied"),
]


@pytest.mark.parametrize("name,extra,connects,text", CASES, ids=[c[0] for c in CASES])
def test_app_connection_by_mode(server, databases, tmp_path, name, extra, connects, text):
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server, extra))
    (line,) = finding(report, "connection app")
    assert line["status"] == ("OK" if connects else "FAIL"), line
    assert text in line["message"], line
    assert finding(report, "connection ERP")[0]["status"] == "OK"


def test_erp_keys_take_the_suffix(server, databases, tmp_path):
    extra = f"SSL_MODE_I=VERIFY_IDENTITY\nSSL_CA_I={tls_dir() / 'ca.pem'}\nHOST_I=::1\n"
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server, extra))
    assert code == 1
    assert finding(report, "connection ERP")[0]["status"] == "FAIL"
    assert finding(report, "connection app")[0]["status"] == "OK"


@pytest.mark.parametrize("mode,connects", [("DISABLED", True), ("PREFERRED", True), ("REQUIRED", False),
                                           ("VERIFY_CA", False)])
def test_a_server_without_tls(plain_server, tmp_path, mode, connects):
    ini = write_ini(tmp_path / "MONITOR.INI", plain_server, f"SSL_MODE={mode}\nSSL_CA={tls_dir() / 'ca.pem'}\n")
    code, report = check(ini)
    (line,) = finding(report, "connection app")
    if connects:
        assert line["status"] == "OK" and "no TLS" in line["message"], line
    else:
        assert line["status"] == "FAIL", line
        if mode == "REQUIRED":
            assert "TLS is required (SSL_MODE=REQUIRED) but the server at 127.0.0.1" in line["message"], line


def test_a_refused_connection_stops_the_start_with_its_reason_in_both_logs(server, databases, tmp_path):
    ini = write_ini(tmp_path / "MONITOR.INI", server, app_tls("VERIFY_CA", ca="other-ca.pem"))
    run = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--once", "--config", str(ini)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1
    con = server.connect(ERP)
    with con, con.cursor() as cur:
        cur.execute("select descricao from log_monitor order by codigo")
        log = [r[0] for r in cur.fetchall()]
    assert log[0] == "Conectado interno" and "certificate" in log[1], log
    assert f"Service failed on start: {log[1]}" in run.stderr
