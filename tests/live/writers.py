"""The people at work while synchub runs: ERP writers that edit rows and set their pending markers as
the ERP does, each timing its own write transactions, and app writers that enter customers and orders
as the app does. Cues from synchub's monitor log make sure that in every run some second edits land
while the export of their table is under way."""

from __future__ import annotations

import collections
import decimal
import random
import threading
import time

import pymysql
from harness import company
from monitorlog import MonitorLog

STATUSES = ("F", "E", "B", "P")  # invoiced, delivered, blocked, in preparation; never "C", the import's own
NEW_CUSTOMER_START = 200_000  # app customers entered during the run
NEW_CUSTOMER_ORDER_START = 100_000  # app orders of those customers
EXISTING_CUSTOMER_ORDER_START = 150_000  # app orders of customers the ERP knows


def _money(rnd: random.Random, low: int, high: int) -> decimal.Decimal:
    return decimal.Decimal(rnd.randint(low * 100, high * 100)) / 100


class Writer(threading.Thread):
    """One session, one kind of edit, a few edits a second until `stop` is set. Every write
    transaction (statements and commit) is timed; one that fails is rolled back and counted."""

    refresh_seconds = 3.0
    keys_sql = ""  # the keys of the rows to edit, in the first column
    cue_line: str | None = None  # the monitor log line with which synchub begins to export the table

    def __init__(self, server: company.Server, database: str, stop: threading.Event, seed: int,
                 counts: company.Counts, aim_within: float = 0.15):
        super().__init__(name=type(self).__name__, daemon=True)
        self.counts = counts
        self.aim_within = aim_within  # seconds after a cue within which the row is edited again
        self.con = server.connect(database)
        self.con.autocommit(False)
        self.session = self.con.thread_id()
        self.stop = stop
        self.cue = threading.Event()
        self.rnd = random.Random(f"{seed}:{type(self).__name__}")
        self.waits: list[float] = []  # seconds per write transaction
        self.failures: list[str] = []
        self.edits = collections.Counter()  # table: rows written
        self.twice = 0  # rows edited again within a second
        self.aimed = 0  # of them, edited again on a cue
        self.recent: collections.deque = collections.deque(maxlen=50)  # (time, key) of the last edits
        self.keys: list = []
        self._refreshed: float | None = None
        self.crash: BaseException | None = None

    def run(self) -> None:
        try:
            while not self.stop.is_set():
                if self._refreshed is None or time.monotonic() - self._refreshed > self.refresh_seconds:
                    self.keys = self.read_keys()
                    self._refreshed = time.monotonic()
                if self.cue.wait(self.rnd.uniform(0.15, 0.45)):
                    self.cue.clear()
                    self.aim()
                elif self.keys and not self.stop.is_set():
                    self.step(self.rnd.choice(self.keys))
        except BaseException as e:  # reported by the test: a writer that died edits no more
            self.crash = e
        finally:
            self.con.close()

    def read(self, sql: str, args=None) -> list[tuple]:
        with self.con.cursor() as cur:
            cur.execute(sql, args)
            rows = cur.fetchall()
        self.con.commit()  # a fresh snapshot for the next read
        return list(rows)

    def write(self, table: str, statements: list[tuple[str, tuple]]) -> bool:
        started = time.perf_counter()
        try:
            with self.con.cursor() as cur:
                for sql, args in statements:
                    cur.execute(sql, args)
            self.con.commit()
        except pymysql.err.OperationalError as e:  # lock wait timeout, deadlock
            self.con.rollback()
            self.failures.append(f"{table}: {e.args[0]} {e.args[1]} after {time.perf_counter() - started:.1f} s")
            return False
        finally:
            self.waits.append(time.perf_counter() - started)
        self.edits[table] += 1
        return True

    def edit_row(self, key) -> bool:
        if not self.edit(key):
            return False
        self.recent.append((time.monotonic(), key))
        return True

    def step(self, key) -> None:
        if self.edit_row(key):
            self.twice_soon(key)

    def twice_soon(self, key) -> None:
        """Now and then the same row again within a second: it may land between synchub's read of
        the row and its marker."""
        if self.rnd.random() < 0.35 and not self.stop.wait(self.rnd.uniform(0.03, 0.6)):
            if self.edit_row(key):
                self.twice += 1

    def aim(self) -> None:
        """synchub has just begun to export this writer's table: a row edited within the last second,
        pending when the export read it, is edited again while its chunk travels to the app (between
        the read and the marker, or while the marker waits for the app)."""
        now = time.monotonic()
        rows = [key for t, key in self.recent if t > now - 1.0]
        if rows and not self.stop.wait(self.rnd.uniform(0.005, self.aim_within)):
            if self.edit_row(self.rnd.choice(rows)):
                self.twice += 1
                self.aimed += 1

    def read_keys(self) -> list:
        return [r[0] for r in self.read(self.keys_sql)]

    def edit(self, key) -> bool:
        raise NotImplementedError


