"""Processes and checks for the fault tests: synchub runs, synchub-proxy instances, what is still
pending, the invariants of a recovered pair of databases and the app's master data."""

from __future__ import annotations

import dataclasses
import decimal
import hashlib
import os
import random
import re
import select
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import company  # noqa: E402
from monitorlog import MonitorLog  # noqa: E402

CANCELLED_NOTE = "CANCELADO PELO MONITOR"
RUN_TIMEOUT = 120  # seconds a synchub run may take on the crash data before it counts as hung


def binary(variable: str) -> str:
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"{variable} must name the built executable (ctest sets it); it is {path!r}")
    return path


class Proxy:
    """A synchub-proxy process in front of the test server."""

    def __init__(self, executable: str, server: company.Server, stats: Path, delay_ms: int = 0,
                 rate_kbit: int = 0):
        self.stats_path = stats
        self.process = subprocess.Popen(
            [executable, "--listen", f"{server.host}:0", "--target", f"{server.host}:{server.port}",
             "--stats", str(stats), "--delay-ms", str(delay_ms), "--rate-kbit", str(rate_kbit)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        )
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if ready else ""
        match = re.fullmatch(r"listening (\S+):(\d+)\n", line)
        if not match:
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"synchub-proxy did not report its port: {line!r}")
        self.host = match.group(1)
        self.port = int(match.group(2))

    def drop(self) -> None:
        """Resets every connection that goes through the proxy now."""
        self.process.send_signal(signal.SIGUSR1)

    def stall(self) -> None:
        """Holds all traffic through the proxy, both ways, connections kept, until resume()."""
        self._signal_until(signal.SIGTSTP, stalled=1)

    def resume(self) -> None:
        self._signal_until(signal.SIGCONT, stalled=0)

    def _signal_until(self, sig: signal.Signals, stalled: int) -> None:
        # The proxy writes its counters once the change took effect.
        self.process.send_signal(sig)
        deadline = time.monotonic() + 10
        while read_stats(self.stats_path).get("stalled") != stalled:
            if time.monotonic() > deadline:
                raise RuntimeError(f"synchub-proxy did not report stalled={stalled} after {sig.name}")
            time.sleep(0.002)

    def stop(self) -> dict[str, int]:
        """Ends the proxy and returns its counters."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return read_stats(self.stats_path)


def read_stats(path: Path) -> dict[str, int]:
    text = path.read_text() if path.exists() else ""
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", text)}


@dataclasses.dataclass
class Run:
    code: int
    seconds: float
    stderr: str


def start_synchub(executable: str, ini: Path) -> subprocess.Popen:
    return subprocess.Popen([executable, "--once", "--config", str(ini)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


def finish(process: subprocess.Popen, started: float, timeout: float = RUN_TIMEOUT) -> Run:
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        return Run(-999, time.monotonic() - started, err + "\n(killed: no exit within the time limit)")
    return Run(process.returncode, time.monotonic() - started, err)


def run_synchub(executable: str, ini: Path, timeout: float = RUN_TIMEOUT) -> Run:
    started = time.monotonic()
    return finish(start_synchub(executable, ini), started, timeout)


# A monitor log line that opens a step of the cycle.
STEP_LINE = re.compile(r"^(ENVIANDO TABELA \w+|ENVIANDO fotos|RECEBENDO DADOS DE \w+|ENVIANDO STATUS DE \w+)$")


class LogWatch(MonitorLog):
    """Follows the ERP's monitor log while synchub runs, noting when each line appeared."""

    def follow(self, process: subprocess.Popen, timeout: float = RUN_TIMEOUT) -> None:
        """Polls until the process ends (or the time is up: finish() then deals with it)."""
        deadline = time.monotonic() + timeout
        while process.poll() is None and time.monotonic() < deadline:
            self.poll()
            time.sleep(0.001)
        self.poll()

    def wait_for(self, line: str, process: subprocess.Popen, timeout: float = RUN_TIMEOUT) -> bool:
        """Polls until `line` appears; False when the process ended (or the time ran out) first."""
        seen = len(self.lines)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.poll()
            if any(text == line for _, text in self.lines[seen:]):
                return True
            if process.poll() is not None:
                return False
            time.sleep(0.0005)
        return False

    def close(self) -> None:
        self.con.close()


