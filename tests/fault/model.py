"""A model of one synchronisation cycle, written from the rules and not from the program.

read() takes both databases as they stand before a cycle; expect() plays the cycle on that copy in
plain Python (the exports, the imports of customers, cities and orders, the status return) and
returns what the databases must hold afterwards: for every row a step carries over, the columns the
step writes and the markers it sets; for every row left behind (refused by a trap, or after the
refused row of its table), the marker that stays pending. check() compares that with the databases
after the cycle, one readable line per difference.

The model leaves out what it need not know to catch a rule that is wrong at every chunk size:
moments, installments, the activity log, the monitor log, and the fate of a row whose app marker
was refused on the ERP side (the row stays pending in the app; the next cycle finds or makes it).
A refused row is never carried over: a product photo, too, is marked only once the app holds it.

Keys the servers generate are not guessed: a new row is named by what identifies it (an ERP
customer by the app key it keeps, an ERP order by its app order, an app customer by its ERP
customer, ...) and looked up so after the cycle.
"""

from __future__ import annotations

import dataclasses
import datetime
import decimal
import hashlib
import itertools
from pathlib import Path
from typing import Callable

ERP_TABLES = ("usuario", "parametros", "forma_pagto", "condicao", "cliente", "bairro", "cidade", "produto",
              "marca", "modelo", "grupo", "unidade", "est_items", "est_mov", "items_tabela", "tabela_preco",
              "fotos", "ct_receber", "pedido", "items_pedido", "pedido_fotos", "chat")
APP_TABLES = ("usuario", "parametros", "forma_pagto", "condicao", "cliente", "cidade", "produto", "estoque",
              "items_tabela", "fotos", "financeiro", "pedido", "items_pedido", "pedido_fotos")
# Stock movements whose latest entry gives an imported item its cost.
REFUSALS_IN_A_ROW = 20  # refused rows in a row that end an export
COST_KINDS = {"TRANSFORMACAO", "IMPORTACAO", "COMPRA", "ESTOQUEINICIAL", "CONSIGNA_ENTRADA", "DESMEMBRAMENTO",
              "GERADOR", "PRODUCAO"}
CANCELLED = "CANCELADO PELO MONITOR POR CONTER ALGUM ERRO. Erro:"

# What a trap does to one write of a step: None lets it through; "write" refuses the row's write
# (the app row of an export, the new ERP row of an import), "marker" refuses its marker.
# Called as refuses(step, row, target): `row` the source row, `target` the row it would update
# (None for an insert). Steps: the exported table's name, "import cliente", "import cidade", "item".
Refuses = Callable[[str, dict, "dict | None"], "str | None"]


@dataclasses.dataclass(frozen=True)
class Settings:
    empresa: int
    tipomovimento: int
    historico: int
    tabelacusto: int

    @classmethod
    def from_ini(cls, path: Path) -> "Settings":
        values = dict(line.split("=", 1) for line in path.read_text().splitlines() if "=" in line)
        return cls(int(values["EMPRESA"]), int(values["TIPOMOVIMENTO"]), int(values["HISTORICO"]),
                   int(values["TABELACUSTO"]))


# ---------------------------------------------------------------------------------------------------
# The databases as Python values


@dataclasses.dataclass
class Table:
    columns: list[str]
    rows: list[dict]


@dataclasses.dataclass
class State:
    erp: dict[str, Table]
    app: dict[str, Table]
    today: datetime.date  # the ERP server's date
    order_marker_default: object  # what a new ERP order's sincronizado starts at


def _read(con, tables) -> dict[str, Table]:
    out = {}
    with con.cursor() as cur:
        for t in tables:
            cur.execute(f"select * from `{t}`")
            columns = [d[0] for d in cur.description]
            out[t] = Table(columns, [dict(zip(columns, r)) for r in cur.fetchall()])
    return out


def read(server, erp: str, app: str) -> State:
    with server.connect(erp) as con:
        erp_tables = _read(con, ERP_TABLES)
        with con.cursor() as cur:
            cur.execute("select current_date")
            today = cur.fetchone()[0]
            cur.execute("select column_default from information_schema.columns where table_schema = %s "
                        "and table_name = 'pedido' and column_name = 'sincronizado'", (erp,))
            default = cur.fetchone()[0]
    with server.connect(app) as con:
        app_tables = _read(con, APP_TABLES)
    marker = None if default in (None, "NULL") else int(str(default).strip("'"))
    return State(erp_tables, app_tables, today, marker)


