#!/usr/bin/python3
"""How fresh orders and statuses are while synchub runs as a service, and what an idle minute costs.

A company is generated (company.py), synchub runs as a service with the app database behind a
synchub-proxy delaying each direction, and once the first cycle has ended: every few seconds one new
app order (with items, for a customer the ERP knows) and one ERP status change of an order that came
from the app. A poller notes when each order reaches the ERP and each status the app. Then a minute
with no writers: app link bytes and round trips (the proxy's counters), statements on the server,
monitor log rows, and CPU seconds of the server and of synchub.

    /usr/bin/python3 bench/freshness.py --synchub BIN --proxy BIN [--delay-ms 100] [--interval-ms 60000]
                                        [--lane-ms 2000] [--seconds 120] [--idle-seconds 60] [--scale 1]
                                        [--app-port N] [--json FILE] [--keep]

The server comes from SYNCHUB_TEST_HOST, _PORT, _USER and _PASSWORD, as for company.py. With --app-port
the app database lives on a second server on that port (same host and user), so that each server's CPU
time is its database's alone.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
for folder in ("bench", "tests/fault", "tests/live"):
    sys.path.insert(0, str(ROOT / folder))

import company  # noqa: E402
import harness  # noqa: E402
import writers  # noqa: E402
from service import Service  # noqa: E402

TICK_HZ = os.sysconf("SC_CLK_TCK")
CYCLE_STATEMENTS = re.compile(r"statements ERP (\d+), app (\d+)")


def log(text: str) -> None:
    print(text, flush=True)


def cpu_seconds(pid: int) -> float:
    """User plus system CPU time of a process, from /proc."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK_HZ


def server_pid(server: company.Server) -> int | None:
    """The server's process, when it runs on this machine and says which it is."""
    with server.connect() as con, con.cursor() as cur:
        cur.execute("select @@pid_file")
        path = Path(cur.fetchone()[0])
    try:
        pid = int(path.read_text().split()[0])
        cpu_seconds(pid)
        return pid
    except (OSError, ValueError, IndexError):
        return None


def questions(server: company.Server) -> int:
    with server.connect() as con, con.cursor() as cur:
        cur.execute("show global status like 'Questions'")
        return int(cur.fetchone()[1])


def monitor_rows(server: company.Server, erp: str) -> int:
    with server.connect(erp) as con, con.cursor() as cur:
        cur.execute("select coalesce(max(codigo), 0) from log_monitor")
        return cur.fetchone()[0]


def proxy_counters(proxy: harness.Proxy) -> dict[str, int]:
    """The proxy writes its counters on SIGUSR2."""
    before = proxy.stats_path.stat().st_mtime_ns if proxy.stats_path.exists() else 0
    proxy.process.send_signal(signal.SIGUSR2)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if proxy.stats_path.exists() and proxy.stats_path.stat().st_mtime_ns != before:
            break
        time.sleep(0.01)
    return harness.read_stats(proxy.stats_path)


def percentile(values: list[float], p: float) -> float | None:
    return writers.percentile(values, p) if values else None


class Poller(threading.Thread):
    """Notes when each awaited order appears in the ERP and each awaited status in the app."""

    def __init__(self, server: company.Server, app_server: company.Server, erp: str, app: str):
        super().__init__(name="Poller", daemon=True)
        self.erp = server.connect(erp)
        self.app = app_server.connect(app)
        self.lock = threading.Lock()
        self.orders: dict[int, float] = {}  # app codigo: commit time, still awaited
        self.statuses: dict[int, tuple[str, float]] = {}  # app codigo: (status, commit time), still awaited
        self.order_latency: list[float] = []
        self.status_latency: list[float] = []
        self.done = threading.Event()

    def run(self) -> None:
        while not self.done.wait(0.05):
            self.poll()

    def poll(self) -> None:
        with self.lock:
            orders, statuses = dict(self.orders), dict(self.statuses)
        now = time.monotonic()
        arrived = []
        if orders:
            keys = ", ".join(str(int(k)) for k in orders)
            with self.erp.cursor() as cur:
                cur.execute(f"select id_integracao from pedido where id_integracao in ({keys})")
                arrived = [r[0] for r in cur.fetchall()]
        returned = []
        if statuses:
            keys = ", ".join(str(int(k)) for k in statuses)
            with self.app.cursor() as cur:
                cur.execute(f"select codigo, status from pedido where codigo in ({keys})")
                returned = [k for k, s in cur.fetchall() if s == statuses[k][0]]
        with self.lock:
            for k in arrived:
                if k in self.orders:
                    self.order_latency.append(now - self.orders.pop(k))
            for k in returned:
                if k in self.statuses:
                    self.status_latency.append(now - self.statuses.pop(k)[1])

    def finish(self) -> None:
        self.done.set()
        self.join()
        self.erp.close()
        self.app.close()


