"""Live use: synchub runs as a service on a one-second interval, the app database behind a slow link
(synchub-proxy), while the office edits the ERP and salespeople enter customers and orders in the app.
Once the work stops and synchub has caught up, nothing may be lost: every ERP row marked as carried over
has an app copy equal to its current row, every app order is in the ERP once with its customer,
every status is back in the app, the app's stock is the ERP's, and the crash test's invariants hold.

The ERP writers time their own write transactions: the longest wait synchub makes them suffer is
reported, not asserted.

SYNCHUB_LIVE_SECONDS (60) how long the people work, SYNCHUB_LIVE_DELAY_MS (30) the app link's delay
each way, SYNCHUB_LIVE_STALL=1 stalls the app link for 5 to 8 s now and then, mid-chunk,
SYNCHUB_LIVE_LANE_MS an order lane beside the cycle (TEMPOPEDIDOS; 0, none),
SYNCHUB_LIVE_REPORT a file for the report as JSON, SYNCHUB_LIVE_KEEP=1 keeps the databases.
"""

from __future__ import annotations

import collections
import json
import os
import random
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fault"))

import copies  # noqa: E402
import harness  # noqa: E402
import writers  # noqa: E402
from harness import company  # noqa: E402
from service import Service  # noqa: E402

SECONDS = float(os.environ.get("SYNCHUB_LIVE_SECONDS") or 60)
DELAY_MS = int(os.environ.get("SYNCHUB_LIVE_DELAY_MS") or 30)
STALL = os.environ.get("SYNCHUB_LIVE_STALL") == "1"
REPORT = os.environ.get("SYNCHUB_LIVE_REPORT")
KEEP = os.environ.get("SYNCHUB_LIVE_KEEP") == "1"
SEED = 20261214
INTERVAL_MS = 1000
LANE_MS = int(os.environ.get("SYNCHUB_LIVE_LANE_MS") or 0)
# Extra cycles until nothing is pending, at the most; an idle cycle costs some 60 round trips.
CATCH_UP_SECONDS = 45 * max(1.0, DELAY_MS / 30)


def holds_erp_locks(cur, erp: str, ours: set[int]) -> bool:
    """Whether a session other than the test's holds row locks in the ERP database. The server
    refreshes the table of transactions only when it was not read in the last 100 ms."""
    cur.execute("select t.trx_mysql_thread_id from information_schema.innodb_trx t "
                "join information_schema.processlist p on p.id = t.trx_mysql_thread_id "
                "where p.db = %s and t.trx_rows_locked > 0", (erp,))
    return any(session not in ours for session, in cur.fetchall())


def stall_now_and_then(proxy: harness.Proxy, cues: writers.Cues, server: company.Server, erp: str,
                       ours: set[int], until: float, windows: list) -> None:
    """Stalls the app link for 5 to 8 s at a time, each time after synchub began to export a table the
    writers edit: as soon as it is seen holding ERP row locks (markers waiting for the app's answer),
    or two seconds after the cue. The last stall ends before `until`."""
    rnd = random.Random(SEED)
    with server.connect() as con, con.cursor() as cur:
        ours = ours | {con.thread_id()}
        while True:
            cues.any_cue.clear()
            if not cues.any_cue.wait(max(0.0, until - time.monotonic())):
                return
            give_up = time.monotonic() + max(2.0, 40 * DELAY_MS / 1000)
            while not holds_erp_locks(cur, erp, ours) and time.monotonic() < give_up:
                time.sleep(0.105)
            length = rnd.uniform(5, 8)
            if time.monotonic() + length > until:
                return
            start = time.monotonic()
            proxy.stall()
            try:
                time.sleep(0.15)
                locks = holds_erp_locks(cur, erp, ours)
                time.sleep(max(0.0, start + length - time.monotonic()))
            finally:
                proxy.resume()
            windows.append((round(time.monotonic() - start, 1), locks))
            time.sleep(rnd.uniform(4, 10))


def catch_up(service: Service, server: company.Server, erp: str, app: str) -> dict:
    """Lets synchub run until a whole cycle that began after the work stopped has ended and nothing is
    pending, for CATCH_UP_SECONDS at the most. Returns what is still pending."""
    deadline = time.monotonic() + CATCH_UP_SECONDS
    cycle = service.cycles() + 2  # the running cycle may have read before the last edits
    left = harness.pending(server, erp, app)
    while service.wait_for_cycle(cycle, deadline - time.monotonic()):
        left = harness.pending(server, erp, app)
        if not left:
            break
        cycle += 1
    return left