# ---------------------------------------------------------------------------------------------------
# The ERP: each edit sets the row's pending marker, as the ERP does on a change.


class CustomerWriter(Writer):
    cue_line = "ENVIANDO TABELA cliente"
    keys_sql = "select codigo from cliente where opcao = 'CLIENTE'"

    def __init__(self, *args):
        super().__init__(*args)
        self.edited: set[int] = set()

    def edit(self, codigo: int) -> bool:
        r = self.rnd
        n = r.randrange(1_000_000)
        fantasia = r.choice(["", None, f"Loja {codigo}.{n}", f"loja d'Ávila {n}"])
        bairro = r.choice([None, 9999] + list(range(1, self.counts.bairros + 1)))
        sql = ("update cliente set razao = %s, fantasia = %s, bairro = %s, telefone = %s, email = %s, "
               "limite = %s, sincronizado = 0 where codigo = %s")
        args = (f"Comércio {codigo} rev {n}", fantasia, bairro, f"31 9{n:07d}",
                r.choice([None, f"c{codigo}.{n}@exemplo.com.br"]), _money(r, 0, 50000), codigo)
        if not self.write("cliente", [(sql, args)]):
            return False
        self.edited.add(codigo)
        return True


class ProductWriter(Writer):
    cue_line = "ENVIANDO TABELA produto"
    keys_sql = "select codigo from produto"


    def edit(self, codigo: int) -> bool:
        r = self.rnd
        custo = _money(r, 1, 200)
        sql = ("update produto set nome = %s, custo1 = %s, preco = %s, marca = %s, sincronizado = 'N' "
               "where codigo = %s")
        args = (f"Produto {codigo} rev {r.randrange(1_000_000)}", custo, custo * 2,
                r.choice([None] + list(range(1, self.counts.brands + 1))), codigo)
        return self.write("produto", [(sql, args)])


class CityWriter(Writer):
    cue_line = "ENVIANDO TABELA cidade"
    keys_sql = "select codigo from cidade"

    def edit(self, codigo: int) -> bool:
        sql = "update cidade set nome = %s, uf = %s, sincronizado = 'N' where codigo = %s"
        args = (f"Cidade {codigo} rev {self.rnd.randrange(1_000_000)}", self.rnd.choice(["MG", "SP", "GO"]), codigo)
        return self.write("cidade", [(sql, args)])


class PriceWriter(Writer):
    cue_line = "ENVIANDO TABELA items_tabela"
    keys_sql = "select codigo from items_tabela"

    def edit(self, codigo: int) -> bool:
        sql = "update items_tabela set valor = %s, sincronizado = 'N' where codigo = %s"
        return self.write("items_tabela", [(sql, (_money(self.rnd, 1, 300), codigo))])


class StockWriter(Writer):
    """Entries of existing (sector, product, batch) groups, with the group's due date: purchases,
    sales, now and then one that sells the group out; and corrections of an entry's quantity."""

    refresh_seconds = 1e9  # the groups are those the company starts with

    def read_keys(self) -> list:
        return self.read("select setor, produto, lote, min(vencimento) from est_items where setor >= 1 "
                         "group by setor, produto, lote")

    def edit(self, group: tuple) -> bool:
        setor, produto, lote, vencimento = group
        r = self.rnd
        where = "setor = %s and produto = %s and lote <=> %s"
        total = self.read(f"select coalesce(sum(quantidade), 0) from est_items where {where}",
                          (setor, produto, lote))[0][0]
        if r.random() < 0.3:
            entries = self.read(f"select codigo from est_items where {where}", (setor, produto, lote))
            sql = "update est_items set quantidade = %s where codigo = %s"
            return self.write("est_items", [(sql, (r.randint(-20, 60), r.choice(entries)[0]))])
        if total > 0 and r.random() < 0.25:
            quantity = -total  # sold out
        else:
            quantity = r.choice([r.randint(1, 40), -r.randint(1, 15)])
        sql = ("insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, tipo, "
               "est_mov) values (%s, %s, %s, %s, %s, %s, 1, %s, %s)")
        args = (setor, produto, lote, vencimento, quantity, _money(r, 1, 100), "E" if quantity > 0 else "S",
                1 if quantity > 0 else 2)
        return self.write("est_items", [(sql, args)])


class StatusWriter(Writer):
    """The office changes the status of orders that came from the app and are in the ERP."""

    refresh_seconds = 1.0
    cue_line = "ENVIANDO STATUS DE pedido"  # written once the statuses to return were read

    def __init__(self, *args):
        super().__init__(*args)
        self.status: dict[int, str] = {}

    def read_keys(self) -> list:
        rows = self.read("select codigo, status from pedido where id_integracao > 0 and status <> 'C'")
        self.status.update(rows)
        return [codigo for codigo, _ in rows]

    def edit(self, codigo: int) -> bool:
        new = self.rnd.choice([s for s in STATUSES if s != self.status.get(codigo)])
        sql = "update pedido set status = %s, sincronizado = 0 where codigo = %s"
        if not self.write("pedido", [(sql, (new, codigo))]):
            return False
        self.status[codigo] = new
        return True


