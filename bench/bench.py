#!/usr/bin/python3
"""How synchub fares on a slow link to the app database.

For each link (a delayed one and, by default, an undelayed one) a fresh synthetic company is
generated (the `scale` preset of company.py), synchub runs twice with `--once`, the app connection
passing through a synchub-proxy and the ERP connection going direct: first the full load, then a
steady cycle on the same data; then `synchub --verify` compares the copy over the same link. Then the ERP tables the cycle exports are copied with mariadb-dump
into an empty ERP schema through the same kind of proxy, as the reference for a bulk copy.

    /usr/bin/python3 bench/bench.py --synchub BIN --proxy BIN [--scale F] [--delay-ms N] [--lote N]
                                    [--mode both|delay|direct] [--run-timeout S] [--keep]

bench/run.sh installs, builds and starts the server first; use that. The server comes from
SYNCHUB_TEST_HOST, _PORT, _USER and _PASSWORD, as for company.py.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import math
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import company  # noqa: E402
from monitorlog import MonitorLog  # noqa: E402

# What the cycle (and the receivables export at start) reads from the ERP, and what it writes to
# the app.
ERP_EXPORTED = ["usuario", "parametros", "forma_pagto", "condicao", "cliente", "cidade", "produto",
                "est_items", "items_tabela", "fotos", "ct_receber"]
APP_EXPORTED = ["usuario", "parametros", "forma_pagto", "condicao", "cliente", "cidade", "produto",
                "estoque", "items_tabela", "fotos", "financeiro"]

# Rows still waiting for the next cycle, on each side.
ERP_PENDING = {
    "usuario": "select count(*) from usuario where sincronizado = 'N'",
    "parametros": "select count(*) from parametros where sincronizado = 'N'",
    "cliente": "select count(*) from cliente where sincronizado = 0 and opcao = 'CLIENTE'",
    "cidade": "select count(*) from cidade where sincronizado = 'N'",
    "produto": "select count(*) from produto where sincronizado = 'N'",
    "items_tabela": "select count(*) from items_tabela where coalesce(sincronizado, 'N') = 'N'",
    "fotos": "select count(*) from fotos where sincronizado = 'N'",
}
APP_PENDING = {
    "cliente": "select count(*) from cliente where sincronizado = 0",
    "cidade": "select count(*) from cidade where sincronizado = 'N'",
    "pedido": "select count(*) from pedido where sincronizado = 'N'",
}

# The stock the app should hold: the export's own grouping.
STOCK_GROUPS = (
    "select count(*) from (select SQL_BIG_RESULT 1 from est_items "
    "join produto on produto.codigo = est_items.produto "
    "where produto.mostrarnoapp = 'S' and est_items.setor >= 1 "
    "group by est_items.setor, est_items.produto, coalesce(est_items.lote, '') "
    "having sum(est_items.quantidade) > 0) g"
)

# What synchub --check asks to be indexed: each chunk looks rows up by these columns.
# Indexes ERPs keep on their stock ledger, which may turn the server's plan for the stock selection.
ERP_STOCK_INDEXES = [("est_items", "produto"), ("est_items", "setor")]
LOOKUP_INDEXES = [("erp", "cliente", "id_internet"), ("erp", "pedido", "id_integracao"), ("app", "cliente", "id_interno")]

# The large tables whose rows per app round trip the full load reports one by one.
LARGE_TABLES = ["cliente", "produto", "estoque", "items_tabela"]
# An export's connection starts with a lookup of counterparts, an insert, or the ordered read of the
# stock; an import's with its own selection, which matches none of these.
EXPORT_QUERY = re.compile(r"^(?:SET SESSION sql_mode = [^;]*;)?\s*(?:select \* from (\w+) where \(?[\w, ]+\)? in \("
                          r"|insert into `?(\w+)`? \(|select \* from (\w+) order by )")


def per_table(sessions: list[dict], rows: dict[str, int]) -> list[str]:
    """Exported rows per app round trip of each large table, from the connections that exported it."""
    trips: dict[str, list[int]] = {}
    for session in sessions:
        match = EXPORT_QUERY.match(session["queries"].split(" | ")[0])
        table = next((g for g in match.groups() if g), None) if match else None
        if table in LARGE_TABLES:
            t = trips.setdefault(table, [0, 0])
            t[0] += session["round_trips"] - session["setup_round_trips"]
            t[1] += session["setup_round_trips"]
    out = []
    for table in LARGE_TABLES:
        if table in trips and rows.get(table):
            data, setup = trips[table]
            per = rows[table] / max(1, data)
            out.append(f"{table} {rows[table]} rows in {data} round trips ({per:.0f}/round trip; +{setup} to connect)")
    return out


SUMMARY = re.compile(r"Cycle ended after (\d+) ms: .*; statements ERP (\d+), app (\d+)")
STEP_LINE = re.compile(
    r"^(Conectado interno|ENVIANDO TABELA \w+|ENVIANDO fotos|RECEBENDO DADOS DE \w+|ENVIANDO STATUS DE \w+)$")
FAILURE_LINE = re.compile(r"erro|gravando|Erro", re.IGNORECASE)


def log(text: str) -> None:
    print(text, flush=True)


class Proxy:
    """A synchub-proxy in front of the server; its counters cover its own life only."""

    def __init__(self, executable: str, server: company.Server, delay_ms: int, stats: Path, rate_kbit: int = 0):
        self.stats = stats
        stats.unlink(missing_ok=True)
        stats.with_name(stats.name + ".sessions").unlink(missing_ok=True)
        self.process = subprocess.Popen(
            [executable, "--listen", "127.0.0.1:0", "--target", f"{server.host}:{server.port}",
             "--delay-ms", str(delay_ms), "--rate-kbit", str(rate_kbit), "--stats", str(stats)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if ready else ""
        match = re.fullmatch(r"listening 127\.0\.0\.1:(\d+)\n", line)
        if not match:
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"synchub-proxy did not report its port: {line!r}")
        self.port = int(match.group(1))

    def sessions(self) -> list[dict]:
        """One entry per connection the proxy relayed: its counters and the start of its first queries."""
        path = self.stats.with_name(self.stats.name + ".sessions")
        out = []
        for line in (path.read_text().splitlines() if path.exists() else []):
            numbers, _, queries = line.partition(" queries=")
            entry = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", numbers)}
            entry["queries"] = queries
            out.append(entry)
        return out

    def stop(self) -> dict[str, int]:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        text = self.stats.read_text() if self.stats.exists() else ""
        return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", text)}


class LogFollower(MonitorLog, threading.Thread):
    """Notes when each monitor log line appears, polling on a thread of its own."""

    def __init__(self, server: company.Server, erp: str):
        MonitorLog.__init__(self, server, erp)
        threading.Thread.__init__(self, daemon=True)
        self.done = threading.Event()

    def run(self) -> None:
        while not self.done.wait(0.05):
            self.poll()

    def finish(self) -> None:
        self.done.set()
        self.join()
        self.poll()
        self.con.close()

    def steps(self, end: float) -> list[tuple[str, float]]:
        """(step, seconds) in the order they ran; a step lasts until the next one starts."""
        starts = [(t, text) for t, text in self.lines if STEP_LINE.match(text)]
        return [(text, (starts[i + 1][0] if i + 1 < len(starts) else end) - t) for i, (t, text) in enumerate(starts)]

    def current(self) -> str:
        starts = [text for _, text in self.lines if STEP_LINE.match(text)]
        return starts[-1] if starts else "start-up"


@dataclasses.dataclass
class Run:
    name: str
    seconds: float = 0.0
    code: int | None = None
    timed_out: str = ""  # the step it was in when it was stopped
    erp_statements: int | None = None
    app_statements: int | None = None
    stats: dict = dataclasses.field(default_factory=dict)
    rss_kb: int = 0
    rows: int = 0
    rows_label: str = ""
    steps: list = dataclasses.field(default_factory=list)
    tables: list = dataclasses.field(default_factory=list)  # rows per round trip of the large tables
    sent: dict = dataclasses.field(default_factory=dict)  # source rows exported per table (summary line)
    failures: list = dataclasses.field(default_factory=list)
    stderr: str = ""


def run_synchub(executable: str, ini: Path, server: company.Server, erp: str, timeout: float | None,
                name: str) -> Run:
    run = Run(name)
    follower = LogFollower(server, erp)
    with tempfile.TemporaryFile(mode="w+") as err:
        started = time.monotonic()
        follower.t0 = started
        process = subprocess.Popen([executable, "--once", "--config", str(ini)], stdout=subprocess.DEVNULL,
                                   stderr=err, cwd=ini.parent)
        follower.start()
        status = usage = None
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if timeout and time.monotonic() - started > timeout:
                run.timed_out = follower.current() or "start-up"
                process.kill()
                _, status, usage = os.wait4(process.pid, 0)
                break
            time.sleep(0.02)
        run.seconds = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        follower.finish()
        err.seek(0)
        run.stderr = err.read()
    run.code = process.returncode
    run.rss_kb = usage.ru_maxrss
    match = SUMMARY.search(run.stderr)
    if match:
        run.erp_statements, run.app_statements = int(match.group(2)), int(match.group(3))
    sent = re.search(r"Cycle ended after \d+ ms: sent ([^;]*);", run.stderr)
    if sent:
        run.sent = {t: int(n) for t, n in re.findall(r"(\w+) (\d+)", sent.group(1))}
    run.steps = follower.steps(run.seconds)
    run.failures = [text for _, text in follower.lines if FAILURE_LINE.search(text)]
    return run


def run_verify(executable: str, ini: Path, timeout: float | None) -> Run:
    """synchub --verify --json on the copy; its report's tables that differ go into `failures`."""
    run = Run("verify")
    started = time.monotonic()
    r = subprocess.run([executable, "--verify", "--json", "--config", str(ini)], capture_output=True, text=True,
                       cwd=ini.parent, timeout=timeout)
    run.seconds = time.monotonic() - started
    run.code = r.returncode
    run.stderr = r.stderr
    try:
        report = json.loads(r.stdout)
        run.failures = [f"{t['table']}: {t}" for t in report["tables"] if t["missing"] or t["differing"]
                        or t["extra"] or "error" in t] + report["failures"]
    except (ValueError, KeyError):
        run.failures = [f"no report: {r.stdout[-300:]}"]
    return run