def monitor_failures(server: company.Server, erp: str) -> list[str]:
    with server.connect(erp) as con, con.cursor() as cur:
        cur.execute("select descricao from log_monitor where descricao like '%erro%' or descricao like 'gravando %' "
                    "order by codigo")
        return [r[0] for r in cur.fetchall()]


def wait_figures(erp_writers: list) -> dict:
    waits = [w for writer in erp_writers for w in writer.waits]
    longest = {writer.name: round(1000 * max(writer.waits, default=0), 1) for writer in erp_writers}
    return {
        "writes": len(waits),
        "longest_ms": max(longest.values()),
        "longest_by": max(longest, key=longest.get),
        "longest_per_writer_ms": longest,
        **{f"p{p}_ms": round(1000 * writers.percentile(waits, p), 1) for p in (50, 90, 99)},
        "failed": [f for writer in erp_writers for f in writer.failures],
    }


def check_at_rest(server: company.Server, erp: str, app: str, edited_customers: set[int],
                  found: dict[str, list[str]]) -> dict[str, int]:
    """Adds what is wrong to `found`; returns how many rows each check looked at."""

    def imported_unedited(row: dict) -> bool:
        return row["codigo"] >= company.AUTO_START and row["codigo"] not in edited_customers

    checked = {}
    for table, (n, rows) in copies.app_copies(server, erp, app, imported_unedited).items():
        checked[f"{table} rows marked as carried over"] = n
        if rows:
            found[f"lost edits {table}"] = rows
    with server.connect() as con, con.cursor() as cur:
        for name, check, what in (
                ("orders with cliente 0", copies.orders_without_customer, "imported orders"),
                ("statuses not returned", copies.statuses_not_returned, "imported orders"),
                ("stock differs", copies.stock, "stock groups with a positive sum"),
                ("sold-out stock not 0", copies.sold_out_stock, "app stock rows of sold-out groups")):
            checked[what], rows = check(cur, erp, app)
            if rows:
                found[name] = rows
    for kind, detail in harness.check_invariants(server, erp, app):
        found.setdefault(kind, []).append(detail)
    return checked


