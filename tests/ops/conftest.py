"""Shared set-up of the operator-facing tests: synchub's --check and TLS, run as an operator would."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fault"))

import harness  # noqa: E402
from harness import company  # noqa: E402

ERP = "synchub_ops_erp"
APP = "synchub_ops_app"


def load_sample(server: company.Server, database: str, sql: Path) -> None:
    con = server.connect()
    with con, con.cursor() as cur:
        cur.execute(f"drop database if exists {database}")
        cur.execute(f"create database {database} character set utf8mb4")
    subprocess.run(
        ["mariadb", "--no-defaults", f"-h{server.host}", f"-P{server.port}", f"-u{server.user}",
         f"-p{server.password}", database],
        stdin=sql.open("rb"), check=True)


@pytest.fixture(scope="module")
def server() -> company.Server:
    return company.Server.from_env()


@pytest.fixture
def databases(server):
    """The sample ERP and app databases, fresh for each test."""
    load_sample(server, ERP, ROOT / "sample" / "erp.sql")
    load_sample(server, APP, ROOT / "sample" / "app.sql")
    yield ERP, APP
    company.drop(server, ERP, APP)


def write_ini(path: Path, server: company.Server, extra: str = "", mode: int = 0o600) -> Path:
    """MONITOR.INI for the sample databases; `extra` lines come first, so they win."""
    text = company.monitor_ini(ERP, APP, server=server).replace("[SYNCHUB]\n", "[SYNCHUB]\n" + extra, 1)
    path.write_text(text)
    path.chmod(mode)
    return path


def check(ini: Path) -> tuple[int, dict]:
    """Runs synchub --check --json; returns the exit code and the report."""
    r = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--check", "--json", "--config", str(ini)],
                       capture_output=True, text=True, timeout=120)
    return r.returncode, json.loads(r.stdout)


def finding(report: dict, subject: str) -> list[dict]:
    return [f for f in report["findings"] if f["subject"] == subject]


def tls_dir() -> Path:
    path = Path(os.environ.get("SYNCHUB_TEST_TLS_DIR", "/tmp/synchub-mariadb/tls"))
    if not (path / "ca.pem").exists():
        raise RuntimeError(f"no test certificates in {path}: start the server with scripts/test-server.sh")
    return path
