"""Crash test: synchub is killed, or its connections to the ERP or to the app are cut, at random
moments of a cycle; fault-free runs must then bring both databases to where the same work brings
them without faults.

Two copies of the same synthetic company are kept: the reference, which never sees a fault, and the
faulted one, whose two connections each pass through a synchub-proxy. Each round gives both the same
new work, runs the reference, then runs the faulted copy with one fault, recovers it with fault-free
runs and checks it. SYNCHUB_FAULT_SEED fixes the faults, SYNCHUB_FAULT_COUNT their number (rounds),
SYNCHUB_FAULT_KEEP=1 keeps the databases for a look afterwards.
"""

from __future__ import annotations

import collections
import os
import random
import signal
import time

import harness
import pytest
from harness import company

SEED = int(os.environ.get("SYNCHUB_FAULT_SEED") or 20261212)
FAULTS = int(os.environ.get("SYNCHUB_FAULT_COUNT") or 20)
KEEP = os.environ.get("SYNCHUB_FAULT_KEEP") == "1"
RECOVERY_RUNS = 5
KINDS = ("kill", "erp_drop", "app_drop")


class Report:
    """Violations, each reported once: one that persists is not repeated after later faults on the
    same databases."""

    def __init__(self):
        self.items: list[str] = []
        self.kinds = collections.Counter()
        self.seen: set[tuple[str, str]] = set()

    def add(self, fault: str, found: list[tuple[str, str]]) -> int:
        new = 0
        for kind, detail in found:
            if (kind, detail) in self.seen:
                continue
            self.seen.add((kind, detail))
            text = f"after {fault}: {kind}: {detail}"
            self.items.append(text)
            self.kinds[kind] += 1
            print("  VIOLATION " + text, flush=True)
            new += 1
        return new

    def fresh_databases(self) -> None:
        self.seen.clear()


def _tail(text: str, lines: int = 5) -> str:
    return " | ".join(text.strip().splitlines()[-lines:])