def test_live_use(tmp_path):
    synchub = harness.binary("SYNCHUB_BINARY")
    server = company.Server.from_env()
    counts = company.PRESETS["crash"]
    tag = f"shub_l{os.getpid()}"
    erp, app = f"{tag}_erp", f"{tag}_app"
    began = time.monotonic()
    company.generate(server, erp, app, counts, SEED)
    stop = threading.Event()
    proxy = service = None
    threads: list[threading.Thread] = []
    stalls: list[tuple[float, bool]] = []  # (seconds, whether synchub held ERP row locks then)
    found: dict[str, list[str]] = {}
    try:
        proxy = harness.Proxy(harness.binary("SYNCHUB_PROXY"), server, tmp_path / "app.stats", delay_ms=DELAY_MS)
        ini = company.write_monitor_ini(tmp_path / "MONITOR.INI", erp, app, server=server, app_port=proxy.port,
                                        interval_ms=INTERVAL_MS, lane_ms=LANE_MS)
        ini.chmod(0o600)
        # Second edits aimed at a chunk on its way land up to two and a half round trips after the cue.
        erp_writers = [cls(server, erp, stop, SEED, counts, 5 * DELAY_MS / 1000) for cls in writers.ERP_WRITERS]
        app_writers = [cls(server, app, stop, SEED, counts) for cls in writers.APP_WRITERS]
        customers = erp_writers[0]
        cues = writers.Cues(server, erp, stop, erp_writers)
        everyone = erp_writers + app_writers + [cues]
        service = Service(synchub, ini)
        threads += everyone
        if STALL:
            ours = {t.session for t in everyone}
            threads.append(threading.Thread(target=stall_now_and_then, name="stall", daemon=True, args=(
                proxy, cues, server, erp, ours, time.monotonic() + SECONDS - 1, stalls)))
        for thread in threads:
            thread.start()
        time.sleep(SECONDS)
        stop.set()
        for thread in threads:
            thread.join(120)
        still = [t.name for t in threads if t.is_alive()]
        assert not still, f"still running after the work stopped: {still}"  # the checks would race them
        worked = time.monotonic() - began
        left = catch_up(service, server, erp, app)
        cycles = service.cycles()
        code = service.stop(60 + 2 * CATCH_UP_SECONDS)

        # The checks, on both databases at rest.
        for writer in everyone:
            if writer.crash is not None:
                found.setdefault("writer failed (a flaw of the test)", []).append(f"{writer.name}: {writer.crash!r}")
        if code != 0:
            found["synchub did not stop cleanly"] = [f"exit {code}"]
        if left:
            found["still pending"] = [f"{k}: {v[:20]}" for k, v in left.items()]
        checked = check_at_rest(server, erp, app, customers.edited, found)
        failures = monitor_failures(server, erp)
    finally:
        stop.set()
        for thread in threads:
            if thread.is_alive():
                thread.join(10)
        if service is not None:
            service.stop(60)
        if proxy is not None:
            proxy.stop()
        if not KEEP:
            company.drop(server, erp, app)

    edits = collections.Counter()
    for writer in erp_writers:
        edits.update(writer.edits)
    new_customers, existing = app_writers
    report = {
        "settings": {"seconds": SECONDS, "delay_ms": DELAY_MS, "interval_ms": INTERVAL_MS, "lane_ms": LANE_MS, "stall": STALL,
                     "lote": "default", "company": "crash preset"},
        "cycles": cycles,
        "stalls": [{"seconds": length, "synchub_held_erp_locks": locks} for length, locks in stalls],
        "erp_edits": dict(edits),
        "erp_rows_edited_twice": sum(w.twice for w in erp_writers),
        "erp_rows_edited_again_on_a_cue": sum(w.aimed for w in erp_writers),
        "app_orders": {"with_a_new_customer": new_customers.created, "of_existing_customers": existing.created,
                       "failed": [f for writer in app_writers for f in writer.failures]},
        "erp_writers_wait": wait_figures(erp_writers),
        "synchub_failures": {"event_log": service.failures()[:20], "monitor_log": failures[:20],
                             "monitor_log_count": len(failures)},
        "checked": checked,
        "found": {name: len(rows) for name, rows in found.items()},
        "details": found,
        "seconds_working": round(worked, 1),
        "seconds_in_all": round(time.monotonic() - began, 1),
    }
    print_report(report)
    if REPORT:
        Path(REPORT).write_text(json.dumps(report, indent=2, ensure_ascii=False, default=str), encoding="utf-8")
    if found:
        pytest.fail("\n".join(f"{name}: {len(rows)}\n  " + "\n  ".join(rows) for name, rows in found.items()),
                    pytrace=False)


def print_report(r: dict) -> None:
    wait = r["erp_writers_wait"]
    stalls = ", ".join(f"{s['seconds']} s" + (" (synchub holding ERP locks)" if s["synchub_held_erp_locks"] else "")
                       for s in r["stalls"]) or "none"
    print(f"\nlive use: {r['settings']['seconds']:.0f} s of work, app link delay {r['settings']['delay_ms']} ms, "
          f"stalls {stalls}; {r['cycles']} cycles; {r['seconds_in_all']} s in all")
    print("ERP rows edited: " + ", ".join(f"{t} {n}" for t, n in sorted(r["erp_edits"].items()))
          + f" ({r['erp_rows_edited_twice']} rows again within a second, {r['erp_rows_edited_again_on_a_cue']} "
            "of them as synchub began to export their table)")
    print(f"app orders created: {r['app_orders']['with_a_new_customer']} with a new customer, "
          f"{r['app_orders']['of_existing_customers']} of existing customers; {len(r['app_orders']['failed'])} failed")
    print(f"ERP writers' longest wait: {wait['longest_ms']} ms ({wait['longest_by']}); p50 {wait['p50_ms']} ms, "
          f"p90 {wait['p90_ms']} ms, p99 {wait['p99_ms']} ms over {wait['writes']} writes; "
          f"{len(wait['failed'])} failed; longest per writer (ms): {wait['longest_per_writer_ms']}")
    for line in wait["failed"][:10]:
        print(f"  failed write: {line}")
    print(f"synchub's failure lines: {r['synchub_failures']['monitor_log_count']} in the monitor log; "
          f"event log: {r['synchub_failures']['event_log'][:5]}")
    print("checked: " + ", ".join(f"{what} {n}" for what, n in r["checked"].items()))
    print("found: " + (", ".join(f"{name} {n}" for name, n in r["found"].items()) or "nothing wrong"))