def steps(lines: list[tuple[float, str]], end: float) -> list[tuple[str, float, float]]:
    """(line, start, duration) of each step of a run, from the lines a LogWatch saw."""
    starts = [(t, text) for t, text in lines if STEP_LINE.match(text)]
    out = []
    for i, (t, text) in enumerate(starts):
        until = starts[i + 1][0] if i + 1 < len(starts) else end
        out.append((text, t, max(0.0, until - t)))
    return out


# Rows whose appearance marks progress across the two sides: a fault just after one of them
# strikes between a write on one side and its counterpart on the other.
WRITES = {
    "app customer exported": "select count(*) from {app}.cliente",
    "ERP customer given its app key": "select count(*) from {erp}.cliente where id_internet > 0",
    "app customer given its ERP key": "select count(*) from {app}.cliente where id_interno is not null",
    "ERP city made from the app": "select count(*) from {erp}.cidade where id_cidade > 0",
    "app city renumbered": "select count(*) from {app}.cidade where cod is not null and sincronizado = 'S'",
    "ERP product marked": "select count(*) from {erp}.produto where sincronizado = 'S'",
    "ERP price list item marked": "select count(*) from {erp}.items_tabela where sincronizado = 'S'",
    "ERP photo marked": "select count(*) from {erp}.fotos where sincronizado = 'S'",
    "ERP order committed": "select count(*) from {erp}.pedido",
    "app order marked": "select count(*) from {app}.pedido where sincronizado = 'S'",
    "ERP order status returned": "select count(*) from {erp}.pedido where sincronizado = 1",
}


class Writes:
    """Counts the rows of WRITES on one pair of databases."""

    def __init__(self, server: company.Server, erp: str, app: str):
        self.con = server.connect()
        self.sql = {k: v.format(erp=erp, app=app) for k, v in WRITES.items()}

    def count(self, name: str) -> int:
        with self.con.cursor() as cur:
            cur.execute(self.sql[name])
            return cur.fetchone()[0]

    def counts(self) -> dict[str, int]:
        return {name: self.count(name) for name in self.sql}

    def wait_for(self, name: str, target: int, process: subprocess.Popen,
                 timeout: float = RUN_TIMEOUT) -> bool:
        """Polls until the count reaches `target`; False when the process ended (or the time ran out)
        first. The next write may be a millisecond away: the polls follow each other closely."""
        deadline = time.monotonic() + timeout
        while self.count(name) < target:
            if process.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.0002)
        return True

    def close(self) -> None:
        self.con.close()


@dataclasses.dataclass
class Moment:
    """When a fault strikes, counted from the start of the run, the start of a step (`step`) or the
    appearance of the `nth` new row of a kind in WRITES (`write`)."""

    delay: float = 0.0
    step: str | None = None
    write: str | None = None
    nth: int = 0

    def __str__(self) -> str:
        if self.write:
            return f"right after new row {self.nth} of '{self.write}'"
        if self.step:
            return f"{self.delay * 1000:.0f} ms into step '{self.step}'"
        return f"{self.delay * 1000:.0f} ms into the run"


def choose_moment(rnd: random.Random, duration: float, run_steps: list[tuple[str, float, float]],
                  written: dict[str, int]) -> Moment:
    """A third of the faults strike anywhere in the run, a third inside one step chosen at random,
    so that short steps get their share, and a third right after a row written by the run (chosen
    at random among those the reference run wrote), where one side has changed and the other not yet."""
    mode = rnd.randrange(3)
    if mode == 1 and run_steps:
        line, _, length = rnd.choice(run_steps)
        return Moment(delay=rnd.uniform(0, length), step=line)
    kinds = sorted(k for k, n in written.items() if n > 0)
    if mode == 2 and kinds:
        kind = rnd.choice(kinds)
        return Moment(write=kind, nth=rnd.randint(1, written[kind]))
    return Moment(delay=rnd.uniform(0, duration))


# ---------------------------------------------------------------------------------------------------
# What is still to do

ERP_PENDING = {
    "usuario": "select codigo from usuario where sincronizado = 'N'",
    "parametros": "select codigo from parametros where sincronizado = 'N'",
    "cliente": "select codigo from cliente where sincronizado = 0 and opcao = 'CLIENTE'",
    "cidade": "select codigo from cidade where sincronizado = 'N'",
    "produto": "select codigo from produto where sincronizado = 'N'",
    "items_tabela": "select codigo from items_tabela where coalesce(sincronizado, 'N') = 'N'",
    "fotos": "select codigo from fotos where sincronizado = 'N'",
    "pedido (status)": "select codigo from pedido where sincronizado = 0 and id_integracao > 0",
}
APP_PENDING = {
    "cliente": "select codigo from cliente where sincronizado = 0",
    "cidade": "select codigo from cidade where sincronizado = 'N'",
    "pedido": "select codigo from pedido where sincronizado = 'N'",
}


