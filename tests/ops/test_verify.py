"""synchub --verify: the app's copy compared with what the ERP marks as carried over, as an operator runs it."""

from __future__ import annotations

import json
import subprocess
from pathlib import Path

import harness
from conftest import APP, ERP, write_ini
from test_check import table_state


def verify(ini: Path, *options: str) -> tuple[int, dict]:
    """Runs synchub --verify --json [options]; returns the exit code and the report."""
    r = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--verify", "--json", *options, "--config", str(ini)],
                       capture_output=True, text=True, timeout=120)
    return r.returncode, json.loads(r.stdout)


def once(ini: Path) -> None:
    r = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--once", "--config", str(ini)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr


def differences(report: dict) -> dict[str, tuple[list, list, list]]:
    return {t["table"]: (t["missing_keys"], t["differing_keys"], t["extra_keys"]) for t in report["tables"]
            if t["missing"] or t["differing"] or t["extra"]}


def markers(server, sql: str) -> list[tuple]:
    con = server.connect(ERP)
    with con, con.cursor() as cur:
        cur.execute(sql)
        return list(cur.fetchall())


def test_a_change_behind_synchubs_back_is_found_repaired_and_carried_again(server, databases, tmp_path):
    ini = write_ini(tmp_path / "MONITOR.INI", server)
    once(ini)
    con = server.connect(APP)
    with con, con.cursor() as cur:
        cur.execute("update produto set preco = 1 where codigo = 10")
        cur.execute("delete from estoque where produto = 20")
    before = table_state(server)
    code, report = verify(ini)
    assert code == 1, report
    # The sample's Betim reads carried in the ERP but never reached the app.
    assert differences(report) == {"cidade": (["3"], [], []), "produto": ([], ["10"], []),
                                   "estoque": (["2/20/D9"], [], [])}, report
    assert report["repaired"] == 0
    assert table_state(server) == before  # log_monitor included

    code, report = verify(ini, "--repair")
    assert code == 1 and report["repaired"] == 2, report
    assert markers(server, "select codigo from cidade where sincronizado = 'N'") == [(3,)]
    assert markers(server, "select codigo from produto where sincronizado = 'N'") == [(10,)]

    once(ini)
    code, report = verify(ini)
    assert code == 0, report
    assert report["ok"] and not differences(report)
    text = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--verify", "--config", str(ini)],
                          capture_output=True, text=True, timeout=120)
    assert text.returncode == 0
    assert [line.split(":")[0] for line in text.stdout.splitlines()[:-1]] == [
        f"OK   {t['table']}" for t in report["tables"]]
    assert text.stdout.splitlines()[-1] == "The app holds what synchub carried over."


def test_what_cannot_be_compared_exits_2(server, databases, tmp_path):
    code, report = verify(write_ini(tmp_path / "MONITOR.INI", server, "SENHA_I=wrong\n"))
    assert code == 2
    assert report["failures"][0].startswith("connection ERP: "), report
    code, report = verify(tmp_path / "nowhere.ini")
    assert code == 2 and "does not exist" in report["failures"][0]


def test_repair_goes_with_verify_only(tmp_path):
    r = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--check", "--repair"], capture_output=True, text=True)
    assert r.returncode == 64
    assert "--repair goes with --verify" in r.stderr