def counts(server: company.Server, database: str, tables: list[str]) -> dict[str, int]:
    out = {}
    with server.connect(database) as con, con.cursor() as cur:
        for t in tables:
            cur.execute(f"select count(*) from `{t}`")
            out[t] = cur.fetchone()[0]
    return out


def pending(server: company.Server, erp: str, app: str) -> dict[str, int]:
    out = {}
    for side, db, queries in (("ERP", erp, ERP_PENDING), ("app", app, APP_PENDING)):
        with server.connect(db) as con, con.cursor() as cur:
            for table, sql in queries.items():
                cur.execute(sql)
                n = cur.fetchone()[0]
                if n:
                    out[f"{side} {table}"] = n
    return out


def scalar(server: company.Server, database: str, sql: str) -> int:
    with server.connect(database) as con, con.cursor() as cur:
        cur.execute(sql)
        return cur.fetchone()[0]


def write_ini(path: Path, erp: str, app: str, server: company.Server, app_port: int, lote: int | None,
              tls: bool, compress: bool = False) -> Path:
    text = company.monitor_ini(erp, app, server=server, app_host="127.0.0.1", app_port=app_port)
    # Both links plain by default, as the bulk copy's client talks; --tls encrypts both sides of both.
    text += "SSL_MODE=REQUIRED\nSSL_MODE_I=REQUIRED\n" if tls else "SSL_MODE=DISABLED\nSSL_MODE_I=DISABLED\n"
    if lote is not None:
        text += f"LOTE={lote}\n"
    if compress:
        text += "COMPRESSAO=1\nCOMPRESSAO_I=1\n"
    path.write_text(text, encoding="utf-8")
    return path


