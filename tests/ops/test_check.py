"""synchub --check: every problem on its own line, named; nothing written to either database."""

from __future__ import annotations

import subprocess

import harness
import pytest
from conftest import APP, ERP, check, finding, write_ini


def lines(report: dict, status: str) -> list[str]:
    return [f"{f['subject']}: {f['message']}" for f in report["findings"] if f["status"] == status]


def table_state(server) -> tuple:
    con = server.connect()
    with con, con.cursor() as cur:
        state = []
        for db in (ERP, APP):
            cur.execute(f"select table_name from information_schema.tables where table_schema = '{db}'")
            for (table,) in sorted(cur.fetchall()):
                cur.execute(f"checksum table {db}.{table}")
                state.append(cur.fetchone())
        return tuple(state)


LOOKUP_INDEXES = [(ERP, "cliente", "id_internet"), (ERP, "pedido", "id_integracao"), (APP, "cliente", "id_interno")]


def test_a_sound_configuration_passes_and_nothing_is_written(server, databases, tmp_path):
    con = server.connect()
    with con, con.cursor() as cur:
        for db, table, columns in LOOKUP_INDEXES:
            cur.execute(f"create index lookup on {db}.{table} ({columns})")
    before = table_state(server)
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server))
    assert code == 0, report
    assert not lines(report, "FAIL") and not lines(report, "WARN"), report
    subjects = {f["subject"] for f in report["findings"]}
    assert {"settings", "connection ERP", "connection app", "company", "schema ERP", "schema app"} <= subjects
    assert "server " in finding(report, "connection app")[0]["message"]
    assert table_state(server) == before  # log_monitor included


CASES = [
    # name, MONITOR.INI lines put first, SQL on the ERP, SQL on the app, status, text expected in one line
    ("port not a number", "PORTA_I=abc\n", "", "", "FAIL", "settings: PORTA_I=abc is not a port number"),
    ("negative port", "PORTA_I=-1\n", "", "", "FAIL", "settings: PORTA_I=-1 is not a port number"),
    ("wrong password", "SENHA=wrong\n", "", "", "FAIL", "connection app: "),
    ("bad integer", "HISTORICO=1.5\n", "", "", "FAIL", "settings: HISTORICO=1.5 is not a whole number"),
    ("bad TLS mode", "SSL_MODE=ON\n", "", "", "FAIL", "settings: SSL_MODE=ON is not one of"),
    ("unreadable CA", "SSL_CA_I=/nonexistent/ca.pem\n", "", "", "FAIL", "SSL_CA_I=/nonexistent/ca.pem"),
    ("flooding interval", "TEMPOQUARVEX=1\n", "", "", "WARN", "settings: TEMPOQUARVEX=1 ms"),
    ("typo in a key", "TEMPOQUARVX=60000\n", "", "", "WARN", "unknown key TEMPOQUARVX"),
    ("unknown company", "EMPRESA=99\n", "", "", "FAIL", "company: EMPRESA=99 has no row in parametros"),
    ("missing ERP column", "", "alter table pedido drop column id_integracao", "", "FAIL",
     "schema ERP: column pedido.id_integracao is missing"),
    ("missing ERP table", "", "drop table chat", "", "FAIL", "schema ERP: table chat is missing"),
    ("missing app column", "", "", "alter table cliente drop column id_interno", "FAIL",
     "schema app: column cliente.id_interno is missing"),
    ("incompatible type", "", "", "alter table financeiro modify vencimento varchar(20)", "FAIL",
     "schema app: column financeiro.vencimento is varchar"),
    ("customers looked up without an index", "", "", "", "WARN",
     "schema app: app cliente has no index on (id_interno): each chunk is looked up with a scan"),
    ("lane polls without an index", "TEMPOPEDIDOS=2000\n", "", "", "WARN",
     "schema app: app pedido has no index on (sincronizado): every tick of the order lane"),
    ("narrow app column", "", "alter table cliente modify razao varchar(100)",
     "alter table cliente modify fantasia varchar(60)", "WARN",
     "app cliente.fantasia holds 60 characters, its source ERP cliente.razao up to 100"),
]


@pytest.mark.parametrize("name,extra,erp_sql,app_sql,status,expected", CASES, ids=[c[0] for c in CASES])
def test_each_problem_is_named(server, databases, tmp_path, name, extra, erp_sql, app_sql, status, expected):
    con = server.connect()
    with con, con.cursor() as cur:
        for db, sql in ((ERP, erp_sql), (APP, app_sql)):
            if sql:
                cur.execute(f"use {db}")
                cur.execute(sql)
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server, extra))
    found = [line for line in lines(report, status) if expected in line]
    assert found, report
    assert code == (1 if lines(report, "FAIL") else 0)
    if status == "WARN":
        assert code == 0, report