# ---------------------------------------------------------------------------------------------------
# Values the model cannot know before the cycle

_sequence = itertools.count()


@dataclasses.dataclass(frozen=True)
class Ref:
    """The key of a row the cycle makes, found after it by `column` = `value` in `side`.`table`."""

    side: str
    table: str
    column: str
    value: object
    unique: bool = True  # more than one such row is itself a fault
    seq: int = dataclasses.field(default_factory=lambda: next(_sequence), compare=False)

    def __repr__(self) -> str:
        return f"<{self.side} {self.table} with {self.column}={self.value!r}>"


def erp_customer_of(app_codigo) -> Ref:
    return Ref("erp", "cliente", "id_internet", app_codigo)


def app_customer_of(erp_codigo) -> Ref:
    # The export updates the first of several app rows that hold one ERP customer.
    return Ref("app", "cliente", "id_interno", erp_codigo, unique=False)


def erp_city_of(cod) -> Ref:
    return Ref("erp", "cidade", "id_cidade", cod)


def erp_order_of(app_codigo) -> Ref:
    return Ref("erp", "pedido", "id_integracao", app_codigo)


def neighbourhood(name: str) -> Ref:
    return Ref("erp", "bairro", "nome", name, unique=False)


class Matcher:
    def matches(self, value) -> bool:
        raise NotImplementedError


class StartsWith(Matcher):
    def __init__(self, prefix: str):
        self.prefix = prefix

    def matches(self, value) -> bool:
        return isinstance(value, str) and value.startswith(self.prefix)

    def __repr__(self) -> str:
        return f"<text starting {self.prefix!r}>"


class NotNull(Matcher):
    def matches(self, value) -> bool:
        return value is not None

    def __repr__(self) -> str:
        return "<any value but NULL>"


class OneOf(Matcher):
    def __init__(self, values):
        self.values = list(values)

    def matches(self, value) -> bool:
        return any(_same(v, value) for v in self.values)

    def __repr__(self) -> str:
        return f"<one of {self.values!r}>"


def _norm(value):
    """One form per value: numbers of any type and scale alike, a date written into a date-time column
    as the date."""
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float, decimal.Decimal)):
        return decimal.Decimal(str(value)).normalize()
    if isinstance(value, datetime.datetime) and value.time() == datetime.time(0):
        return value.date()
    return value


def _same(expected, actual) -> bool:
    return _norm(expected) == _norm(actual)


def upper(text: str) -> str:
    """The letters a to z upper-cased; every other character, accented letters included, as it was."""
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in text)


def text(value) -> str:
    return "" if value is None else str(value)


def integer(value) -> int:
    return 0 if value is None else int(value)


def copy_by_name(source: dict, source_columns, target_columns, skip=()) -> dict:
    """The source columns the target has (names without regard to case), but those named in `skip`."""
    targets = {c.lower(): c for c in target_columns}
    return {targets[c.lower()]: source[c] for c in source_columns
            if c not in skip and c.lower() in targets}


def _order_key(codigo):
    # A generated key is above every key present; generated ones come in the order they were made.
    if isinstance(codigo, Ref):
        return (1, codigo.seq)
    return (2, 0) if codigo is None else (0, codigo)


# How an export finds the app row of a source row.
def by_codigo(row: dict) -> dict:
    return {"codigo": row["codigo"]}


def stock_key(row: dict) -> dict:
    return {"setor": row["setor"], "produto": row["produto"], "lote": row["lote"]}


def price_key(row: dict) -> dict:
    return {"tabela": row["tabela"], "produto": row["produto"]}


# ---------------------------------------------------------------------------------------------------
# Expectations


class Row(dict):
    """A row of the model's copy; `said` holds the columns whose value the model vouches for."""

    def __init__(self, values: dict):
        super().__init__(values)
        self.said: set[str] = set()
        self.gone = False


@dataclasses.dataclass
class Rows:
    """The rows of `side`.`table` that match `where` (all when empty), as a multiset of `columns`."""

    side: str
    table: str
    where: dict
    columns: tuple
    rows: list[tuple]
    why: str


@dataclasses.dataclass
class Absent:
    side: str
    table: str
    where: dict
    why: str