def pending(server: company.Server, erp: str, app: str) -> dict[str, list]:
    out = {}
    for side, db, queries in (("ERP", erp, ERP_PENDING), ("app", app, APP_PENDING)):
        with server.connect(db) as con, con.cursor() as cur:
            for name, sql in queries.items():
                cur.execute(sql)
                rows = [r[0] for r in cur.fetchall()]
                if rows:
                    out[f"{side} {name}"] = rows
    return out


def recover(executable: str, ini: Path, server: company.Server, erp: str, app: str, limit: int,
            at_least: int = 0):
    """Runs synchub until nothing is pending, at least `at_least` and at most `limit` times.
    Returns (runs, what is still pending)."""
    runs = []
    left = pending(server, erp, app)
    while (left or len(runs) < at_least) and len(runs) < limit:
        runs.append(run_synchub(executable, ini))
        left = pending(server, erp, app)
    return runs, left


# ---------------------------------------------------------------------------------------------------
# Invariants


def _rows(cur, sql: str, args=None) -> list[dict]:
    cur.execute(sql, args)
    names = [d[0] for d in cur.description]
    return [dict(zip(names, row)) for row in cur.fetchall()]


def _short(rows: list, limit: int = 8) -> str:
    text = "; ".join(str(r) for r in rows[:limit])
    return text + (f"; ... ({len(rows)} in all)" if len(rows) > limit else "")


def check_orders(cur, erp: str, app: str) -> list[tuple[str, str]]:
    v = []
    for r in _rows(cur, f"""
            select a.codigo as app_order, a.sincronizado, a.id_interno,
                   group_concat(p.codigo order by p.codigo) as erp_orders, count(p.codigo) as n
              from {app}.pedido a left join {erp}.pedido p on p.id_integracao = a.codigo
             group by a.codigo, a.sincronizado, a.id_interno
            having a.sincronizado <> 'S' or n <> 1 or not (a.id_interno <=> min(p.codigo))"""):
        v.append(("order not carried over once",
                  f"app order {r['app_order']}: sincronizado={r['sincronizado']!r}, id_interno={r['id_interno']}, "
                  f"ERP orders with id_integracao={r['app_order']}: [{r['erp_orders'] or ''}]"))
    for r in _rows(cur, f"""
            select p.codigo, p.id_integracao, p.status, p.observacao, p.soma, p.cliente,
                   (select group_concat(concat(i.produto, 'x', 0 + i.quantidade, '=', i.total)
                           order by i.produto, i.quantidade, i.total)
                      from {erp}.items_pedido i where i.pedido = p.codigo) as items,
                   (select group_concat(concat(i.produto, 'x', 0 + i.quantidade, '=', i.total)
                           order by i.produto, i.quantidade, i.total)
                      from {app}.items_pedido i where i.pedido = p.id_integracao) as app_items,
                   (select count(*) from {erp}.items_pedido i where i.pedido = p.codigo) as n_items,
                   (select count(*) from {app}.items_pedido i where i.pedido = p.id_integracao) as n_app_items,
                   (select group_concat(md5(f.foto) order by md5(f.foto))
                      from {erp}.pedido_fotos f where f.pedido = p.codigo) as photos,
                   (select group_concat(md5(f.foto) order by md5(f.foto))
                      from {app}.pedido_fotos f where f.pedido = p.id_integracao) as app_photos,
                   (select count(*) from {erp}.pedido_fotos f where f.pedido = p.codigo) as n_photos,
                   (select count(*) from {app}.pedido_fotos f where f.pedido = p.id_integracao) as n_app_photos,
                   (select coalesce(sum(x.valor), 0) from {erp}.parcelas_pedido x where x.pedido = p.codigo)
                       as instalments,
                   (select count(*) from {erp}.chat c where c.movimento = p.codigo and c.tipo = 'PEDIDO') as chats,
                   (select c.id_interno from {app}.pedido a join {app}.cliente c on c.codigo = a.cliente
                     where a.codigo = p.id_integracao limit 1) as app_customer
              from {erp}.pedido p where p.id_integracao > 0 order by p.codigo"""):
        order = f"ERP order {r['codigo']} (app order {r['id_integracao']})"
        if r["status"] == "C" and (r["observacao"] or "").startswith(CANCELLED_NOTE):
            v.append(("order stored cancelled", f"{order}: {r['observacao']}"))
            continue
        problems = []
        if r["n_items"] != r["n_app_items"] or r["items"] != r["app_items"]:
            problems.append(f"{r['n_items']} items [{r['items']}] "
                            f"for the app's {r['n_app_items']} [{r['app_items']}]")
        if r["n_photos"] != r["n_app_photos"] or r["photos"] != r["app_photos"]:
            problems.append(f"{r['n_photos']} photos for the app's {r['n_app_photos']} (or other contents)")
        if abs(float(r["instalments"]) - float(r["soma"] or 0)) > 0.01:
            problems.append(f"installments sum to {float(r['instalments']):.2f}, soma is {r['soma']}")
        if r["chats"] != 1:
            problems.append(f"{r['chats']} chat messages")
        if problems:
            v.append(("order incomplete", f"{order}: " + "; ".join(problems)))
        # An order whose customer had no ERP key yet when it arrived (its customer's import was cut
        # short in that cycle) takes customer 0 by design; any other customer must be its own.
        if r["cliente"] not in (0, None) and r["cliente"] != r["app_customer"]:
            v.append(("order has the wrong customer",
                      f"{order}: cliente={r['cliente']}, the app customer's ERP key is {r['app_customer']}"))
    orphans = _rows(cur, f"""
            select 'items_pedido' as t, i.item as id, i.pedido as pedido from {erp}.items_pedido i
              left join {erp}.pedido p on p.codigo = i.pedido where p.codigo is null
            union all
            select 'pedido_fotos', f.id, f.pedido from {erp}.pedido_fotos f
              left join {erp}.pedido p on p.codigo = f.pedido where p.codigo is null
            union all
            select 'parcelas_pedido', x.parcela, x.pedido from {erp}.parcelas_pedido x
              left join {erp}.pedido p on p.codigo = x.pedido where p.codigo is null
            union all
            select 'chat', c.codigo, c.movimento from {erp}.chat c
              left join {erp}.pedido p on p.codigo = c.movimento where c.tipo = 'PEDIDO' and p.codigo is null""")
    for r in orphans:
        v.append(("row of a missing order",
                  f"ERP {r['t']} {r['id']} belongs to order {r['pedido']}, which does not exist"))
    return v