def measure(a, server: company.Server, app_server: company.Server, erp: str, app: str, counts: company.Counts,
            service: Service) -> dict:
    """The writers' window, then the idle minute."""
    stop = threading.Event()
    orders = writers.ExistingCustomerOrderWriter(app_server, app, stop, a.seed, counts)
    statuses = writers.StatusWriter(server, erp, stop, a.seed, counts)
    with statuses.con.cursor() as cur:  # ERP order: app order, for the orders that came from the app
        cur.execute("select codigo, id_integracao from pedido where id_integracao > 0")
        app_key = dict(cur.fetchall())
    statuses.con.commit()
    rnd = random.Random(a.seed)
    poller = Poller(server, app_server, erp, app)
    poller.start()
    cycles_before = service.cycles()
    rows_before = monitor_rows(server, erp)
    end = time.monotonic() + a.seconds
    customers = orders.read_keys()
    while time.monotonic() < end:
        tick = time.monotonic()
        if orders.edit(rnd.choice(customers)):
            with poller.lock:
                poller.orders[orders.first_order + orders.orders] = time.monotonic()
        with poller.lock:
            awaited = set(poller.statuses)
        candidates = [c for c in statuses.read_keys() if app_key.get(c) not in awaited and c in app_key]
        if candidates:
            codigo = rnd.choice(candidates)
            if statuses.edit(codigo):
                with poller.lock:
                    poller.statuses[app_key[codigo]] = (statuses.status[codigo], time.monotonic())
        time.sleep(max(0.0, a.every - (time.monotonic() - tick)))
    # The last ones get the time of a cycle and a half to arrive.
    drain = time.monotonic() + max(30.0, 1.5 * a.interval_ms / 1000 + 30)
    while time.monotonic() < drain:
        with poller.lock:
            if not poller.orders and not poller.statuses:
                break
        time.sleep(0.2)
    poller.finish()
    orders.con.close()
    statuses.con.close()
    busy_rows = monitor_rows(server, erp) - rows_before
    result = {
        "orders": {"sent": orders.orders, "arrived": len(poller.order_latency), "lost": len(poller.orders),
                   **spread(poller.order_latency)},
        "statuses": {"sent": len(poller.status_latency) + len(poller.statuses),
                     "arrived": len(poller.status_latency), "lost": len(poller.statuses),
                     **spread(poller.status_latency)},
        "busy": {"seconds": a.seconds, "monitor_log_rows": busy_rows, "cycles": service.cycles() - cycles_before},
    }
    result["idle"] = idle(a, server, app_server, erp, service)
    return result


def spread(values: list[float]) -> dict:
    return {"p50": percentile(values, 50), "p99": percentile(values, 99), "max": max(values) if values else None}