def mb(n: int) -> str:
    return f"{n / 1e6:.1f} MB"


def describe(run: Run, label: str, steps: bool = False) -> str:
    rt = run.stats.get("round_trips", 0)
    parts = [f"{label}: {run.seconds:.1f} s"]
    if run.timed_out:
        parts[0] += f" (STOPPED in step '{run.timed_out}')"
    if run.app_statements is not None:
        parts.append(f"app statements {run.app_statements}, ERP statements {run.erp_statements}")
    parts.append(f"app round trips {rt}")
    if run.rows:
        per = run.rows / max(1, rt)
        parts.append(f"{per:.1f}" if per < 10 else f"{per:.0f}")
        parts[-1] += f" {run.rows_label}/round trip ({run.rows} rows)"
    parts.append(f"app link {mb(run.stats.get('bytes_up', 0))} up, {mb(run.stats.get('bytes_down', 0))} down")
    if run.rss_kb:
        parts.append(f"peak RSS {run.rss_kb / 1024:.0f} MB")
    if steps and run.steps:
        step, seconds = max(run.steps, key=lambda x: x[1])
        if seconds >= 0.5:
            parts.append(f"slowest step '{step}' {seconds:.1f} s")
    return ", ".join(parts)


def show_steps(run: Run) -> None:
    total = max(run.seconds, 1e-9)
    slow = [(s, d) for s, d in run.steps if d >= max(0.5, 0.05 * total)]
    if slow:
        log("    slowest steps: " + "; ".join(f"{s} {d:.1f} s" for s, d in sorted(slow, key=lambda x: -x[1])[:5]))