class Model:
    def __init__(self, before: State, refuses: Refuses, settings: Settings):
        self.before = before
        self.refuses = refuses
        self.settings = settings
        self.erp = {t: [Row(r) for r in table.rows] for t, table in before.erp.items()}
        self.app = {t: [Row(r) for r in table.rows] for t, table in before.app.items()}
        self.touched: list[tuple[str, str, Row, str]] = []  # side, table, row, rule
        self.sets: list[Rows] = []
        self.absent: list[Absent] = []

    def columns(self, side: str, table: str) -> list[str]:
        return (self.before.erp if side == "erp" else self.before.app)[table].columns

    def put(self, side: str, table: str, row: Row, why: str, **values) -> None:
        row.update(values)
        row.said.update(values)
        self.touched.append((side, table, row, why))

    def hold(self, side: str, table: str, row: Row, why: str, *columns: str) -> None:
        """The row must still read what it read before the cycle in `columns`."""
        row.said.update(columns)
        self.touched.append((side, table, row, why))

    def new(self, side: str, table: str, values: dict) -> Row:
        row = Row({c: None for c in self.columns(side, table)})
        row.update(values)
        (self.erp if side == "erp" else self.app)[table].append(row)
        return row

    def first(self, side: str, table: str, order: str, **where) -> Row | None:
        rows = [r for r in (self.erp if side == "erp" else self.app)[table]
                if not r.gone and all(_same(r[c], v) for c, v in where.items())]
        return min(rows, key=lambda r: _order_key(r[order]), default=None)

    # -----------------------------------------------------------------------------------------------
    # Outbound

    def export(self, table: str, source: list[tuple[Row, dict, list[str]]], key: Callable, order: str,
               write: Callable, mark: Callable | None, withdraw: Callable | None = None) -> None:
        """One table's export: for each (ERP row, source values, source columns) in order, the first app
        row (by `order`) that `key` names is updated, or a new one made, with `write`'s values; then
        `mark` marks the ERP row. A refused row stays pending and the rows after it go on; twenty
        refused in a row end the table, the rows after them left pending."""
        stopped = False
        in_a_row = 0
        for erp_row, source_row, source_columns in source:
            where = key(source_row)
            target = self.first("app", table, order, **where)

            def untouched(why: str) -> None:
                if target is not None:
                    self.hold("app", table, target, why, *write(source_row, source_columns, target))
                else:
                    self.absent.append(Absent("app", table, where, why))

            if stopped:
                if mark is not None:
                    self.hold("erp", table, erp_row, f"{table} is left pending after a refused row",
                              "sincronizado")
                else:
                    untouched(f"{table} is not written after a refused row")
                continue
            if withdraw is not None and withdraw(source_row):
                for r in self.app[table]:
                    if all(_same(r[c], v) for c, v in where.items()):
                        r.gone = True
                self.absent.append(Absent("app", table, where, f"{table} of a hidden list is withdrawn"))
                mark(erp_row, None)
                continue
            refusal = self.refuses(table, source_row, target)
            if refusal is not None:
                in_a_row += 1
                stopped = in_a_row >= REFUSALS_IN_A_ROW
            else:
                in_a_row = 0
            if refusal == "write":
                if mark is not None:
                    self.hold("erp", table, erp_row, f"a refused {table} row stays pending", "sincronizado")
                untouched(f"a refused {table} row is not written")
                continue
            row = target if target is not None else self.new("app", table, {})
            self.put("app", table, row, f"{table} holds the exported row",
                     **write(source_row, source_columns, target))
            if refusal == "marker":
                # The app row goes first: a refused marker leaves it written and the ERP row pending.
                self.hold("erp", table, erp_row, f"{table} whose marker was refused stays pending",
                          "sincronizado")
            elif mark is not None:
                mark(erp_row, row)

    def default_mark(self, table: str) -> Callable:
        def mark(erp_row: Row, _app_row) -> None:
            self.put("erp", table, erp_row, f"an exported {table} row is marked", sincronizado="S")
        return mark

    def plain_source(self, table: str, rows: list[Row]) -> list:
        columns = self.columns("erp", table)
        return [(r, r, columns) for r in sorted(rows, key=lambda r: r["codigo"])]

    def copier(self, app_table: str, skip=()) -> Callable:
        app_columns = self.columns("app", app_table)
        return lambda row, columns, _target: copy_by_name(row, columns, app_columns, skip)

    def export_usuario(self) -> None:
        employees = [c for c in self.erp["cliente"] if c["opcao"] == "FUNCIONARIO"]
        columns = ["tabela_preco", "desconto_maximo"] + self.columns("erp", "usuario")
        source = []
        for u in sorted(self.erp["usuario"], key=lambda r: r["codigo"]):
            if u["sincronizado"] != "N":
                continue
            mine = [e for e in employees if e["usuario"] == u["codigo"]] or [{"tabela_preco": 0,
                                                                              "desconto_maximo": 0}]
            # One source row per employee row: the last one written stays, in no fixed order.
            row = dict(u, tabela_preco=OneOf(integer(e["tabela_preco"]) for e in mine),
                       desconto_maximo=OneOf(e["desconto_maximo"] or 0 for e in mine))
            source.append((u, row, columns))
        self.export("usuario", source, by_codigo, "codigo", self.copier("usuario"), self.default_mark("usuario"))

    def export_pending(self, table: str) -> None:
        rows = [r for r in self.erp[table] if r["sincronizado"] == "N"]
        self.export(table, self.plain_source(table, rows), by_codigo, "codigo", self.copier(table),
                    self.default_mark(table))

    def export_mirrored(self, table: str) -> None:
        shown = [r for r in self.erp[table] if r["visualiza_app"] == "S"]
        columns = self.columns("erp", table)
        app_columns = self.columns("app", table)
        copied = [copy_by_name(r, columns, app_columns) for r in sorted(shown, key=lambda r: r["codigo"])]
        names = tuple(copied[0]) if copied else ()
        self.sets.append(Rows("app", table, {}, names, [tuple(c[n] for n in names) for c in copied],
                              f"app {table} mirrors the ERP rows shown in the app"))
        for r in shown:
            self.put("erp", table, r, f"a mirrored {table} row is marked", sincronizado="S")

    def export_cliente(self) -> None:
        rows = [r for r in self.erp["cliente"] if r["sincronizado"] == 0 and r["opcao"] == "CLIENTE"]
        app_columns = self.columns("app", "cliente")
        names = {b["codigo"]: b["nome"] for b in self.erp["bairro"]}

        def write(row, columns, target):
            values = copy_by_name(row, columns, app_columns, skip=("codigo",))
            values["bairro"] = upper(text(names.get(integer(row["bairro"]))))
            values["id_interno"] = row["codigo"]
            if text(row["fantasia"]) == "":
                values["fantasia"] = upper(text(row["razao"]))
            if integer(row["id_internet"]) > 0:
                values["codigo"] = row["id_internet"]
            elif target is None:
                values["codigo"] = app_customer_of(row["codigo"])
            return values

        def mark(erp_row, app_row):
            self.put("erp", "cliente", erp_row, "an exported customer keeps its app key",
                     id_internet=app_row["codigo"], sincronizado=1)

        self.export("cliente", self.plain_source("cliente", rows), lambda row: {"id_interno": row["codigo"]},
                    "codigo", write, mark)

    def export_produto(self) -> None:
        descriptions = {t: {r["codigo"]: r["descricao"] for r in self.erp[t]}
                        for t in ("marca", "modelo", "grupo", "unidade")}
        columns = ["precominimo"] + self.columns("erp", "produto") + [
            "estoque", "nomemodelo", "nomemarca", "descgrupo", "nomeunidade"]
        source = []
        for p in sorted(self.erp["produto"], key=lambda r: r["codigo"]):
            if p["sincronizado"] != "N":
                continue
            row = dict(p, precominimo=p["custo1"], estoque=0,
                       nomemodelo=descriptions["modelo"].get(p["modelo"]),
                       nomemarca=descriptions["marca"].get(p["marca"]),
                       descgrupo=descriptions["grupo"].get(p["grupo"]),
                       nomeunidade=descriptions["unidade"].get(p["unidade"]))
            source.append((p, row, columns))
        self.export("produto", source, by_codigo, "codigo", self.copier("produto"),
                    self.default_mark("produto"))

    def export_estoque(self) -> None:
        shown = {p["codigo"] for p in self.erp["produto"] if p["mostrarnoapp"] == "S"}
        sums: dict[tuple, decimal.Decimal] = {}
        for e in self.erp["est_items"]:
            if e["produto"] in shown and e["setor"] is not None and e["setor"] >= 1:
                key = (e["setor"], e["produto"], text(e["lote"]))
                sums[key] = sums.get(key, 0) + (e["quantidade"] or 0)
        # A group with nothing to show updates its app row to 0 and makes none.
        source = [(None, {"setor": k[0], "produto": k[1], "lote": k[2], "quantidade": max(q, 0)}, None)
                  for k, q in sorted(sums.items())
                  if q > 0 or self.first("app", "estoque", "id", **stock_key({"setor": k[0], "produto": k[1],
                                                                                "lote": k[2]}))]

        # The batch's due date is any of its entries': the model does not say which.
        def write(row, _columns, _target):
            return {"setor": row["setor"], "produto": row["produto"], "lote": row["lote"],
                    "quantidade": row["quantidade"]}

        self.export("estoque", source, stock_key, "id", write, None)

    def export_items_tabela(self) -> None:
        lists = {t["codigo"]: t for t in self.erp["tabela_preco"]}
        columns = self.columns("erp", "items_tabela") + ["descricao", "permitedesconto", "mostrarnoapp"]
        app_columns = self.columns("app", "items_tabela")
        source = []
        for i in sorted(self.erp["items_tabela"], key=lambda r: r["codigo"]):
            if (i["sincronizado"] or "N") != "N":
                continue
            price_list = lists.get(i["tabela"], {})
            row = dict(i, descricao=price_list.get("descricao"), permitedesconto=price_list.get("permitedesconto"),
                       mostrarnoapp=price_list.get("mostrarnoapp"))
            source.append((i, row, columns))

        def write(row, cols, _target):
            values = copy_by_name(row, cols, app_columns, skip=("mostrarnoapp",))
            if "codigo" in values:
                values["codigo"] = 0
            return values

        self.export("items_tabela", source, price_key, "tabela", write, self.default_mark("items_tabela"),
                    withdraw=lambda row: row["mostrarnoapp"] != "S")

    def export_fotos(self) -> None:
        rows = [r for r in self.erp["fotos"] if r["sincronizado"] == "N"]
        self.export("fotos", self.plain_source("fotos", rows), by_codigo, "codigo", self.copier("fotos"),
                    self.default_mark("fotos"))

    def export_receivables(self) -> None:
        columns = ("ct_receber", "cliente", "parcela", "vencimento", "valor")
        rows = [(c["codigo"], c["cliente"], c["parcela"], c["vencimento"], c["valor"])
                for c in self.erp["ct_receber"]
                if c["vencimento"] is not None and c["vencimento"] < self.before.today
                and (c["valor"] or 0) > 0 and c["status"] == "A"]
        self.sets.append(Rows("app", "financeiro", {}, columns, rows, "financeiro holds the overdue receivables"))

    # -----------------------------------------------------------------------------------------------
    # Inbound

    def import_rows(self, table: str, pending, lookup: Callable, create: Callable, mark: Callable) -> None:
        """The pending app rows of `table` in the order of their codigo (those refused in an earlier
        cycle last, which the traps make no matter): each one is imported by import_row. A refused row
        stays pending and the others go on; a refused app marker ends the import."""
        stopped = False
        for row in sorted((r for r in self.app[table] if pending(r["sincronizado"])),
                          key=lambda r: _order_key(r["codigo"])):
            if stopped:
                self.hold("app", table, row, f"app {table} is left pending after a refused marker", "sincronizado")
                continue
            stopped = self.import_row(table, row, lookup, create, mark) == "marker"

    def import_row(self, table: str, row: Row, lookup: Callable, create: Callable, mark: Callable) -> str | None:
        """One pending app row: made in the ERP by `create` unless `lookup` finds it there, then marked
        by `mark`. Returns the refusal that kept it pending, if any."""
        found = lookup(row)
        refusal = self.refuses(f"import {table}", row, found)
        if refusal is not None:
            self.hold("app", table, row, f"a refused app {table} row stays pending", "sincronizado")
            if refusal == "write" and found is None:
                where = {"id_cidade": row["cod"]} if table == "cidade" else {"id_internet": row["codigo"]}
                self.absent.append(Absent("erp", table, where, f"a refused {table} is not in the ERP"))
            return refusal
        mark(row, found if found is not None else create(row))
        return None

    def import_cliente(self, only: Row | None = None) -> None:
        """The customer import, or with `only` the import of that one app customer."""
        erp_columns = self.columns("erp", "cliente")
        app_columns = self.columns("app", "cliente")

        def create(row):
            name = upper(text(row["bairro"]))
            bairro = self.first("erp", "bairro", "codigo", nome=name)
            if bairro is None:
                bairro = self.new("erp", "bairro", {"codigo": neighbourhood(name), "nome": name})
                self.put("erp", "bairro", bairro, "a new neighbourhood is made by its upper-cased name",
                         nome=name)
            erp_row = self.new("erp", "cliente", {"codigo": erp_customer_of(row["codigo"])})
            values = copy_by_name(row, app_columns, erp_columns, skip=("codigo", "sincronizado", "bairro"))
            self.put("erp", "cliente", erp_row, "an app customer reaches the ERP", **values,
                     id_internet=row["codigo"], bairro=bairro["codigo"], sincronizado=1)
            return erp_row

        def mark(row, erp_row):
            self.put("app", "cliente", row, "an imported app customer is marked with its ERP key",
                     sincronizado=1, id_interno=erp_row["codigo"])

        def lookup(row):
            return self.first("erp", "cliente", "codigo", id_internet=row["codigo"])

        if only is not None:
            self.import_row("cliente", only, lookup, create, mark)
        else:
            self.import_rows("cliente", lambda s: s == 0, lookup, create, mark)

    def import_cidade(self) -> None:
        erp_columns = self.columns("erp", "cidade")
        app_columns = self.columns("app", "cidade")

        def create(row):
            erp_row = self.new("erp", "cidade", {"codigo": erp_city_of(row["cod"])})
            values = copy_by_name(row, app_columns, erp_columns, skip=("codigo", "sincronizado", "bairro"))
            self.put("erp", "cidade", erp_row, "an app city reaches the ERP", **values,
                     id_cidade=integer(row["cod"]), sincronizado="S")
            return erp_row

        def mark(row, erp_row):
            self.put("app", "cidade", row, "an imported app city takes the ERP's number", sincronizado="S",
                     codigo=erp_row["codigo"])

        self.import_rows("cidade", lambda s: s == "N",
                         lambda row: self.first("erp", "cidade", "codigo", codigo=row["codigo"]), create, mark)

    def item_cost(self, produto):
        s = self.settings
        if s.tabelacusto > 0:
            row = next((i for i in self.erp["items_tabela"] if i["tabela"] == s.tabelacusto
                        and i["produto"] == produto), None)
            return (row and row["valor"]) or 0
        kinds = {m["codigo"]: m["sigla"] for m in self.erp["est_mov"]}
        entries = [e for e in self.erp["est_items"] if e["produto"] == produto and e["empresa"] == s.empresa
                   and e["tipo"] == "E" and kinds.get(e["est_mov"]) in COST_KINDS]
        latest = max(entries, key=lambda e: e["codigo"], default=None)
        return (latest and latest["valor"]) or 0

    def import_pedido(self) -> None:
        erp_columns = self.columns("erp", "pedido")
        app_columns = self.columns("app", "pedido")
        s = self.settings

        tried = set()  # customers imported for an order: once in the import

        def create(row):
            codigo = row["codigo"]
            customer = self.first("app", "cliente", "codigo", codigo=integer(row["cliente"]))
            # A customer still pending without an ERP number is imported first, as the customer import would.
            if (customer is not None and customer["sincronizado"] == 0 and not customer["id_interno"]
                    and customer["codigo"] not in tried):
                tried.add(customer["codigo"])
                self.import_cliente(only=customer)
            total_produto = row["total_produto"]
            if total_produto is None or total_produto <= 0:
                total_produto = row["total"]
            values = copy_by_name(row, app_columns, erp_columns, skip=("codigo", "sincronizado", "bairro"))
            values.update(tipomovimento=s.tipomovimento, historico=s.historico,
                          cliente=(customer and customer["id_interno"]) or 0, id_integracao=codigo, nota=2,
                          vias=0, entregador=0, quadrante=0, prazo_entrega=0, cobrar_frete="N", impresso="N",
                          total_produto=total_produto, frete=row["frete"] or 0, desconto=row["desconto"] or 0)
            failed = self.import_items(row)
            if failed:
                values.update(status="C", observacao=StartsWith(CANCELLED))
            erp_row = self.new("erp", "pedido", {"codigo": erp_order_of(codigo),
                                                 "sincronizado": self.before.order_marker_default})
            self.put("erp", "pedido", erp_row, "an app order reaches the ERP completed", **values)
            self.import_photos(row, failed)
            self.sets.append(Rows("erp", "chat", {"movimento": erp_row["codigo"], "tipo": "PEDIDO"}, (),
                                  [] if failed else [()], "an order stored whole is announced once"))
            return erp_row

        def mark(row, erp_row):
            self.put("app", "pedido", row, "an imported app order is marked with its ERP number",
                     sincronizado="S", id_interno=erp_row["codigo"])

        self.import_rows("pedido", lambda v: v == "N",
                         lambda row: self.first("erp", "pedido", "codigo", id_integracao=row["codigo"]),
                         create, mark)

    def import_items(self, order: Row) -> bool:
        """The ERP items of a new order; True when one was refused (the order is then cancelled,
        keeping the items stored before the refused one)."""
        names = {p["codigo"]: p["nome"] for p in self.app["produto"] if not p.gone}
        items = sorted((i for i in self.app["items_pedido"] if i["pedido"] == order["codigo"]),
                       key=lambda i: i["codigo"])
        stored, failed = [], False
        for item in items:
            # No product leaves the cost lookup without its value: the server refuses it.
            if item["produto"] is None or self.refuses("item", item, None):
                failed = True
                break
            values = self.child_copy("items_pedido", dict(item, descricao=names.get(item["produto"])))
            values["custo"] = self.item_cost(item["produto"])
            stored.append(values)
        self.children("items_pedido", order, stored, items, not failed)
        return failed

    def import_photos(self, order: Row, cancelled: bool) -> None:
        """The ERP photos of a new order: none when it was cancelled before them."""
        photos = [p for p in self.app["pedido_fotos"] if p["pedido"] == order["codigo"]]
        copied = [] if cancelled else [self.child_copy("pedido_fotos", p) for p in photos]
        self.children("pedido_fotos", order, copied, photos, not cancelled)

    def child_copy(self, table: str, app_row: dict) -> dict:
        """An app item or photo row as its ERP copy holds it (the order's number aside)."""
        app_columns = self.columns("app", table) + [c for c in app_row if c not in self.columns("app", table)]
        erp_columns = [c for c in self.columns("erp", table) if c != "pedido"]
        return copy_by_name(app_row, app_columns, erp_columns, skip=("pedido", "sincronizado"))

    def children(self, table: str, order: Row, copied: list[dict], app_rows: list[Row], carried: bool) -> None:
        """The ERP `table` rows of a new order are `copied`; its app rows are marked when `carried`."""
        columns = tuple(sorted(copied[0])) if copied else ("pedido",)
        self.sets.append(Rows("erp", table, {"pedido": erp_order_of(order["codigo"])}, columns,
                              [tuple(c[n] for n in columns) for c in copied],
                              f"the ERP order holds the app order's {table} stored before any failure"))
        for row in app_rows:
            if carried:
                self.put("app", table, row, f"the {table} of an imported order are marked", sincronizado="S")
            else:
                self.hold("app", table, row, f"the {table} of a cancelled order stay unmarked", "sincronizado")

    # -----------------------------------------------------------------------------------------------
    # Status return

    def return_status(self) -> None:
        for order in self.erp["pedido"]:
            if order["sincronizado"] != 0 or integer(order["id_integracao"]) <= 0:
                continue
            app_order = self.first("app", "pedido", "codigo", codigo=order["id_integracao"])
            if app_order is None:
                self.hold("erp", "pedido", order, "an order status with no app order stays pending",
                          "sincronizado")
                continue
            self.put("app", "pedido", app_order, "the app order receives the ERP order's status",
                     status=order["status"], hora_status=NotNull())
            self.put("erp", "pedido", order, "a returned order status is marked", sincronizado=1)

    def cycle(self) -> None:
        self.export_receivables()
        self.export_usuario()
        self.export_pending("parametros")
        self.export_mirrored("forma_pagto")
        self.export_mirrored("condicao")
        self.export_cliente()
        self.export_pending("cidade")
        self.export_produto()
        self.export_estoque()
        self.export_items_tabela()
        self.export_fotos()
        self.import_cliente()
        self.import_cidade()
        self.import_pedido()
        self.return_status()


