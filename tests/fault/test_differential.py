"""Differential test: the set-based synchronisation (LOTE above 1) leaves both databases exactly as
the row-by-row one (LOTE=1) leaves them, failures included, and every pair leaves what a model of the
rules says a cycle must leave (tests/fault/model.py): a rule that is wrong at every chunk size is
caught by the model, a difference between sizes by the comparison of the pairs.

One small company is generated once and copied into a pair of databases per LOTE. Every pair gets
the same traps: app and ERP triggers that refuse chosen rows (some only in the first cycle or two,
some always), a value too long for its app column, and awkward data (two app rows with one match key,
a user behind two employee rows, a NULL and an empty batch of one product, items of a hidden price
list, customers without a trade name, an order item without a product). Each pair then runs three
cycles with the same new work in between. Before each cycle the model reads the pair and says what the
cycle must write; after it, the pair is checked against that. At the end every table of both
databases and the monitor log are compared with the row-by-row pair. SYNCHUB_DIFF_KEEP=1 keeps the
databases for a look afterwards.
"""

from __future__ import annotations

import dataclasses
import datetime
import decimal
import difflib
import hashlib
import os
import re
import time
from pathlib import Path

import harness
import model
import pytest
from harness import company

SEED = 20261213
ROW_BY_ROW = "LOTE=1"
CONTROL = "LOTE=1 again"  # a second row-by-row pair: the comparison itself must find nothing there
SET_BASED = ("LOTE=1000", "LOTE=3")  # one chunk per table, and chunks of three rows
LOTES = {ROW_BY_ROW: 1, CONTROL: 1, "LOTE=1000": 1000, "LOTE=3": 3}
CYCLES = 3
KEEP = os.environ.get("SYNCHUB_DIFF_KEEP") == "1"
AUTO = company.AUTO_START
INVOICED = (2, 5)  # app orders whose ERP orders the office invoices before the last cycle

# ---------------------------------------------------------------------------------------------------
# The traps. `phase` is the number of the cycle about to run; a trap refuses while its condition on
# it holds. Everything here runs identically on every pair.


@dataclasses.dataclass(frozen=True)
class Picks:
    """Rows of the generated company that the traps aim at."""

    refused_stock: tuple  # (setor, produto, lote): the app never takes it
    changed_stock: tuple  # its quantity changes after cycle 1, and the app refuses that once
    doubled_stock: tuple  # two app rows hold this key before the first cycle
    null_and_empty: int  # a product whose sector 1 gets an empty batch next to its NULL batch
    refused_item_product: int  # the ERP refuses order items of this product
    exchanged_customer: int  # the ERP customer that came from app customer 3
    refused_later: tuple  # (app order, position from 1) of an order whose refused item is not its first
    productless: tuple  # (app order, app item): the order's second item, whose product is taken away


def _refuse(what: str) -> str:
    return f"signal sqlstate '45000' set message_text = 'refused by the test: {what}'"


def _trigger(name: str, when: str, table: str, condition: str, what: str) -> str:
    return (f"create trigger {name} {when} on {table} for each row begin "
            f"if {condition} then {_refuse(what)}; end if; end")


def _phase(*cycles: int) -> str:
    return f"(select phase from plant_phase) in ({', '.join(str(c) for c in cycles)})"


def _stock_condition(key: tuple, row: str = "new") -> str:
    setor, produto, lote = key
    return f"{row}.setor = {setor} and {row}.produto = {produto} and {row}.lote = '{lote}'"