def test_every_problem_is_reported_at_once_and_text_matches_json(server, databases, tmp_path):
    ini = write_ini(tmp_path / "MONITOR.INI", server, "PORTA_I=abc\nSENHA=wrong\nTEMPOQUARVEX=5\n", mode=0o644)
    code, report = check(ini)
    assert code == 1
    assert any("PORTA_I=abc" in line for line in lines(report, "FAIL"))
    assert any(line.startswith("connection app: ") for line in lines(report, "FAIL"))
    assert any("TEMPOQUARVEX=5" in line for line in lines(report, "WARN"))
    assert any("every user of this machine can read it" in line for line in lines(report, "WARN"))
    # The password is never shown.
    assert "wrong" not in str(report).replace("Access denied", "")
    text = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--check", "--config", str(ini)],
                          capture_output=True, text=True, timeout=120)
    assert text.returncode == 1
    assert text.stdout.splitlines() == [f"{f['status']:<5}{f['subject']}: {f['message']}"
                                        for f in report["findings"]]


def test_a_missing_file_fails(tmp_path):
    code, report = check(tmp_path / "nowhere.ini")
    assert code == 1
    assert any("does not exist" in line for line in lines(report, "FAIL"))


def test_pending_rows_that_cannot_be_copied_are_named_by_key(server, databases, tmp_path):
    con = server.connect()
    with con, con.cursor() as cur:
        cur.execute(f"alter table {ERP}.cliente modify razao varchar(100)")
        cur.execute(f"alter table {APP}.cliente modify fantasia varchar(60)")
        cur.execute(f"update {ERP}.cliente set sincronizado = 1")
        for key, razao, fantasia in ((901, "R" * 90, ""), (902, "S" * 90, None), (903, "T" * 90, "Short"),
                                     (904, "U" * 50, "")):
            cur.execute(f"insert into {ERP}.cliente (codigo, razao, fantasia, opcao, sincronizado) "
                        "values (%s, %s, %s, 'CLIENTE', 0)", (key, razao, fantasia))
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server))
    assert code == 0
    pending = [f["message"] for f in finding(report, "pending cliente") if "app cliente.fantasia" in f["message"]]
    # 903 has a trade name of its own and 904 a short company name: only 901 and 902 cannot go.
    assert pending and pending[0].startswith("rows 901, 902: razao longer than app cliente.fantasia (60"), report


def test_start_up_reports_doubtful_settings_in_the_event_log(server, databases, tmp_path):
    ini = write_ini(tmp_path / "MONITOR.INI", server, "TEMPOQUARVEX=10\nLOTE=zero\n")
    run = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--once", "--config", str(ini)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "Settings: WARN TEMPOQUARVEX=10 ms" in run.stderr
    assert "Settings: WARN LOTE=zero is not a whole number" in run.stderr


def test_erp_text_columns_narrower_than_unicode_are_named_once_each(server, databases, tmp_path):
    con = server.connect()
    with con, con.cursor() as cur:
        cur.execute(f"alter table {ERP}.cliente modify razao varchar(100) character set latin1")
        cur.execute(f"alter table {ERP}.bairro modify nome varchar(60) character set utf8mb3")
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server))
    assert code == 0, report
    narrow = [m for m in lines(report, "WARN") if "arrives with \"?\"" in m]
    assert narrow == [
        'schema ERP: ERP cliente.razao is latin1: app text with characters it lacks (an emoji) arrives with "?" '
        "in their place (utf8mb4 holds them all)",
        'schema ERP: ERP bairro.nome is utf8mb3: app text with characters it lacks (an emoji) arrives with "?" '
        "in their place (utf8mb4 holds them all)",
    ], report


def test_pending_app_rows_the_erp_cannot_store_are_named_by_key(server, databases, tmp_path):
    con = server.connect()
    with con, con.cursor() as cur:
        cur.execute(f"alter table {APP}.cliente modify razao varchar(200)")
        cur.execute(f"alter table {ERP}.cliente modify razao varchar(50)")
        cur.execute(f"alter table {APP}.pedido modify empresa int null")
        cur.execute(f"alter table {ERP}.pedido modify empresa int not null")
        cur.execute(f"update {APP}.cliente set sincronizado = 1")
        cur.execute(f"update {APP}.pedido set sincronizado = 'S'")
        for key, razao, pending in ((7001, "R" * 80, 0), (7002, "S" * 60, 0), (7003, "T" * 80, 1),
                                    (7004, "U" * 40, 0)):
            cur.execute(f"insert into {APP}.cliente (codigo, razao, sincronizado) values (%s, %s, %s)",
                        (key, razao, pending))
        cur.execute(f"insert into {APP}.pedido (codigo, cliente, empresa, sincronizado) values "
                    "(8001, 7001, null, 'N'), (8002, 7001, 1, 'N'), (8003, 7001, null, 'S')")
    code, report = check(write_ini(tmp_path / "MONITOR.INI", server))
    assert code == 0, report
    # 7003 is carried over already and 7004 fits: only 7001 and 7002 cannot go.
    assert ("pending app cliente: rows 7001, 7002: razao longer than ERP cliente.razao (50 characters); "
            "they cannot be copied as they stand") in lines(report, "WARN"), report
    assert ("pending app pedido: rows 8001: empresa is NULL, which ERP pedido.empresa refuses; "
            "they cannot be copied as they stand") in lines(report, "WARN"), report