def check_customers(cur, erp: str, app: str) -> list[tuple[str, str]]:
    v = []
    for r in _rows(cur, f"""select id_internet, group_concat(codigo order by codigo) as rows_ from {erp}.cliente
                            where id_internet > 0 group by id_internet having count(*) > 1"""):
        v.append(("customer twice in the ERP", f"ERP cliente {r['rows_']} all have id_internet={r['id_internet']}"))
    for r in _rows(cur, f"""select razao, cpf_cnpj, group_concat(codigo order by codigo) as rows_ from {erp}.cliente
                            where opcao = 'CLIENTE' group by razao, cpf_cnpj having count(*) > 1"""):
        v.append(("customer twice in the ERP",
                  f"ERP cliente {r['rows_']} are all {r['razao']!r} ({r['cpf_cnpj']})"))
    for r in _rows(cur, f"""select id_interno, group_concat(codigo order by codigo) as rows_ from {app}.cliente
                            where id_interno is not null group by id_interno having count(*) > 1"""):
        v.append(("customer twice in the app", f"app cliente {r['rows_']} all have id_interno={r['id_interno']}"))
    for r in _rows(cur, f"""select razao, cpf_cnpj, group_concat(codigo order by codigo) as rows_ from {app}.cliente
                            group by razao, cpf_cnpj having count(*) > 1"""):
        v.append(("customer twice in the app",
                  f"app cliente {r['rows_']} are all {r['razao']!r} ({r['cpf_cnpj']})"))
    for r in _rows(cur, f"""select a.codigo, a.id_interno, e.codigo as erp, e.id_internet from {app}.cliente a
                              left join {erp}.cliente e on e.codigo = a.id_interno
                             where e.codigo is null or e.id_internet <> a.codigo order by a.codigo"""):
        if r["erp"] is None:
            detail = f"app cliente {r['codigo']} has id_interno={r['id_interno']}, which is no ERP customer"
        else:
            detail = (f"app cliente {r['codigo']} has id_interno={r['id_interno']}, "
                      f"but that ERP customer has id_internet={r['id_internet']}")
        v.append(("customer keys not exchanged", detail))
    return v


