"""The running service's metrics, scraped by a real Prometheus server, and synchub --status beside it."""

from __future__ import annotations

import json
import shutil
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

import harness
import pytest
from conftest import APP, ERP, write_ini

DEADLINE = 90  # seconds for Prometheus to start and scrape a few cycles


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url: str) -> tuple[int, str]:
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def wait_until(what: str, condition, process: subprocess.Popen | None = None):
    """Polls `condition` until it gives a true value, which it returns."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if process is not None and process.poll() is not None:
            pytest.fail(f"{what}: the process ended with {process.returncode}")
        try:
            value = condition()
        except (OSError, urllib.error.URLError):
            value = None
        if value:
            return value
        time.sleep(0.5)
    pytest.fail(f"{what}: not within {DEADLINE} s")


class Prometheus:
    """A Prometheus server on 127.0.0.1 scraping one target every second, with its storage in `folder`."""

    def __init__(self, folder: Path, target: str):
        self.port = free_port()
        config = folder / "prometheus.yml"
        config.write_text(
            "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
            "scrape_configs:\n  - job_name: synchub\n    scrape_interval: 1s\n    scrape_timeout: 1s\n"
            f"    static_configs:\n      - targets: ['{target}']\n")
        self.log = (folder / "prometheus.log").open("w")
        self.process = subprocess.Popen(
            [shutil.which("prometheus") or "/usr/bin/prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={folder / 'data'}", f"--web.listen-address=127.0.0.1:{self.port}",
             "--log.level=warn"],
            stdout=self.log, stderr=subprocess.STDOUT)

    def query(self, expression: str) -> list[dict]:
        """The instant vector of `expression`, through Prometheus' HTTP API."""
        url = f"http://127.0.0.1:{self.port}/api/v1/query?" + urllib.parse.urlencode({"query": expression})
        status, body = get(url)
        reply = json.loads(body)
        assert status == 200 and reply["status"] == "success", body
        return reply["data"]["result"]

    def value(self, expression: str) -> float | None:
        result = self.query(expression)
        return float(result[0]["value"][1]) if result else None

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


@pytest.fixture
def refused_customer(server, databases) -> str:
    """An ERP customer the app refuses for its own data, every cycle; returns its ERP codigo."""
    con = server.connect()
    with con, con.cursor() as cur:
        cur.execute(f"create trigger {APP}.recusa before insert on {APP}.cliente for each row begin "
                    "if new.razao like 'Super%' then signal sqlstate '45000' set message_text = 'recusado'; "
                    "end if; end")
        cur.execute(f"select codigo from {ERP}.cliente where razao like 'Super%'")
        return str(cur.fetchone()[0])


def status(ini: Path) -> tuple[int, dict]:
    r = subprocess.run([harness.binary("SYNCHUB_BINARY"), "--status", "--json", "--config", str(ini)],
                       capture_output=True, text=True, timeout=60)
    return r.returncode, json.loads(r.stdout)


def test_prometheus_scrapes_the_running_service(server, refused_customer, tmp_path):
    metrics = f"127.0.0.1:{free_port()}"
    ini = write_ini(tmp_path / "MONITOR.INI", server, f"TEMPOQUARVEX=1000\nMETRICS={metrics}\n")
    log = (tmp_path / "synchub.log").open("w")
    synchub = subprocess.Popen([harness.binary("SYNCHUB_BINARY"), "--config", str(ini)], stdout=log,
                               stderr=subprocess.STDOUT)
    prometheus = None
    try:
        wait_until("synchub serves /health", lambda: get(f"http://{metrics}/health")[0] == 200, synchub)
        prometheus = Prometheus(tmp_path, metrics)
        wait_until("Prometheus has scraped two cycles",
                   lambda: (prometheus.value("synchub_cycles_total") or 0) >= 2, prometheus.process)

        assert prometheus.value('up{job="synchub"}') == 1
        build = prometheus.query("synchub_build_info")
        assert build and build[0]["metric"]["version"], build
        assert prometheus.value("synchub_healthy") == 1
        # The refused customer: failing every cycle, still pending, no ill health.
        assert prometheus.value('synchub_row_failures_total{side="erp",table="cliente"}') >= 2
        assert prometheus.value('synchub_pending_rows{side="erp",table="cliente"}') == 1
        assert prometheus.value('synchub_pending_rows{side="app",table="pedido"}') == 0
        assert prometheus.value("synchub_failing_rows") == 1
        assert prometheus.value("synchub_cycle_failures_total") >= 2
        # The sample's new order and its customer came in with the first cycle.
        assert prometheus.value('synchub_rows_received_total{table="pedido"}') == 1
        assert prometheus.value('synchub_rows_sent_total{table="produto"}') >= 1
        assert prometheus.value("synchub_oldest_pending_order_age_seconds") == 0
        assert prometheus.value("synchub_last_cycle_duration_seconds") >= 0
        success = prometheus.value('synchub_last_table_success_timestamp_seconds{side="app",table="pedido"}')
        assert success and abs(success - time.time()) < DEADLINE
        assert abs(prometheus.value("synchub_last_success_timestamp_seconds") - time.time()) < 30

        code, body = get(f"http://{metrics}/health")
        assert code == 200 and body.startswith("ok: ") and body.count("\n") == 1, body
        code, text = get(f"http://{metrics}/metrics")
        # Nothing of the settings: not even which databases (the test server's password is a common word).
        assert code == 200 and ERP not in text and APP not in text and f":{server.port}" not in text, text

        # --status reads what the service keeps, without a database.
        code, report = status(ini)
        assert code == 1, report  # every cycle writes the refused row's line
        assert report["ok"] is False and report["stale"] is False
        assert report["last_cycle"]["failures"] == 1 and report["last_cycle"]["step_failures"] == 0
        assert [(f["side"], f["table"], f["key"]) for f in report["failing"]] == [("erp", "cliente", refused_customer)]
        assert report["failing"][0]["message"].startswith("ENVIANDO cliente erro: ")
        assert {"side": "erp", "table": "cliente", "rows": 1} in report["pending"]
        assert report["oldest_pending_order_age_s"] is None
    finally:
        if prometheus is not None:
            prometheus.stop()
        synchub.send_signal(signal.SIGTERM)
        assert synchub.wait(timeout=120) == 0
        log.close()

    # The service gone, the state stays for --status, soon stale.
    assert status(ini)[1]["last_cycle"] is not None