def expect(before: State, refuses: Refuses, settings: Settings) -> Model:
    model = Model(before, refuses, settings)
    model.cycle()
    return model


# ---------------------------------------------------------------------------------------------------
# The comparison


class Unresolved(Exception):
    pass


def _show(value) -> str:
    if isinstance(value, bytes):
        return f"<{len(value)} bytes md5 {hashlib.md5(value).hexdigest()[:8]}>"
    value = _norm(value)
    text_ = format(value, "f") if isinstance(value, decimal.Decimal) else repr(value)
    return text_ if len(text_) <= 90 else text_[:87] + "..."


class After:
    """The databases after the cycle, with the keys of new rows found by what identifies them."""

    def __init__(self, state: State):
        self.state = state

    def rows(self, side: str, table: str) -> list[dict]:
        return (self.state.erp if side == "erp" else self.state.app)[table].rows

    def resolve(self, value):
        if not isinstance(value, Ref):
            return value
        wanted = self.resolve(value.value)
        found = [r for r in self.rows(value.side, value.table) if _same(wanted, r[value.column])]
        if not found:
            raise Unresolved(f"no {value.side} {value.table} row has {value.column} = {_show(wanted)}")
        if value.unique and len(found) > 1:
            raise Unresolved(f"{len(found)} {value.side} {value.table} rows have {value.column} = {_show(wanted)}")
        return min(found, key=lambda r: r["codigo"])["codigo"]

    def where(self, side: str, table: str, where: dict) -> list[dict]:
        wanted = {c: self.resolve(v) for c, v in where.items()}
        return [r for r in self.rows(side, table) if all(_same(v, r[c]) for c, v in wanted.items())]

    def matches(self, expected, actual) -> bool:
        if isinstance(expected, Matcher):
            return expected.matches(actual)
        return _same(self.resolve(expected), actual)