ERP_WRITERS = (CustomerWriter, ProductWriter, CityWriter, PriceWriter, StockWriter, StatusWriter)


# ---------------------------------------------------------------------------------------------------
# The app: each order is written with its items in one transaction, a new customer with its first
# order, as the app's server stores what a salesperson sends.


class OrderWriter(Writer):
    first_order = 0

    def __init__(self, *args):
        super().__init__(*args)
        self.orders = 0  # keys given out
        self.created = 0  # orders stored
        self.shown = [p for p in range(1, self.counts.products + 1) if p % self.counts.hidden_every]

    def order(self, customer: int) -> list[tuple[str, tuple]]:
        r = self.rnd
        self.orders += 1
        codigo = self.first_order + self.orders
        items = []
        for produto in r.sample(self.shown, r.randint(1, 4)):
            quantity, price = r.randint(1, 12), _money(r, 1, 50)
            items.append((codigo, produto, quantity, price, quantity * price))
        total = sum(i[4] for i in items)
        statements = [(
            "insert into pedido (codigo, cliente, usuario, empresa, setor, condicao, forma_pagto, data, hora, "
            "datahora_recebido, soma, total, total_produto, frete, desconto, observacao, status, sincronizado) "
            "values (%s, %s, %s, %s, 1, %s, 2, current_date, current_time, now(), %s, %s, %s, 0, 0, %s, 'A', 'N')",
            (codigo, customer, r.randint(1, self.counts.users), company.EMPRESA, company.THREE_INSTALMENTS,
             total, total, total, r.choice([None, f"Pedido {codigo}: falar com \"Seu Zé\""])),
        )]
        statements += [("insert into items_pedido (pedido, produto, quantidade, valor, total) "
                        "values (%s, %s, %s, %s, %s)", item) for item in items]
        return statements

    def step(self, key) -> None:
        if self.edit(key):
            self.created += 1


class NewCustomerOrderWriter(OrderWriter):
    refresh_seconds = 1e9
    first_order = NEW_CUSTOMER_ORDER_START

    def __init__(self, *args):
        super().__init__(*args)
        self.customers = 0

    def read_keys(self) -> list:
        return [None]

    def edit(self, _) -> bool:
        self.customers += 1
        n = self.customers
        codigo = NEW_CUSTOMER_START + n
        customer = (
            "insert into cliente (codigo, razao, fantasia, cpf_cnpj, endereco, bairro, cidade, telefone, "
            "vendedor, sincronizado) values (%s, %s, %s, %s, %s, %s, %s, '31 98888-0000', %s, 0)",
            (codigo, f"Cliente novo {n}" + (" d'Ávila" if n % 3 == 0 else ""), "" if n % 4 == 0 else f"Novo {n}",
             f"700.{n:06d}-00", f"Rua Viva, {n}", "centro" if n % 2 else f"Jardim vivo {n % 5}",
             self.rnd.randint(1, self.counts.cities), self.rnd.randint(1, self.counts.users)),
        )
        return self.write("cliente", [customer] + self.order(codigo))


class ExistingCustomerOrderWriter(OrderWriter):
    first_order = EXISTING_CUSTOMER_ORDER_START
    keys_sql = "select codigo from cliente where id_interno is not null"

    def edit(self, customer: int) -> bool:
        return self.write("pedido", self.order(customer))


APP_WRITERS = (NewCustomerOrderWriter, ExistingCustomerOrderWriter)


class Cues(threading.Thread):
    """Follows the ERP's monitor log and cues each writer whose table synchub begins to export;
    `any_cue` is set at each such cue."""

    def __init__(self, server: company.Server, erp: str, stop: threading.Event, writers: list[Writer]):
        super().__init__(name="Cues", daemon=True)
        self.log = MonitorLog(server, erp)
        self.session = self.log.con.thread_id()
        self.by_line = {w.cue_line: w for w in writers if w.cue_line}
        self.stop = stop
        self.any_cue = threading.Event()
        self.crash: BaseException | None = None

    def run(self) -> None:
        try:
            while not self.stop.is_set():
                seen = len(self.log.lines)
                self.log.poll()
                for _, line in self.log.lines[seen:]:
                    if line in self.by_line:
                        self.by_line[line].cue.set()
                        self.any_cue.set()
                self.stop.wait(0.005)
        except BaseException as e:
            self.crash = e
        finally:
            self.log.con.close()


def percentile(values: list[float], p: float) -> float:
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(p / 100 * len(ordered)) - 1))]