def idle(a, server: company.Server, app_server: company.Server, erp: str, service: Service) -> dict:
    """A minute with no writers: what synchub costs on its own."""
    apart = app_server.port != server.port
    servers = [server, app_server] if apart else [server]
    proxy, pids = a.proxy_process, [server_pid(s) for s in servers]
    if a.idle_after_cycle and not service.wait_for_cycle(service.cycles() + 1, a.interval_ms / 1000 + 600):
        log("   (no cycle ended; the idle stretch starts now)")
    line_count = len(service.lines)

    def sample():
        return (proxy_counters(proxy), [questions(s) for s in servers], monitor_rows(server, erp),
                [cpu_seconds(p) if p else None for p in pids], cpu_seconds(service.process.pid), time.monotonic())

    before = sample()
    time.sleep(a.idle_seconds)
    after = sample()
    link = {k: after[0].get(k, 0) - before[0].get(k, 0) for k in ("bytes_up", "bytes_down", "round_trips", "connections")}
    cycles = [text for _, text in service.lines[line_count:] if text.startswith("Cycle ended")]
    in_cycles = [tuple(map(int, m.groups())) for m in map(CYCLE_STATEMENTS.search, cycles) if m]
    # Each sample's own statements: two on each server (and the monitor log's on the ERP's).
    statements = [after[1][i] - before[1][i] - 2 - (1 if i == 0 else 0) for i in range(len(servers))]
    cpu = [round(after[3][i] - before[3][i], 2) if pids[i] else None for i in range(len(servers))]
    return {
        "seconds": round(after[5] - before[5], 1),
        "app_link": link,
        "apart": apart,
        "server_statements": sum(statements),
        "erp_statements": statements[0] if apart else None,
        "app_statements": statements[1] if apart else None,
        "monitor_log_rows": after[2] - before[2],
        "server_cpu_seconds": cpu[0] if not apart else None,
        "erp_cpu_seconds": cpu[0] if apart else None,
        "app_cpu_seconds": cpu[1] if apart else None,
        "synchub_cpu_seconds": round(after[4] - before[4], 2),
        "cycles": cycles,
        "cycle_statements": {"erp": sum(e for e, _ in in_cycles), "app": sum(x for _, x in in_cycles)},
    }


def fmt(s: dict) -> str:
    if s["p50"] is None:
        return f"none of {s['sent']} arrived"
    text = f"p50 {s['p50']:.2f} s, p99 {s['p99']:.2f} s, max {s['max']:.2f} s ({s['arrived']} of {s['sent']}"
    return text + (f"; {s['lost']} NOT ARRIVED)" if s["lost"] else ")")


def report(a, r: dict) -> None:
    i = r["idle"]
    link = i["app_link"]
    log("")
    log(f"== Freshness (scale {a.scale}, app link {a.delay_ms} ms each way, TEMPOQUARVEX {a.interval_ms}, "
        f"TEMPOPEDIDOS {a.lane_ms}; " + ("the app on a server of its own)" if r["idle"]["apart"]
                                          else "both databases on one server)"))
    log(f"  full load: first cycle ended {r['first_cycle_seconds']:.1f} s after start")
    log(f"  order latency  (app commit -> ERP row):    {fmt(r['orders'])}")
    log(f"  status latency (ERP commit -> app status): {fmt(r['statuses'])}")
    log(f"  busy {a.seconds:.0f} s: {r['busy']['cycles']} cycles, {r['busy']['monitor_log_rows']} monitor log rows")
    if i["apart"]:
        where = (f"statements ERP server {i['erp_statements']}, app server {i['app_statements']}; "
                 f"{i['monitor_log_rows']} monitor log rows; CPU ERP server {i['erp_cpu_seconds']} s "
                 f"({100 * i['erp_cpu_seconds'] / i['seconds']:.2f}% of a core), app server {i['app_cpu_seconds']} s, ")
    else:
        where = (f"{i['server_statements']} statements on the server (both sides); "
                 f"{i['monitor_log_rows']} monitor log rows; CPU server "
                 f"{'n/a' if i['server_cpu_seconds'] is None else str(i['server_cpu_seconds']) + ' s'}, ")
    log(f"  idle {i['seconds']:.0f} s: app link {link['bytes_up']} bytes up, {link['bytes_down']} bytes down, "
        f"{link['round_trips']} round trips, {link['connections']} connections; " + where +
        f"synchub {i['synchub_cpu_seconds']} s")
    c = i["cycle_statements"]
    log(f"    of the statements, {len(i['cycles'])} cycles made ERP {c['erp']}, app {c['app']} (synchub's own count); "
        f"the rest, {i['server_statements'] - c['erp'] - c['app']}, came outside those counts (lane ticks)")
    for line in i["cycles"]:
        log(f"    idle: {line}")