def pick(server: company.Server, erp: str, app: str) -> Picks:
    with server.connect(erp) as con, con.cursor() as cur:
        cur.execute("select est_items.setor, est_items.produto, coalesce(est_items.lote, '') from est_items "
                    "join produto on produto.codigo = est_items.produto "
                    "where produto.mostrarnoapp = 'S' and est_items.setor >= 1 "
                    "group by est_items.setor, est_items.produto, coalesce(est_items.lote, '') "
                    "having sum(est_items.quantidade) > 0 order by 1, 2, 3")
        stock = cur.fetchall()
        cur.execute("select produto from est_items where setor = 1 and lote is null "
                    "and produto in (select codigo from produto where mostrarnoapp = 'S') "
                    "group by produto having sum(quantidade) > 0 order by produto limit 1 offset 3")
        null_batch = cur.fetchone()[0]
        cur.execute("select codigo from cliente where id_internet = 3")
        exchanged = cur.fetchone()[0]
    with server.connect(app) as con, con.cursor() as cur:
        cur.execute("select produto from items_pedido where pedido = 12 order by codigo limit 1")
        item_product = cur.fetchone()[0]
        cur.execute("select pedido, codigo, produto from items_pedido order by pedido, codigo")
        items: dict[int, list] = {}
        for pedido, codigo, produto in cur.fetchall():
            items.setdefault(pedido, []).append((codigo, produto))
    products = {o: [produto for _, produto in rows] for o, rows in items.items()}
    refused_later = next((o, products[o].index(item_product) + 1) for o in sorted(products)
                         if item_product in products[o][1:] and item_product != products[o][0])
    productless = next((o, items[o][1][0]) for o in sorted(items)
                       if o not in INVOICED and len(items[o]) > 2 and item_product not in products[o])
    n = len(stock)
    return Picks(refused_stock=tuple(stock[n * 4 // 5]), changed_stock=tuple(stock[n // 3]),
                 doubled_stock=tuple(stock[n // 2]), null_and_empty=null_batch,
                 refused_item_product=item_product, exchanged_customer=exchanged,
                 refused_later=refused_later, productless=productless)


def plant(server: company.Server, erp: str, app: str, counts: company.Counts, p: Picks) -> None:
    with server.connect(app) as con, con.cursor() as cur:
        for sql in (
            "create table plant_phase (phase int not null) engine=InnoDB",
            "insert into plant_phase values (1)",
            # Exported rows the app refuses.
            _trigger("refuse_cliente_ins", "before insert", "cliente",
                     f"new.id_interno = 60 and {_phase(1)}", "cliente 60"),
            _trigger("refuse_cliente_upd", "before update", "cliente",
                     f"old.id_interno = 40 and new.razao <> old.razao and {_phase(2)}", "cliente 40 update"),
            # Markers of imported customers and cities the app refuses.
            _trigger("refuse_cliente_mark", "before update", "cliente",
                     f"old.codigo = 13 and new.sincronizado = 1 and {_phase(1)}", "app cliente 13 marker"),
            _trigger("refuse_cidade_mark", "before update", "cidade",
                     f"old.codigo = {company.APP_CITY_START + 2} and new.sincronizado = 'S' and {_phase(1)}",
                     "app cidade marker"),
            _trigger("refuse_produto_ins", "before insert", "produto",
                     f"new.codigo = 150 and {_phase(1)}", "produto 150"),
            _trigger("refuse_estoque_ins", "before insert", "estoque",
                     _stock_condition(p.refused_stock), "estoque"),
            _trigger("refuse_estoque_upd", "before update", "estoque",
                     f"{_stock_condition(p.changed_stock)} and new.quantidade <> old.quantidade and {_phase(2)}",
                     "estoque update"),
            _trigger("refuse_items_tabela_ins", "before insert", "items_tabela",
                     f"new.tabela = 2 and new.produto = 50 and {_phase(1, 2)}", "items_tabela 2/50"),
            _trigger("refuse_fotos_ins", "before insert", "fotos", f"new.codigo = 4 and {_phase(1)}", "fotos 4"),
            # No trap refuses the app markers of imported orders: in chunks they are written after the
            # chunk's orders went to the ERP, so a refused one cannot stop the import at that order as
            # the row-by-row import does (see inbound_order_test for what happens then).
            # The app already holds rows: two with one customer's match key, two with one stock key,
            # and items of the hidden price list 3, which the export withdraws.
            "insert into cliente (codigo, id_interno, razao, fantasia, vendedor, sincronizado) values "
            "(900, 90, 'Duplicado primeiro', 'Dup 1', 1, 1), (901, 90, 'Duplicado segundo', 'Dup 2', 1, 1)",
            "insert into estoque (setor, produto, lote, vencimento, quantidade) values "
            f"({p.doubled_stock[0]}, {p.doubled_stock[1]}, '{p.doubled_stock[2]}', null, 1), "
            f"({p.doubled_stock[0]}, {p.doubled_stock[1]}, '{p.doubled_stock[2]}', null, 2)",
            "insert into items_tabela (codigo, tabela, produto, valor, descricao, permitedesconto) "
            "select 0, 3, seq, 1.5, 'Tabela 3', 'S' from seq_1_to_6",
            # An order of a customer the app does not know, and an item of a product nobody knows.
            "update pedido set cliente = 99999 where codigo = 38",
            "insert into items_pedido (pedido, produto, quantidade, valor, total) values (39, 99999, 2, 3.5, 7)",
            # An item without a product: its cost cannot be looked up, and its order is stored cancelled.
            f"update items_pedido set produto = null where codigo = {p.productless[1]}",
        ):
            cur.execute(sql)
    with server.connect(erp) as con, con.cursor() as cur:
        for sql in (
            "create table plant_phase (phase int not null) engine=InnoDB",
            "insert into plant_phase values (1)",
            # Markers the ERP refuses.
            _trigger("refuse_produto_mark", "before update", "produto",
                     f"new.codigo = 170 and new.sincronizado = 'S' and {_phase(1, 2)}", "produto 170 marker"),
            _trigger("refuse_cidade_mark", "before update", "cidade",
                     f"new.codigo = 25 and new.sincronizado = 'S' and {_phase(1)}", "cidade 25 marker"),
            # Order items the ERP refuses: their orders are stored cancelled.
            _trigger("refuse_item", "before insert", "items_pedido",
                     f"new.produto = {p.refused_item_product}", "item"),
            # The customer and the city that the app makes before cycle 2, which the ERP refuses then.
            _trigger("refuse_new_cliente", "before insert", "cliente",
                     f"new.id_internet = {counts.synced_customers + counts.app_customers + 1} and {_phase(2)}",
                     "new cliente"),
            _trigger("refuse_new_cidade", "before insert", "cidade",
                     f"new.id_cidade = {company.APP_CITY_COD_START + counts.app_cities + 1} and {_phase(2)}",
                     "new cidade"),
            # A value too long for the app's column (fixed before the last cycle).
            "alter table cidade modify nome varchar(200)",
            f"update cidade set nome = 'Cidade {'x' * 70}' where codigo = 45",
            # An app customer changed in the ERP.
            f"update cliente set razao = 'Cliente do app 3, novo nome', sincronizado = 0 "
            f"where codigo = {p.exchanged_customer}",
            # The ERP customer behind the doubled app rows.
            "update cliente set razao = 'Comércio 90 revisto', sincronizado = 0 where codigo = 90",
            # User 2 stands behind two employee rows.
            "insert into cliente (codigo, razao, fantasia, cidade, limite, opcao, usuario, tabela_preco, "
            "desconto_maximo, id_internet, sincronizado) "
            "values (300, 'Vendedor 2 bis', 'Vend 2b', 1, 0, 'FUNCIONARIO', 2, 3, 7.5, 0, 1)",
            # No trade name at all, next to the empty ones the generator makes.
            "update cliente set fantasia = null where codigo in (33, 34)",
            # A NULL and an empty batch of one product in one sector: one app row.
            "insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, tipo, est_mov) "
            f"values (1, {p.null_and_empty}, '', null, 5, 2.5, 1, 'E', 1)",
        ):
            cur.execute(sql)


def refusals(p: Picks, counts: company.Counts, cycle: int) -> model.Refuses:
    """What the traps of plant() refuse in cycle `cycle`, told to the model: per step, the outcome
    ("write": the row's write is refused; "marker": its marker is) and when. `row` is the source row,
    `target` the row it would update (None: an insert)."""
    new_customer = counts.synced_customers + counts.app_customers + 1
    new_city = company.APP_CITY_COD_START + counts.app_cities + 1
    traps = {
        "cliente": [
            ("write", lambda row, target: target is None and row["codigo"] == 60 and cycle == 1),
            ("write", lambda row, target: target is not None and target["id_interno"] == 40
             and row["razao"] != target["razao"] and cycle == 2),
        ],
        "cidade": [
            ("write", lambda row, target: len(row["nome"] or "") > 60),  # wider than the app's column
            ("marker", lambda row, target: row["codigo"] == 25 and cycle == 1),
        ],
        "produto": [
            ("write", lambda row, target: target is None and row["codigo"] == 150 and cycle == 1),
            ("marker", lambda row, target: row["codigo"] == 170 and cycle in (1, 2)),
        ],
        "estoque": [
            ("write", lambda row, target: target is None and _stock(row) == p.refused_stock),
            ("write", lambda row, target: target is not None and _stock(row) == p.changed_stock
             and row["quantidade"] != target["quantidade"] and cycle == 2),
        ],
        "items_tabela": [
            ("write", lambda row, target: target is None and (row["tabela"], row["produto"]) == (2, 50)
             and cycle in (1, 2)),
        ],
        "fotos": [("write", lambda row, target: target is None and row["codigo"] == 4 and cycle == 1)],
        "import cliente": [
            ("marker", lambda row, target: row["codigo"] == 13 and cycle == 1),
            ("write", lambda row, target: target is None and row["codigo"] == new_customer and cycle == 2),
        ],
        "import cidade": [
            ("marker", lambda row, target: row["codigo"] == company.APP_CITY_START + 2 and cycle == 1),
            ("write", lambda row, target: target is None and row["cod"] == new_city and cycle == 2),
        ],
        "item": [("write", lambda row, target: row["produto"] == p.refused_item_product)],
    }

    def refuses(step: str, row: dict, target: dict | None) -> str | None:
        return next((outcome for outcome, when in traps.get(step, ()) if when(row, target)), None)

    return refuses


def _stock(row: dict) -> tuple:
    return (row["setor"], row["produto"], row["lote"])


def between_cycles(server: company.Server, erp: str, app: str, counts: company.Counts, p: Picks,
                   finished: int) -> None:
    """What happens after cycle `finished`, before the next: new work, and some traps lifted."""
    upcoming = finished + 1
    for db in (erp, app):
        with server.connect(db) as con, con.cursor() as cur:
            cur.execute("update plant_phase set phase = %s", (upcoming,))
    company.more_work(server, erp, app, counts, SEED, finished)
    with server.connect(erp) as con, con.cursor() as cur:
        if finished == 1:
            setor, produto, lote = p.changed_stock
            cur.execute("insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, "
                        "tipo, est_mov) values (%s, %s, %s, null, 3, 1, 1, 'E', 1)", (setor, produto, lote))
            # An exported customer changes; the app refuses the update once.
            cur.execute("update cliente set razao = 'Comércio 40 revisto', sincronizado = 0 where codigo = 40")
        if finished == 2:
            cur.execute("update cidade set nome = 'Cidade 45', sincronizado = 'N' where codigo = 45")
            # The office invoiced two imported orders: their status goes back to the app.
            cur.execute("update pedido set status = 'F', sincronizado = 0 where id_integracao in "
                        f"({', '.join(str(o) for o in INVOICED)})")


# ---------------------------------------------------------------------------------------------------
# Copies


def clone(server: company.Server, source: str, target: str) -> None:
    """`target` becomes a copy of `source`: tables, rows and auto-increment counters (no triggers)."""
    with server.connect() as con, con.cursor() as cur:
        cur.execute(f"drop database if exists `{target}`")
        cur.execute(f"create database `{target}` character set utf8mb4 collate utf8mb4_general_ci")
        cur.execute(f"show full tables from `{source}` where Table_type = 'BASE TABLE'")
        tables = [row[0] for row in cur.fetchall()]
        cur.execute(f"use `{target}`")
        for t in tables:
            cur.execute(f"show create table `{source}`.`{t}`")
            cur.execute(cur.fetchone()[1])
            cur.execute(f"insert into `{target}`.`{t}` select * from `{source}`.`{t}`")


# ---------------------------------------------------------------------------------------------------
# Comparison

# Columns that hold the moment of the run.
MOMENTS = {
    ("app", "produto"): {"ultima_atualizacao"},
    ("app", "pedido"): {"hora_status"},
    ("erp", "log"): {"data", "hora"},
    ("erp", "chat"): {"data", "hora"},
}
# Keys numbered by the server for rows nothing refers to: the rows are compared without them, as a
# multiset. A failed multi-row insert uses up auto-increment values, so their numbers differ.
SURROGATE = {
    ("erp", "items_pedido"): "item",
    ("erp", "pedido_fotos"): "id",
    ("erp", "log"): "codigo",
    ("erp", "chat"): "codigo",
    ("app", "estoque"): "id",
    ("app", "financeiro"): "id",
}
# Keys numbered by the server for rows that others refer to: each is replaced by what identifies its
# row (see key_names), wherever it stands.
REFERENCES = {
    ("erp", "cliente", "codigo"): "erp_cliente",
    ("erp", "cliente", "id_internet"): "app_cliente",
    ("erp", "cliente", "cidade"): "erp_cidade",
    ("erp", "cliente", "bairro"): "erp_bairro",
    ("erp", "bairro", "codigo"): "erp_bairro",
    ("erp", "cidade", "codigo"): "erp_cidade",
    ("erp", "pedido", "codigo"): "erp_pedido",
    ("erp", "pedido", "cliente"): "erp_cliente",
    ("erp", "items_pedido", "pedido"): "erp_pedido",
    ("erp", "pedido_fotos", "pedido"): "erp_pedido",
    ("erp", "parcelas_pedido", "pedido"): "erp_pedido",
    ("erp", "chat", "movimento"): "erp_pedido",
    ("erp", "ct_receber", "cliente"): "erp_cliente",
    ("app", "cliente", "codigo"): "app_cliente",
    ("app", "cliente", "id_interno"): "erp_cliente",
    ("app", "cliente", "cidade"): "erp_cidade",
    ("app", "cidade", "codigo"): "erp_cidade",
    ("app", "pedido", "cliente"): "app_cliente",
    ("app", "pedido", "id_interno"): "erp_pedido",
    ("app", "financeiro", "cliente"): "erp_cliente",
}
RECEIVED_STAMP = re.compile(r"Recebido: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d")
ORDER_IN_TEXT = re.compile(r"(cod pedido a gravar: |PEDIDO CODIGO )(\d+)")


def key_names(server: company.Server, erp: str, app: str, counts: company.Counts) -> dict[str, dict]:
    """For each kind of server-numbered key: number -> what identifies the row. ERP customers and cities
    made from the app are known by the app's number they keep, ERP orders by their app order, app
    customers made from the ERP by their ERP customer, new neighbourhoods by name."""
    names: dict[str, dict] = {}

    def collect(kind: str, db: str, sql: str, label: str) -> None:
        seen: dict[str, int] = {}
        out = {}
        with server.connect(db) as con, con.cursor() as cur:
            cur.execute(sql)
            for number, natural in cur.fetchall():
                text = f"<{label} {natural}>"
                seen[text] = seen.get(text, 0) + 1
                out[number] = text if seen[text] == 1 else f"{text[:-1]} #{seen[text]}>"
        names[kind] = out

    collect("erp_cliente", erp, f"select codigo, id_internet from cliente where codigo >= {AUTO} order by codigo",
            "ERP cliente of app cliente")
    collect("erp_cidade", erp, f"select codigo, id_cidade from cidade where codigo >= {AUTO} order by codigo",
            "ERP cidade of app cod")
    collect("erp_pedido", erp, "select codigo, id_integracao from pedido order by codigo", "ERP pedido of app pedido")
    collect("erp_bairro", erp, f"select codigo, nome from bairro where codigo > {counts.bairros} order by codigo",
            "bairro")
    collect("app_cliente", app, f"select codigo, id_interno from cliente where codigo >= {AUTO} order by codigo",
            "app cliente of ERP cliente")
    return names


def plain(value):
    if isinstance(value, bytes):
        return "md5:" + hashlib.md5(value).hexdigest()
    if isinstance(value, (decimal.Decimal, datetime.date, datetime.time, datetime.timedelta)):
        return str(value)
    if isinstance(value, str):
        return RECEIVED_STAMP.sub("Recebido: <moment>", value)
    return value


def masked_text(text: str, names: dict[str, dict]) -> str:
    text = RECEIVED_STAMP.sub("Recebido: <moment>", text)
    return ORDER_IN_TEXT.sub(lambda m: m.group(1) + str(names["erp_pedido"].get(int(m.group(2)), m.group(2))), text)


@dataclasses.dataclass
class Table:
    columns: list[str]
    key: list[str]  # empty: compared as a multiset of rows
    rows: list[tuple]


def snapshot(server: company.Server, erp: str, app: str, counts: company.Counts) -> tuple[dict, list[str]]:
    """Every table of both databases, with moments left out and server-numbered keys named, and the
    monitor log lines in order."""
    names = key_names(server, erp, app, counts)
    tables: dict[tuple[str, str], Table] = {}
    log_lines: list[str] = []
    for side, db in (("erp", erp), ("app", app)):
        with server.connect(db) as con, con.cursor() as cur:
            cur.execute(f"show full tables from `{db}` where Table_type = 'BASE TABLE'")
            for (t, _) in sorted(cur.fetchall()):
                if side == "erp" and t == "log_monitor":
                    cur.execute("select descricao from log_monitor order by codigo")
                    log_lines = [masked_text(r[0] or "", names) for r in cur.fetchall()]
                    continue
                cur.execute("select column_name from information_schema.key_column_usage "
                            "where table_schema = %s and table_name = %s and constraint_name = 'PRIMARY' "
                            "order by ordinal_position", (db, t))
                key = [r[0] for r in cur.fetchall()]
                cur.execute(f"select * from `{t}`")
                all_columns = [d[0] for d in cur.description]
                skip = set(MOMENTS.get((side, t), set()))
                if (side, t) in SURROGATE:
                    skip.add(SURROGATE[(side, t)])
                    key = []
                keep = [i for i, c in enumerate(all_columns) if c not in skip]
                columns = [all_columns[i] for i in keep]
                rows = []
                for row in cur.fetchall():
                    out = []
                    for i in keep:
                        v = plain(row[i])
                        kind = REFERENCES.get((side, t, all_columns[i]))
                        if kind and v is not None and v in names[kind]:
                            v = names[kind][v]
                        elif (side, t, all_columns[i]) == ("erp", "chat", "mensagem") and v:
                            v = masked_text(v, names)
                        out.append(v)
                    rows.append(tuple(out))
                tables[(side, t)] = Table(columns, key, rows)
    return tables, log_lines


def show(value) -> str:
    text = repr(value)
    return text if len(text) <= 90 else text[:87] + "..."


def compare(a: tuple[dict, list[str]], b: tuple[dict, list[str]], name_b: str) -> list[str]:
    """The differences of pair B from the row-by-row pair A, one readable line each."""
    tables_a, log_a = a
    tables_b, log_b = b
    out: list[str] = []
    for side_table in sorted(set(tables_a) | set(tables_b)):
        where = ".".join(side_table)
        ta, tb = tables_a.get(side_table), tables_b.get(side_table)
        if ta is None or tb is None:
            out.append(f"{where}: only in {'row-by-row' if tb is None else name_b}")
            continue
        if ta.columns != tb.columns:
            out.append(f"{where}: columns {ta.columns} vs {tb.columns}")
            continue
        if ta.key:
            positions = [ta.columns.index(k) for k in ta.key]

            def by_key(rows):
                d: dict = {}
                for r in rows:
                    d.setdefault(tuple(r[i] for i in positions), []).append(r)
                return d

            da, db_ = by_key(ta.rows), by_key(tb.rows)
            for k in sorted(set(da) | set(db_), key=repr):
                ident = ", ".join(f"{c}={show(v)}" for c, v in zip(ta.key, k))
                ra, rb = da.get(k, []), db_.get(k, [])
                if not rb:
                    out.append(f"{where} {ident}: row only in row-by-row: {dict(zip(ta.columns, ra[0]))}")
                elif not ra:
                    out.append(f"{where} {ident}: row only in {name_b}: {dict(zip(tb.columns, rb[0]))}")
                elif len(ra) != len(rb):
                    out.append(f"{where} {ident}: {len(ra)} rows in row-by-row, {len(rb)} in {name_b}")
                else:
                    for x, y in zip(sorted(ra, key=repr), sorted(rb, key=repr)):
                        for c, vx, vy in zip(ta.columns, x, y):
                            if vx != vy:
                                out.append(f"{where} {ident}: {c}: row-by-row {show(vx)} vs {name_b} {show(vy)}")
        else:
            ca: dict = {}
            for r in ta.rows:
                ca[r] = ca.get(r, 0) + 1
            cb: dict = {}
            for r in tb.rows:
                cb[r] = cb.get(r, 0) + 1
            for r in sorted(set(ca) | set(cb), key=repr):
                na, nb = ca.get(r, 0), cb.get(r, 0)
                if na != nb:
                    row = ", ".join(f"{c}={show(v)}" for c, v in zip(ta.columns, r))
                    out.append(f"{where}: row ({row}) {na} times in row-by-row, {nb} in {name_b}")
    if log_a != log_b:
        diff = list(difflib.unified_diff(log_a, log_b, "row-by-row log_monitor", f"{name_b} log_monitor",
                                         n=1, lineterm=""))
        out.append("erp.log_monitor: the monitor logs differ:\n    " + "\n    ".join(diff[:60])
                   + ("\n    ..." if len(diff) > 60 else ""))
    return out


# ---------------------------------------------------------------------------------------------------
# The runs


@dataclasses.dataclass
class Pair:
    name: str
    erp: str
    app: str
    ini: Path
    picks: Picks
    codes: list = dataclasses.field(default_factory=list, repr=False)
    snapshot: tuple | None = dataclasses.field(default=None, repr=False)
    off_model: list = dataclasses.field(default_factory=list, repr=False)  # where a cycle left the model


@pytest.fixture(scope="module")
def pairs(tmp_path_factory):
    synchub = harness.binary("SYNCHUB_BINARY")
    server = company.Server.from_env()
    counts = company.PRESETS["crash"]
    work = tmp_path_factory.mktemp("differential")
    tag = f"diff_{os.getpid()}"
    template_erp, template_app = f"{tag}_erp", f"{tag}_app"
    made = [template_erp, template_app]
    pairs: dict[str, Pair] = {}
    try:
        company.generate(server, template_erp, template_app, counts, SEED)
        picks = pick(server, template_erp, template_app)
        for n, (name, lote) in enumerate(LOTES.items()):
            erp, app = f"{tag}_p{n}_erp", f"{tag}_p{n}_app"
            made += [erp, app]
            clone(server, template_erp, erp)
            clone(server, template_app, app)
            plant(server, erp, app, counts, picks)
            ini = company.write_monitor_ini(work / f"pair{n}.ini", erp, app, server=server)
            ini.write_text(ini.read_text() + f"LOTE={lote}\n")
            pairs[name] = Pair(name, erp, app, ini, picks)
        for cycle in range(1, CYCLES + 1):
            expected = {name: model.expect(model.read(server, p.erp, p.app), refusals(picks, counts, cycle),
                                           model.Settings.from_ini(p.ini))
                        for name, p in pairs.items()}
            # The pairs are independent: their cycles run side by side.
            started = time.monotonic()
            running = {name: harness.start_synchub(synchub, p.ini) for name, p in pairs.items()}
            for name, process in running.items():
                run = harness.finish(process, started, timeout=120)
                pairs[name].codes.append((run.code, " | ".join(run.stderr.strip().splitlines()[-2:])))
            for name, p in pairs.items():
                p.off_model += [f"cycle {cycle}: {line}"
                                for line in model.check(expected[name], model.read(server, p.erp, p.app))]
            if cycle < CYCLES:
                for p in pairs.values():
                    between_cycles(server, p.erp, p.app, counts, picks, cycle)
        for p in pairs.values():
            p.snapshot = snapshot(server, p.erp, p.app, counts)
        yield pairs
    finally:
        if not KEEP:
            company.drop(server, *made)


def test_the_traps_are_sprung(pairs):
    """The row-by-row pair met the planted failures, so the comparison covers them."""
    log_lines = pairs[ROW_BY_ROW].snapshot[1]
    text = "\n".join(log_lines)
    for expected in ("Erro ao gravar dados da tabela: cliente codigo: 60",
                     "Erro ao gravar dados da tabela: cliente codigo: 40",
                     "Erro ao atualizar como sincronizado a tabela: cidade",
                     "Erro ao gravar dados da tabela: cidade codigo: 45",
                     "Erro ao gravar dados da tabela: produto codigo: 150",
                     "Erro ao atualizar como sincronizado a tabela: produto produto: 170",
                     "refused by the test: estoque", "refused by the test: estoque update",
                     "refused by the test: items_tabela", "refused by the test: fotos 4",
                     "refused by the test: app cliente 13 marker", "refused by the test: app cidade marker",
                     "refused by the test: new cliente", "refused by the test: new cidade",
                     "refused by the test: item"):
        assert expected in text, f"the row-by-row run never logged {expected!r}; its log:\n" + text[-3000:]
    tables = pairs[ROW_BY_ROW].snapshot[0]
    orders = tables[("erp", "pedido")]
    status = orders.columns.index("status")
    assert any(r[status] == "C" for r in orders.rows), "no imported order was stored cancelled"


def differences(reference: Pair, pair: Pair) -> list[str]:
    problems = []
    for cycle, ((code_a, err_a), (code_b, err_b)) in enumerate(zip(reference.codes, pair.codes), 1):
        if code_a != code_b:
            problems.append(f"cycle {cycle}: synchub exited {code_a} with LOTE=1 ({err_a}) "
                            f"but {code_b} with {pair.name} ({err_b})")
    problems += compare(reference.snapshot, pair.snapshot, pair.name)
    if problems:
        print(f"\n{len(problems)} differences between LOTE=1 and {pair.name}:")
        for line in problems:
            print("  " + line)
    return problems


def test_two_row_by_row_pairs_compare_equal(pairs):
    """Moments and server-numbered keys are all accounted for: a rerun of the same thing is equal."""
    problems = differences(pairs[ROW_BY_ROW], pairs[CONTROL])
    assert not problems, "two row-by-row pairs differ:\n  " + "\n  ".join(problems[:40])


@pytest.mark.parametrize("name", SET_BASED)
def test_set_based_leaves_what_row_by_row_leaves(pairs, name):
    problems = differences(pairs[ROW_BY_ROW], pairs[name])
    assert not problems, (f"{name} leaves other data than LOTE=1 ({len(problems)} differences):\n  "
                          + "\n  ".join(problems[:80]) + ("\n  ..." if len(problems) > 80 else ""))


@pytest.mark.parametrize("name", LOTES)
def test_each_cycle_leaves_what_the_model_says(pairs, name):
    """A rule broken at every size leaves the pairs equal to each other but not to the model."""
    off = pairs[name].off_model
    assert not off, (f"{name} left {len(off)} things other than the model says:\n  " + "\n  ".join(off[:80])
                     + ("\n  ..." if len(off) > 80 else ""))


# A cancelled order keeps what was stored before its failure: (case, the app order and how many of
# its first items the ERP keeps).
CANCELLED_CASES = {
    "a later item refused by the ERP": lambda p: (p.refused_later[0], p.refused_later[1] - 1),
    "the second item without a product": lambda p: (p.productless[0], 1),
}


@pytest.mark.parametrize("case", CANCELLED_CASES)
@pytest.mark.parametrize("name", LOTES)
def test_a_cancelled_order_keeps_what_was_stored_before_the_failure(pairs, name, case):
    """The order is stored cancelled with the failure in its note, keeps the items stored before the
    failing one and nothing that comes after them (photos, chat message), and the app order is marked."""
    pair = pairs[name]
    order, kept = CANCELLED_CASES[case](pair.picks)
    with company.Server.from_env().connect() as con, con.cursor() as cur:
        cur.execute(f"select codigo, status, observacao from `{pair.erp}`.pedido where id_integracao = %s",
                    (order,))
        stored = cur.fetchall()
        assert len(stored) == 1, f"app order {order} is {len(stored)} ERP orders"
        codigo, status, note = stored[0]
        assert status == "C" and (note or "").startswith(harness.CANCELLED_NOTE), (
            f"app order {order} is ERP order {codigo} with status {status!r} and note {note!r}")
        cur.execute(f"select produto, quantidade, valor, total from `{pair.app}`.items_pedido where pedido = %s "
                    "order by codigo", (order,))
        first = sorted(cur.fetchall()[:kept], key=repr)
        cur.execute(f"select produto, quantidade, valor, total from `{pair.erp}`.items_pedido where pedido = %s",
                    (codigo,))
        items = sorted(cur.fetchall(), key=repr)
        assert items == first, (f"{name}: the cancelled ERP order {codigo} keeps {items}; the app order's first "
                                f"{kept} items are {first}")
        cur.execute(f"select (select count(*) from `{pair.erp}`.pedido_fotos where pedido = %s), "
                    f"(select count(*) from `{pair.erp}`.chat where movimento = %s)", (codigo, codigo))
        assert cur.fetchone() == (0, 0), f"the cancelled ERP order {codigo} has photos or a chat message"
        cur.execute(f"select sincronizado, id_interno from `{pair.app}`.pedido where codigo = %s", (order,))
        assert cur.fetchone() == ("S", codigo), f"app order {order} is not marked with ERP order {codigo}"