def test_synchub_recovers_from_kills_and_cut_connections(tmp_path):
    synchub = harness.binary("SYNCHUB_BINARY")
    proxy_binary = harness.binary("SYNCHUB_PROXY")
    server = company.Server.from_env()
    counts = company.PRESETS["crash"]
    tag = f"shub_f{os.getpid()}"
    ref_erp, ref_app, erp, app = (f"{tag}_{n}" for n in ("ref_erp", "ref_app", "erp", "app"))
    rnd = random.Random(SEED)
    report = Report()
    injected = collections.Counter()
    missed = collections.Counter()
    runs = collections.Counter()
    proxies: dict[str, harness.Proxy] = {}
    started_at = time.monotonic()
    try:
        company.generate(server, ref_erp, ref_app, counts, SEED)
        company.generate(server, erp, app, counts, SEED)
        # The reference goes through proxies of its own too, so that its runs take as long.
        for name in ("ref_erp", "ref_app", "erp", "app"):
            proxies[name] = harness.Proxy(proxy_binary, server, tmp_path / f"{name}.stats")
        ref_ini = company.write_monitor_ini(tmp_path / "reference.ini", ref_erp, ref_app, server=server,
                                            erp_port=proxies["ref_erp"].port, app_port=proxies["ref_app"].port)
        ini = company.write_monitor_ini(tmp_path / "faulted.ini", erp, app, server=server,
                                        erp_port=proxies["erp"].port, app_port=proxies["app"].port)

        work = 0  # rounds of new work since the databases were made
        for n in range(1, FAULTS + 1):
            if work < 0:
                # After a violation the two copies have parted (a duplicate takes a key the reference
                # gives to the next row): start again from fresh copies, so later faults are judged on
                # their own.
                company.generate(server, ref_erp, ref_app, counts, SEED)
                company.generate(server, erp, app, counts, SEED)
                report.fresh_databases()
                work = 0
            elif n > 1:
                work += 1
                company.more_work(server, ref_erp, ref_app, counts, SEED, work)
                company.more_work(server, erp, app, counts, SEED, work)

            # Reference: one run timed step by step, with the rows it wrote counted, then runs until
            # nothing is left.
            writes = harness.Writes(server, ref_erp, ref_app)
            before = writes.counts()
            watch = harness.LogWatch(server, ref_erp)
            t0 = time.monotonic()
            process = harness.start_synchub(synchub, ref_ini)
            watch.t0 = t0
            watch.follow(process)
            first = harness.finish(process, t0)
            watch.close()
            written = {k: count - before[k] for k, count in writes.counts().items()}
            writes.close()
            more, left = harness.recover(synchub, ref_ini, server, ref_erp, ref_app, RECOVERY_RUNS)
            runs["reference"] += 1 + len(more)
            if first.code != 0 or left or any(r.code != 0 for r in more):
                pytest.fail(f"round {n}: the fault-free reference did not run through: exit {first.code}, "
                            f"still pending {left}; {_tail(first.stderr)}")
            steps = harness.steps(watch.lines, first.seconds)

            # The fault.
            kind = rnd.choice(KINDS)
            moment = harness.choose_moment(rnd, first.seconds, steps, written)
            fault = f"fault {n} ({kind}, {moment}; the reference run took {first.seconds * 1000:.0f} ms)"
            watch = harness.LogWatch(server, erp)
            writes = harness.Writes(server, erp, app)
            target = writes.count(moment.write) + moment.nth if moment.write else 0
            t0 = time.monotonic()
            process = harness.start_synchub(synchub, ini)
            watch.t0 = t0
            if moment.write:
                reached = writes.wait_for(moment.write, target, process)
            else:
                reached = watch.wait_for(moment.step, process) if moment.step else True
                if reached:
                    time.sleep(moment.delay)
            if reached and process.poll() is None:
                if kind == "kill":
                    process.send_signal(signal.SIGKILL)
                else:
                    proxies[kind.removesuffix("_drop")].drop()
                injected[kind] += 1
                outcome = "injected"
            else:
                missed[kind] += 1
                outcome = "missed: the run had ended"
            faulted = harness.finish(process, t0)
            watch.close()
            writes.close()
            runs["faulted"] += 1
            found = []
            if faulted.code == -999:
                found.append(("run did not end", _tail(faulted.stderr)))

            # Recovery: fault-free runs until nothing is pending; at least one, as the tables the app
            # gets whole at every cycle (stock, payment forms and conditions) carry no marker.
            recovery, left = harness.recover(synchub, ini, server, erp, app, RECOVERY_RUNS, at_least=1)
            runs["recovery"] += len(recovery)
            for i, r in enumerate(recovery, 1):
                if r.code != 0:
                    found.append(("fault-free run failed",
                                  f"recovery run {i} exited {r.code}: {_tail(r.stderr)}"))
            if left:
                found.append(("not recovered", f"still pending after {RECOVERY_RUNS} fault-free runs: "
                                               + "; ".join(f"{k}: {v[:10]}" for k, v in left.items())))
            found += harness.check_invariants(server, erp, app)
            found += harness.compare_master_data(harness.master_data(server, ref_app),
                                                 harness.master_data(server, app))
            new = report.add(fault, found)
            if new:
                work = -1
            print(f"{fault}: {outcome}, exit {faulted.code}, {len(recovery)} recovery runs, "
                  f"{new} new violations", flush=True)
    finally:
        stats = {name: p.stop() for name, p in proxies.items()}
        if not KEEP:
            company.drop(server, ref_erp, ref_app, erp, app)

    kinds = " ".join(f"{k}={injected[k]}" for k in KINDS)
    print(f"crash test: seed {SEED}; faults injected {kinds} (missed {sum(missed.values())}); "
          f"runs: faulted {runs['faulted']}, recovery {runs['recovery']}, reference {runs['reference']}; "
          f"faulted proxies: ERP {stats.get('erp')}, app {stats.get('app')}; "
          f"violations {len(report.items)} {dict(report.kinds)}; {time.monotonic() - started_at:.0f} s",
          flush=True)
    assert not report.items, f"{len(report.items)} violations:\n" + "\n".join(report.items)