def move(source: company.Server, target: company.Server, database: str) -> None:
    """Moves `database` to another server, with mariadb-dump."""
    with target.connect() as con, con.cursor() as cur:
        cur.execute(f"drop database if exists `{database}`")
        cur.execute(f"create database `{database}` character set utf8mb4 collate utf8mb4_general_ci")

    def auth(s: company.Server) -> list[str]:
        return ["--no-defaults", f"--user={s.user}", f"--password={s.password}", f"--host={s.host}", f"--port={s.port}"]

    dump = subprocess.Popen(["mariadb-dump", *auth(source), database], stdout=subprocess.PIPE)
    subprocess.run(["mariadb", *auth(target), database], stdin=dump.stdout, check=True)
    dump.stdout.close()
    if dump.wait() != 0:
        raise RuntimeError(f"mariadb-dump of {database} failed")
    company.drop(source, database)


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description="Order and status latency with synchub as a service; an idle minute's cost.")
    p.add_argument("--synchub", required=True)
    p.add_argument("--proxy", required=True)
    p.add_argument("--delay-ms", type=int, default=100, help="app link delay each way (default 100)")
    p.add_argument("--interval-ms", type=int, default=60000, help="TEMPOQUARVEX (default 60000)")
    p.add_argument("--lane-ms", type=int, default=2000, help="TEMPOPEDIDOS; 0: no lane (default 2000)")
    p.add_argument("--seconds", type=float, default=120, help="how long orders and statuses are written")
    p.add_argument("--idle-seconds", type=float, default=60, help="the idle stretch measured afterwards")
    p.add_argument("--idle-after-cycle", action="store_true",
                   help="start the idle stretch when a cycle ends: shorter than the interval, it holds the lane alone")
    p.add_argument("--every", type=float, default=3.0, help="seconds between writes (default 3)")
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--app-port", type=int, help="put the app database on a second server on this port")
    p.add_argument("--json", help="write the figures to this file as JSON")
    p.add_argument("--keep", action="store_true", help="keep the databases")
    a = p.parse_args(argv)
    for exe in (a.synchub, a.proxy):
        if not os.access(exe, os.X_OK):
            p.error(f"not an executable: {exe}")

    server = company.Server.from_env()
    erp, app = f"fresh_{os.getpid()}_erp", f"fresh_{os.getpid()}_app"
    counts = company.counts_for("scale", a.scale)
    log(f"== Generating the company (scale {a.scale}) into {erp} and {app}")
    t0 = time.monotonic()
    company.generate(server, erp, app, counts, a.seed)
    app_server = server
    if a.app_port:
        app_server = dataclasses.replace(server, port=a.app_port)
        move(server, app_server, app)
    log(f"   generated in {time.monotonic() - t0:.1f} s")
    service = None
    with tempfile.TemporaryDirectory(prefix="synchub-fresh-") as work:
        a.proxy_process = harness.Proxy(a.proxy, app_server, Path(work) / "proxy.stats", delay_ms=a.delay_ms)
        try:
            ini = Path(work) / "MONITOR.INI"
            text = company.monitor_ini(erp, app, server=server, app_host="127.0.0.1",
                                       app_port=a.proxy_process.port, interval_ms=a.interval_ms)
            ini.write_text(text + f"TEMPOPEDIDOS={a.lane_ms}\nSSL_MODE=DISABLED\nSSL_MODE_I=DISABLED\n")
            started = time.monotonic()
            service = Service(str(Path(a.synchub).resolve()), ini)
            log("   synchub runs; waiting for the first cycle (one interval, then the full load)")
            if not service.wait_for_cycle(1, a.interval_ms / 1000 + 900):
                log("FAILED: the first cycle did not end: " + " | ".join(service.failures()[-3:]))
                return 1
            result = {"first_cycle_seconds": service.cycle_ends[0] - started}
            log(f"   first cycle ended after {result['first_cycle_seconds']:.1f} s; writing for {a.seconds:.0f} s")
            result.update(measure(a, server, app_server, erp, app, counts, service))
        finally:
            code = service.stop(120) if service else None
            a.proxy_process.stop()
            if not a.keep:
                company.drop(server, erp)
                company.drop(app_server, app)
    result["settings"] = {k: getattr(a, k) for k in ("scale", "delay_ms", "interval_ms", "lane_ms", "seconds",
                                                    "idle_seconds", "idle_after_cycle", "every")}
    result["failures"] = service.failures()
    report(a, result)
    if result["failures"]:
        log("  event log: " + " | ".join(result["failures"][:5]))
    if a.json:
        Path(a.json).write_text(json.dumps(result, indent=2) + "\n")
    lost = result["orders"]["lost"] + result["statuses"]["lost"]
    return 1 if lost or code not in (0, None) else 0


if __name__ == "__main__":
    sys.exit(main())