def check_cities(cur, erp: str, app: str) -> list[tuple[str, str]]:
    v = []
    for r in _rows(cur, f"""select id_cidade, group_concat(codigo order by codigo) as rows_ from {erp}.cidade
                            where id_cidade > 0 group by id_cidade having count(*) > 1"""):
        v.append(("city twice in the ERP", f"ERP cidade {r['rows_']} all have id_cidade={r['id_cidade']}"))
    for r in _rows(cur, f"""select nome, uf, group_concat(codigo order by codigo) as rows_ from {erp}.cidade
                            group by nome, uf having count(*) > 1"""):
        v.append(("city twice in the ERP", f"ERP cidade {r['rows_']} are all {r['nome']!r}/{r['uf']}"))
    for r in _rows(cur, f"""select cod, group_concat(codigo order by codigo) as rows_ from {app}.cidade
                            where cod is not null group by cod having count(*) > 1"""):
        v.append(("city twice in the app", f"app cidade {r['rows_']} all have cod={r['cod']}"))
    # Cities made in the app keep their cod; each must now carry the number of its ERP city.
    for r in _rows(cur, f"""select a.codigo, a.cod, e.codigo as erp, e.id_cidade from {app}.cidade a
                              left join {erp}.cidade e on e.codigo = a.codigo
                             where a.cod is not null and (e.codigo is null or not (e.id_cidade <=> a.cod))"""):
        names = "no ERP city" if r["erp"] is None else f"ERP city {r['erp']} with id_cidade={r['id_cidade']}"
        v.append(("city not renumbered", f"app cidade {r['codigo']} (cod {r['cod']}) names {names}"))
    return v


def check_invariants(server: company.Server, erp: str, app: str) -> list[tuple[str, str]]:
    with server.connect() as con, con.cursor() as cur:
        return check_orders(cur, erp, app) + check_customers(cur, erp, app) + check_cities(cur, erp, app)


# ---------------------------------------------------------------------------------------------------
# The app's master data, for a comparison with the fault-free reference

# table: (key columns, columns left out)
MASTER_DATA = {
    "usuario": (("codigo",), ()),
    "parametros": (("codigo",), ()),
    "forma_pagto": (("codigo",), ()),
    "condicao": (("codigo",), ()),
    "cliente": (("id_interno",), ("codigo",)),
    "cidade": (("codigo",), ()),
    "produto": (("codigo",), ("ultima_atualizacao",)),
    "estoque": (("setor", "produto", "lote"), ("id",)),
    "items_tabela": (("tabela", "produto"), ()),
    "fotos": (("codigo",), ()),
}


def _plain(value):
    if isinstance(value, bytes):
        return "md5:" + hashlib.md5(value).hexdigest()
    if isinstance(value, decimal.Decimal):
        return str(value.normalize()) if value == value.to_integral() else str(value)
    return value if value is None or isinstance(value, (int, float, str)) else str(value)


def master_data(server: company.Server, app: str) -> dict[str, dict]:
    out = {}
    with server.connect(app) as con, con.cursor() as cur:
        for table, (key, left_out) in MASTER_DATA.items():
            rows = {}
            for row in _rows(cur, f"select * from {table}"):
                k = tuple(_plain(row[c]) for c in key)
                value = {c: _plain(x) for c, x in row.items() if c not in left_out}
                rows.setdefault(k, []).append(value)
            out[table] = rows
    return out


def compare_master_data(reference: dict, faulted: dict) -> list[tuple[str, str]]:
    v = []
    for table, ref_rows in reference.items():
        got_rows = faulted[table]
        key_names = ",".join(MASTER_DATA[table][0])
        for k in sorted(set(ref_rows) | set(got_rows), key=repr):
            want = ref_rows.get(k, [])
            got = got_rows.get(k, [])
            where = f"app {table} ({key_names})={k[0] if len(k) == 1 else k}"
            if not got:
                v.append(("master data differs", f"{where} is missing; the reference has {want[0]}"))
            elif not want:
                v.append(("master data differs", f"{where} is extra: {got[0]}"))
            elif len(got) != len(want):
                v.append(("master data differs", f"{where}: {len(got)} rows, the reference has {len(want)}"))
            elif got != want:
                diff = {c: (want[0].get(c), got[0].get(c))
                        for c in want[0] if want[0].get(c) != got[0].get(c)}
                v.append(("master data differs", f"{where}: (reference, faulted) {diff}"))
    return v