class Bench:
    def __init__(self, args, server: company.Server, work: Path):
        self.args = args
        self.server = server
        self.work = work
        self.problems: list[str] = []
        self.results: list[tuple[str, Run]] = []
        self.databases: list[str] = []
        self.proxies: list[Proxy] = []

    def check(self, ok: bool, text: str) -> None:
        if not ok:
            self.problems.append(text)
            log("  CHECK FAILED: " + text)

    def proxy(self, delay: int, name: str) -> Proxy:
        p = Proxy(self.args.proxy, self.server, delay, self.work / f"{name}.stats", self.args.rate_kbit)
        self.proxies.append(p)
        return p

    def stop(self, p: Proxy) -> dict[str, int]:
        self.proxies.remove(p)
        return p.stop()

    def link(self, delay: int, tag: str) -> None:
        """Full load and steady cycle on fresh data, then the bulk copy, all over one kind of link."""
        a = self.args
        label = f"{2 * delay} ms RTT" if delay else "no delay"
        prefix = f"bench_{os.getpid()}_{tag}"
        erp, app = f"{prefix}_erp", f"{prefix}_app"
        self.databases += [erp, app]
        log(f"== Link with {label}: generating the company (scale {a.scale}) into {erp} and {app}")
        t0 = time.monotonic()
        c = company.counts_for("scale", a.scale)
        company.generate(self.server, erp, app, c, a.seed)
        if a.lookup_indexes:
            with self.server.connect() as con, con.cursor() as cur:
                for db, table, column in LOOKUP_INDEXES:
                    cur.execute(f"create index synchub_lookup on `{erp if db == 'erp' else app}`.{table} ({column})")
        if a.erp_indexes:
            with self.server.connect() as con, con.cursor() as cur:
                for table, column in ERP_STOCK_INDEXES:
                    cur.execute(f"create index erp_{column} on `{erp}`.{table} ({column})")
                    cur.execute(f"analyze table `{erp}`.{table}")
        log(f"   generated in {time.monotonic() - t0:.1f} s: {c.customers} customers, {c.products} products, "
            f"{c.stock_entries} stock entries, {c.price_items} price items, {c.photos} photos, {c.orders} orders")
        stock_groups = scalar(self.server, erp, STOCK_GROUPS)

        stopped = False
        for phase in ("full load", "steady cycle"):
            before = counts(self.server, app, APP_EXPORTED)
            p = self.proxy(delay, f"{tag}-{phase.split()[0]}")
            ini = write_ini(self.work / f"{tag}.ini", erp, app, self.server, p.port, a.lote, a.tls, a.compress)
            log(f"   {phase}: synchub --once (app link through the proxy on port {p.port})")
            run = run_synchub(a.synchub, ini, self.server, erp, a.run_timeout, phase)
            run.stats = self.stop(p)
            after = counts(self.server, app, APP_EXPORTED)
            if phase == "full load" and not a.tls:  # a TLS link hides the queries
                run.tables = per_table(p.sessions(), run.sent)
            written = sum(max(0, after[t] - before[t]) for t in APP_EXPORTED if t != "financeiro")
            written += after["financeiro"]  # rebuilt whole at every start
            if phase == "full load":
                run.rows, run.rows_label = written, "rows written"
            else:
                # The stock is compared whole at every cycle; the receivables are rewritten.
                run.rows, run.rows_label = written + after["estoque"], "rows examined"
            self.results.append((f"{phase} ({label})", run))
            log("   " + describe(run, phase))
            if run.tables:
                log("    large tables: " + "; ".join(run.tables))
            show_steps(run)
            if run.timed_out:
                self.check(False, f"{phase} ({label}) was stopped after {a.run_timeout} s "
                                  f"in step '{run.timed_out}'")
                stopped = True
                break
            self.check(run.code == 0, f"{phase} ({label}): synchub exited {run.code}: "
                                      + " | ".join(run.stderr.strip().splitlines()[-3:]))
            self.check(run.app_statements is not None, f"{phase} ({label}): no summary line on stderr")
            self.check(not run.failures, f"{phase} ({label}): failures in the monitor log: "
                                         + "; ".join(run.failures[:5]))
            left = pending(self.server, erp, app)
            self.check(not left, f"{phase} ({label}): still pending afterwards: {left}")
            self.check(after["estoque"] == stock_groups,
                       f"{phase} ({label}): the app holds {after['estoque']} stock rows, the ERP has {stock_groups}")
            if phase == "steady cycle" and run.app_statements is not None:
                # The steady cycle compares the stock in chunks and writes nothing else.
                lote = a.lote or 1000
                expected = 2 * math.ceil(stock_groups / lote) + 20 if lote > 1 else None
                if expected is not None:
                    self.check(run.app_statements <= expected,
                               f"steady cycle ({label}): {run.app_statements} app statements, where comparing "
                               f"{stock_groups} stock rows in chunks of {lote} needs about {expected}")
        if stopped:
            log("   (the steady cycle is skipped: the full load did not end)")
        else:
            self.verify(delay, label, tag, erp, app)
        self.bulk(delay, label, tag, erp)
        if not a.keep:
            company.drop(self.server, erp, app)
            self.databases = [d for d in self.databases if d not in (erp, app)]

    def verify(self, delay: int, label: str, tag: str, erp: str, app: str) -> None:
        """synchub --verify on the copy the steady cycle left: it must match, at little cost over the link."""
        a = self.args
        p = self.proxy(delay, f"{tag}-verify")
        ini = write_ini(self.work / f"{tag}.ini", erp, app, self.server, p.port, a.lote, a.tls, a.compress)
        log(f"   verify: synchub --verify --json (app link through the proxy on port {p.port})")
        run = run_verify(a.synchub, ini, a.run_timeout)
        run.stats = self.stop(p)
        self.results.append((f"verify ({label})", run))
        log("   " + describe(run, "verify") + f" ({run.stats.get('bytes_up', 0) / 1e3:.0f} KB up, "
            f"{run.stats.get('bytes_down', 0) / 1e3:.0f} KB down)")
        self.check(run.code == 0 and not run.failures,
                   f"verify ({label}): exited {run.code}: " + "; ".join(run.failures[:5]))

    def bulk(self, delay: int, label: str, tag: str, erp: str) -> None:
        """mariadb-dump of the exported ERP tables into an empty ERP schema, loaded through the proxy."""
        target = f"bench_{os.getpid()}_{tag}_bulk"
        self.databases.append(target)
        with self.server.connect() as con, con.cursor() as cur:
            cur.execute(f"drop database if exists `{target}`")
            cur.execute(f"create database `{target}` character set utf8mb4 collate utf8mb4_general_ci")
            cur.execute(f"use `{target}`")
            for statement in company.create_statements(company.SAMPLE / "erp.sql"):
                cur.execute(statement)
        p = self.proxy(delay, f"{tag}-bulk")
        s = self.server
        auth = ["--no-defaults", f"--user={s.user}", f"--password={s.password}"] + (["--ssl"] if self.args.tls else [])
        dump_cmd = ["mariadb-dump", *auth, f"--host={s.host}", f"--port={s.port}", "--no-create-info",
                    "--extended-insert", erp, *ERP_EXPORTED]
        load_cmd = ["mariadb", *auth, "--host=127.0.0.1", f"--port={p.port}", target]
        log(f"   bulk copy: {' '.join(dump_cmd[:1] + dump_cmd[4:])} | mariadb --port={p.port} {target}")
        run = Run("bulk copy")
        started = time.monotonic()
        dump = subprocess.Popen(dump_cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        load = subprocess.Popen(load_cmd, stdin=dump.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        dump.stdout.close()
        load_err = load.communicate()[1]
        dump_err = dump.communicate()[1]
        run.seconds = time.monotonic() - started
        run.stats = self.stop(p)
        run.code = load.returncode or dump.returncode
        run.rows = sum(counts(self.server, target, ERP_EXPORTED).values())
        run.rows_label = "rows"
        self.results.append((f"bulk copy ({label})", run))
        log("   " + describe(run, "bulk copy"))
        self.check(run.code == 0, f"bulk copy ({label}) failed: {(dump_err + load_err).decode(errors='replace')[-300:]}")
        source = sum(counts(self.server, erp, ERP_EXPORTED).values())
        self.check(run.rows == source, f"bulk copy ({label}): {run.rows} rows arrived of {source}")
        if not self.args.keep:
            company.drop(self.server, target)
            self.databases.remove(target)

    def cleanup(self) -> None:
        for p in list(self.proxies):
            p.stop()
        if self.databases and not self.args.keep:
            company.drop(self.server, *self.databases)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="synchub over a slow link: full load, steady cycle, bulk copy.")
    parser.add_argument("--synchub", required=True, help="the synchub executable")
    parser.add_argument("--proxy", required=True, help="the synchub-proxy executable")
    parser.add_argument("--scale", type=float, default=1.0, help="size of the company (default 1)")
    parser.add_argument("--delay-ms", type=int, default=15,
                        help="delay of the slow link in each direction (default 15, a 30 ms round trip)")
    parser.add_argument("--lote", type=int, help="LOTE for synchub (default: none written, synchub's own)")
    parser.add_argument("--mode", choices=("both", "delay", "direct"), default="both",
                        help="the slow link, the undelayed one, or both (default)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tls", action="store_true",
                        help="TLS on every link, synchub's and the bulk copy's (default: plain)")
    parser.add_argument("--run-timeout", type=float, help="stop a synchub run after this many seconds")
    parser.add_argument("--keep", action="store_true", help="keep the databases")
    parser.add_argument("--rate-kbit", type=int, default=0,
                        help="limit each direction of each app connection to this many kbit/s (default: none)")
    parser.add_argument("--erp-indexes", action="store_true",
                        help="add the indexes ERPs keep on est_items (produto, setor)")
    parser.add_argument("--compress", action="store_true",
                        help="synchub compresses its client protocol (COMPRESSAO=1, COMPRESSAO_I=1)")
    parser.add_argument("--lookup-indexes", action="store_true",
                        help="add the lookup indexes that synchub --check asks for (the sample schema has none)")
    a = parser.parse_args(argv)
    for exe in (a.synchub, a.proxy):
        if not os.access(exe, os.X_OK):
            parser.error(f"not an executable: {exe}")
    a.synchub = str(Path(a.synchub).resolve())
    a.proxy = str(Path(a.proxy).resolve())

    server = company.Server.from_env()
    links = []
    if a.mode in ("both", "delay"):
        links.append((a.delay_ms, "delay"))
    if a.mode in ("both", "direct") and not (a.mode == "both" and a.delay_ms == 0):
        links.append((0, "direct"))
    with tempfile.TemporaryDirectory(prefix="synchub-bench-") as work:
        bench = Bench(a, server, Path(work))
        try:
            for delay, tag in links:
                bench.link(delay, tag)
        finally:
            bench.cleanup()

    log("")
    log(f"== Results (scale {a.scale}, LOTE {a.lote if a.lote is not None else 'default'}, {'TLS' if a.tls else 'no TLS'}, "
        f"{'compressed, ' if a.compress else ''}{f'{a.rate_kbit} kbit/s, ' if a.rate_kbit else ''}"
        f"{'with' if a.lookup_indexes else 'without'} lookup indexes"
        f"{', with the ERP stock indexes' if a.erp_indexes else ''}; "
        f"the ERP link is direct, "
        f"the app link goes through synchub-proxy)")
    for label, run in bench.results:
        log("  " + describe(run, label, steps=True))
        if run.tables:
            log("    large tables: " + "; ".join(run.tables))
    if bench.problems:
        log(f"== {len(bench.problems)} checks failed:")
        for p in bench.problems:
            log("  " + p)
        return 1
    log("== All checks passed: nothing left pending, the app holds the whole stock, no failure in the monitor log")
    return 0


if __name__ == "__main__":
    sys.exit(main())