def _where_of(side: str, table: str, row: Row) -> tuple[dict, bool]:
    """How the row is found after the cycle; True when the first of several is meant."""
    if (side, table) == ("app", "estoque"):
        return (stock_key(row), True) if row["id"] is None else ({"id": row["id"]}, False)
    if (side, table) == ("app", "items_tabela"):
        return price_key(row), False
    return {"codigo": row["codigo"]}, False


def check(model: Model, after_state: State) -> list[str]:
    after = After(after_state)
    out: list[str] = []
    seen: set[int] = set()
    for side, table, row, why in model.touched:
        if id(row) in seen or not row.said or row.gone:
            continue
        seen.add(id(row))
        where, first = _where_of(side, table, row)
        name = f"{side} {table} " + ", ".join(f"{c}={v!r}" for c, v in where.items())
        try:
            found = after.where(side, table, where)
        except Unresolved as e:
            out.append(f"{name} ({why}): {e}")
            continue
        if not found:
            out.append(f"{name} ({why}): no such row")
            continue
        if len(found) > 1 and not first:
            out.append(f"{name} ({why}): {len(found)} rows")
            continue
        key = "id" if table == "estoque" else "codigo" if "codigo" in found[0] else None
        actual = min(found, key=lambda r: r[key]) if key else found[0]
        for column in sorted(row.said):
            try:
                ok = after.matches(row[column], actual[column])
            except Unresolved as e:
                out.append(f"{name} {column} ({why}): {e}")
                continue
            if not ok:
                out.append(f"{name} {column} ({why}): model {_show(row[column])}, found {_show(actual[column])}")
    for a in model.absent:
        try:
            found = after.where(a.side, a.table, a.where)
        except Unresolved:
            continue
        if found:
            out.append(f"{a.side} {a.table} {a.where} ({a.why}): {len(found)} rows, the model has none")
    for s in model.sets:
        try:
            found = after.where(s.side, s.table, s.where)
        except Unresolved as e:
            out.append(f"{s.side} {s.table} {s.where} ({s.why}): {e}")
            continue
        want = sorted((tuple(_norm(v) for v in r) for r in s.rows), key=repr)
        got = sorted((tuple(_norm(r[c]) for c in s.columns) for r in found), key=repr)
        if want != got:
            def listed(rows: list[tuple]) -> str:
                return "; ".join("(" + ", ".join(_show(v) for v in r) + ")" for r in rows[:3]) or "none"

            out.append(f"{s.side} {s.table} {s.where} ({s.why}): {len(got)} rows, the model has {len(want)}; "
                       f"({', '.join(s.columns)}) missing {listed([r for r in want if r not in got])}, "
                       f"unexpected {listed([r for r in got if r not in want])}")
    return out
