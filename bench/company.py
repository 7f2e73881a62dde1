#!/usr/bin/python3
"""A synthetic company for synchub: an ERP database and a field-sales app database.

Both databases get the tables of sample/erp.sql and sample/app.sql (their create statements only)
and are filled with generated rows, the same rows for the same seed. Large tables are filled on the
server with insert ... select over MariaDB's SEQUENCE tables (seq_1_to_N).

    /usr/bin/python3 bench/company.py --preset crash|scale [--scale F] [--seed N] --erp DB --app DB
                                      [--ini FILE]

The server comes from SYNCHUB_TEST_HOST, _PORT, _USER and _PASSWORD (defaults 127.0.0.1, 33306,
synchub, synchub).

Key ranges, chosen so that rows added later never meet keys the databases generate themselves:
  ERP cliente / cidade: generated rows from 1, rows added by more_work() from 500,000, and the
      auto-increment (what synchub creates from the app) from 1,000,000;
  app cliente: customers made in the app below 1,000,000, the auto-increment (what synchub exports
      from the ERP) from 1,000,000;
  app cidade: cities made in the app from 900,001, until synchub renumbers them to ERP codes.
"""

from __future__ import annotations

import argparse
import dataclasses
import math
import os
import random
import re
import sys
from pathlib import Path

import pymysql

ROOT = Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "sample"

AUTO_START = 1_000_000  # first key the databases generate (ERP and app cliente, ERP cidade)
ADDED_START = 500_000  # ERP rows added by more_work()
APP_CITY_START = 900_000  # cities made in the app
APP_CITY_COD_START = 7_000  # their own code (cod), kept by the ERP as id_cidade

EMPRESA = 1
THREE_INSTALMENTS = 2  # condicao 30/30/30, shown in the app


def _fixed():
    """A Counts field the scale factor leaves as it is (a shape, not an amount)."""
    return dataclasses.field(metadata={"fixed": True})


@dataclasses.dataclass(frozen=True)
class Counts:
    """How much of everything a company has."""

    users: int
    bairros: int
    customers: int  # ERP customers pending export
    cities: int  # ERP cities pending export
    products: int
    stock_groups: int  # (sector, product, batch) groups in est_items
    stock_entries: int  # est_items rows, spread over the groups
    price_items: int
    photos: int  # product photos
    receivables: int  # overdue open receivables
    synced_customers: int  # customers made in the app earlier and already in the ERP
    app_customers: int  # customers new in the app
    app_cities: int  # cities new in the app
    orders: int  # pending app orders
    hidden_every: int = _fixed()  # every n-th product is not shown in the app
    price_lists: int = _fixed()
    shown_price_lists: int = _fixed()
    photo_bytes: int = _fixed()
    items_per_order: int = _fixed()
    brands: int = _fixed()  # also models, groups; units are fewer

    def scaled(self, factor: float) -> "Counts":
        """Every amount times `factor`, at least 1."""
        if factor <= 0:
            raise ValueError("the scale factor must be positive")
        changes = {
            f.name: max(1, round(getattr(self, f.name) * factor))
            for f in dataclasses.fields(self)
            if not f.metadata.get("fixed")
        }
        return dataclasses.replace(self, **changes)

    def check(self) -> None:
        if self.stock_groups > self.products * len(STOCK_COMBOS):
            raise ValueError("more stock groups than product, sector and batch combinations")
        if self.stock_entries < self.stock_groups:
            raise ValueError("every stock group needs an entry")
        if self.price_items > self.products * self.price_lists:
            raise ValueError("more price list items than products times lists")
        if self.photos > self.products:
            raise ValueError("one photo per product at most")
        if not 0 < self.shown_price_lists <= self.price_lists:
            raise ValueError("shown price lists must be between 1 and the number of lists")
        if self.synced_customers + self.app_customers >= ADDED_START:
            raise ValueError("too many app customers for their key range")


PRESETS = {
    # Small, for the crash test: every kind of row, a few seconds for a first cycle.
    "crash": Counts(
        users=4,
        bairros=6,
        customers=200,
        cities=50,
        products=200,
        stock_groups=160,
        stock_entries=400,
        price_items=300,
        photos=6,
        receivables=8,
        synced_customers=10,
        app_customers=5,
        app_cities=4,
        orders=40,
        hidden_every=10,
        price_lists=3,
        shown_price_lists=2,
        photo_bytes=2048,
        items_per_order=5,
        brands=5,
    ),
    # The benchmark company at scale 1.
    "scale": Counts(
        users=40,
        bairros=50,
        customers=20_000,
        cities=5_000,
        products=20_000,
        stock_groups=100_000,
        stock_entries=303_000,
        price_items=50_000,
        photos=1_000,
        receivables=5_000,
        synced_customers=100,
        app_customers=50,
        app_cities=10,
        orders=300,
        hidden_every=20,
        price_lists=5,
        shown_price_lists=4,
        photo_bytes=20_480,
        items_per_order=10,
        brands=20,
    ),
}

# (sector, batch) of the k-th stock group of a product. NULL and '' batches sit in different
# sectors: the ERP groups them apart but the app would see both as ''. Sector 0 stays in the ERP.
STOCK_COMBOS = [(1, None), (2, ""), (1, "L01"), (2, "L02"), (0, "L00"), (3, "L03"), (3, "L06"), (2, "L07")]

# est_mov rows: codigo, sigla. COMPRA, ESTOQUEINICIAL and TRANSFORMACAO give an item its cost.
MOVEMENTS = [(1, "COMPRA"), (2, "VENDA"), (3, "ESTOQUEINICIAL"), (4, "DEVOLUCAO"), (5, "TRANSFORMACAO")]


def counts_for(preset: str, scale: float = 1.0) -> Counts:
    counts = PRESETS[preset]
    return counts if scale == 1.0 else counts.scaled(scale)


@dataclasses.dataclass(frozen=True)
class Server:
    host: str = "127.0.0.1"
    port: int = 33306
    user: str = "synchub"
    password: str = "synchub"

    @classmethod
    def from_env(cls) -> "Server":
        env = os.environ
        return cls(
            host=env.get("SYNCHUB_TEST_HOST") or cls.host,
            port=int(env.get("SYNCHUB_TEST_PORT") or cls.port),
            user=env.get("SYNCHUB_TEST_USER") or cls.user,
            password=env.get("SYNCHUB_TEST_PASSWORD") or cls.password,
        )

    def connect(self, database: str | None = None) -> pymysql.connections.Connection:
        return pymysql.connect(
            host=self.host,
            port=self.port,
            user=self.user,
            password=self.password,
            database=database,
            charset="utf8mb4",
            autocommit=True,
            local_infile=False,
        )


def create_statements(path: Path) -> list[str]:
    """The create table statements of a sample schema, each on InnoDB; its inserts are left out."""
    text = "\n".join(line for line in path.read_text(encoding="utf-8").splitlines()
                     if not line.lstrip().startswith("--"))
    statements = []
    for statement in re.split(r";\s*(?:\n|$)", text):
        statement = statement.strip()
        if not re.match(r"create\s+table\b", statement, re.IGNORECASE):
            continue
        if re.search(r"\bengine\s*=", statement, re.IGNORECASE):
            statement = re.sub(r"\bengine\s*=\s*\w+", "engine=InnoDB", statement, flags=re.IGNORECASE)
        else:
            statement += " engine=InnoDB"
        statements.append(statement)
    return statements


def _check_name(name: str) -> str:
    if not re.fullmatch(r"[A-Za-z0-9_]{1,64}", name):
        raise ValueError(f"not a plain database name: {name!r}")
    return name


def drop(server: Server, *databases: str) -> None:
    with server.connect() as con, con.cursor() as cur:
        for name in databases:
            cur.execute(f"drop database if exists `{_check_name(name)}`")


def _recreate(cur, name: str, schema: Path) -> None:
    cur.execute(f"drop database if exists `{name}`")
    cur.execute(f"create database `{name}` character set utf8mb4 collate utf8mb4_general_ci")
    cur.execute(f"use `{name}`")
    for statement in create_statements(schema):
        cur.execute(statement)


class _Sql:
    """Deterministic pseudo-random numbers inside SQL, from the seed, a tag and a row number."""

    def __init__(self, seed: int):
        self.seed = int(seed)

    def h(self, expr: str, tag: str) -> str:
        return f"crc32(concat('{self.seed}:{tag}:', {expr}))"

    def pick(self, expr: str, tag: str, n: int) -> str:
        """1..n"""
        return f"(1 + {self.h(expr, tag)} % {int(n)})"

    def blob(self, expr: str, tag: str, size: int) -> str:
        """`size` bytes (rounded up to 32) that look random."""
        return f"unhex(repeat(sha2(concat('{self.seed}:{tag}:', {expr}), 256), {max(1, math.ceil(size / 32))}))"


def _quote(value) -> str:
    if value is None:
        return "null"
    if isinstance(value, (int, float)):
        return repr(value)
    return "'" + str(value).replace("\\", "\\\\").replace("'", "''") + "'"


def _fill_erp(cur, c: Counts, r: _Sql) -> None:
    u = c.users
    first_customer = u + 1
    synced_first = u + c.customers + 1
    cur.execute("insert into empresa values (1, 'Distribuidora Sintética Ltda', '10.000.000/0001-00')")
    cur.execute("insert into setor values (0, 'Sem setor'), (1, 'Depósito central'), (2, 'Loja'), (3, 'Filial')")
    cur.execute(
        "insert into parametros values (1, 1, 1, 'MG', 1, 'S', 'S', 'S', 'N', 'S', 1, 12, "
        "'Sintética', 'N', 'N')"
    )
    cur.execute(
        f"insert into usuario select seq, concat('Vendedor ', seq), concat('vend', seq), "
        f"lpad({r.h('seq', 'senha')} % 10000, 4, '0'), 'S', 'N' from seq_1_to_{u}"
    )
    cur.execute("insert into bairro (codigo, nome) values (1, 'CENTRO')")
    if c.bairros >= 2:
        cur.execute("insert into bairro (codigo, nome) values (2, 'SãO JOSé')")
    if c.bairros > 2:
        cur.execute(f"insert into bairro (codigo, nome) select seq, concat('BAIRRO ', seq) from seq_3_to_{c.bairros}")
    cur.execute(
        f"insert into cidade (codigo, nome, uf, ibge, id_cidade, sincronizado) "
        f"select seq, concat('Cidade ', seq), elt(1 + seq % 4, 'MG', 'SP', 'RJ', 'ES'), 3100000 + seq, 0, 'N' "
        f"from seq_1_to_{c.cities}"
    )
    # The customer rows that stand for the users: their price list and maximum discount.
    cur.execute(
        f"insert into cliente (codigo, razao, fantasia, cidade, limite, opcao, usuario, tabela_preco, "
        f"desconto_maximo, id_internet, sincronizado) "
        f"select seq, concat('Vendedor ', seq), concat('Vend ', seq), 1, 0, 'FUNCIONARIO', seq, "
        f"1 + seq % {c.shown_price_lists}, 5 * (seq % 4), 0, 1 from seq_1_to_{u}"
    )
    # Customers pending export; some without a trade name, some with a neighbourhood the ERP lacks.
    cur.execute(
        f"insert into cliente (codigo, razao, fantasia, cpf_cnpj, endereco, bairro, cidade, telefone, email, "
        f"limite, opcao, id_internet, sincronizado) "
        f"select {u} + seq, concat(if(seq % 5 = 0, 'mercado ', 'Comércio '), seq, ' Ltda'), "
        f"if(seq % 4 = 0, '', concat('Loja ', seq)), "
        f"concat(lpad(seq, 2, '0'), '.', lpad({r.h('seq', 'cnpj')} % 1000000, 6, '0'), '/0001-00'), "
        f"concat('Rua ', {r.pick('seq', 'rua', 300)}, ', ', seq), "
        f"case when seq % 17 = 0 then null when seq % 23 = 0 then 9999 "
        f"else {r.pick('seq', 'bairro', c.bairros)} end, "
        f"{r.pick('seq', 'cidade', c.cities)}, concat('31 3', lpad(seq, 7, '0')), "
        f"if(seq % 3 = 0, null, concat('c', seq, '@exemplo.com.br')), 1000 * (seq % 20), 'CLIENTE', 0, 0 "
        f"from seq_1_to_{c.customers}"
    )
    # Customers that came from the app earlier: both sides know each other's key.
    cur.execute(
        f"insert into cliente (codigo, razao, fantasia, cpf_cnpj, endereco, bairro, cidade, limite, opcao, "
        f"id_internet, sincronizado) "
        f"select {synced_first - 1} + seq, concat('Cliente do app ', seq), concat('App ', seq), "
        f"concat('900.000.', lpad(seq, 3, '0'), '-00'), concat('Av. Brasil, ', seq), 1, 1, 500, 'CLIENTE', seq, 1 "
        f"from seq_1_to_{c.synced_customers}"
    )
    # Suppliers are pending too but never go to the app.
    cur.execute(
        f"insert into cliente (codigo, razao, opcao, id_internet, sincronizado) "
        f"select {synced_first + c.synced_customers - 1} + seq, concat('Fornecedor ', seq), 'FORNECEDOR', 0, 0 "
        f"from seq_1_to_3"
    )
    cur.execute(f"alter table cliente auto_increment = {AUTO_START}")
    cur.execute(f"alter table cidade auto_increment = {AUTO_START}")

    cur.execute(
        "insert into forma_pagto values (1, 'Dinheiro', 'S', 'N'), (2, 'Boleto', 'S', 'N'), "
        "(3, 'Cheque', 'N', 'N'), (4, 'Cartão', 'S', 'S')"
    )
    cur.execute(
        "insert into condicao values (1, 'À vista', 1, 'S', 'N'), (2, '30/60/90 dias', 3, 'S', 'N'), "
        "(3, 'Especial', 6, 'N', 'N')"
    )
    cur.execute(
        "insert into items_condicao (condicao, ordem, periodo) values (1, 1, 0), (2, 1, 30), (2, 2, 30), "
        "(2, 3, 30), (3, 1, 15), (3, 2, 15), (3, 3, 15), (3, 4, 15), (3, 5, 15), (3, 6, 15)"
    )
    b = c.brands
    for table, label in (("marca", "Marca"), ("modelo", "Modelo"), ("grupo", "Grupo")):
        cur.execute(f"insert into {table} select seq, concat('{label} ', seq) from seq_1_to_{b}")
    cur.execute("insert into unidade values (1, 'UN'), (2, 'CX'), (3, 'KG'), (4, 'PCT')")

    cur.execute(
        f"insert into produto select seq, concat('Produto ', seq, if(seq % 9 = 0, ' \"extra\"', '')), "
        f"custo, round(custo * 1.6, 2), if(seq % 10 = 0, null, {r.pick('seq', 'marca', b)}), "
        f"if(seq % 7 = 0, null, {r.pick('seq', 'modelo', b)}), {r.pick('seq', 'grupo', b)}, "
        f"{r.pick('seq', 'unidade', 4)}, concat('789', lpad(seq, 10, '0')), "
        f"if(seq % {c.hidden_every} = 0, 'N', 'S'), 'N' "
        f"from (select seq, 1 + {r.h('seq', 'custo')} % 20000 / 100 as custo from seq_1_to_{c.products}) p"
    )
    cur.execute(
        "insert into est_mov values "
        + ", ".join(f"({codigo}, '{sigla}', '2026-01-{codigo:02d}')" for codigo, sigla in MOVEMENTS)
    )
    _fill_stock(cur, c, r)

    cur.execute(
        f"insert into tabela_preco select seq, concat('Tabela ', seq), if(seq % 2 = 1, 'S', 'N'), "
        f"if(seq <= {c.shown_price_lists}, 'S', 'N') from seq_1_to_{c.price_lists}"
    )
    per_list = math.ceil(c.price_items / c.price_lists)
    cur.execute(
        f"insert into items_tabela (codigo, tabela, produto, valor, sincronizado) "
        f"select seq, 1 + (seq - 1) div {per_list}, 1 + (seq - 1) % {per_list}, "
        f"1 + {r.h('seq', 'preco')} % 30000 / 100, if(seq % 7 = 0, null, 'N') "
        f"from seq_1_to_{c.price_items}"
    )
    cur.execute(
        f"insert into fotos select seq, seq, {r.blob('seq', 'foto', c.photo_bytes)}, 'N' "
        f"from seq_1_to_{c.photos}"
    )
    # Overdue open receivables, and a fifth as many paid or not yet due, which stay in the ERP.
    extra = max(1, c.receivables // 5)
    cur.execute(
        f"insert into ct_receber (cliente, parcela, documento, vencimento, valor, status) "
        f"select {first_customer} + (seq - 1) % {c.customers}, 1 + seq % 3, concat('NF ', 1000 + seq), "
        f"current_date - interval (1 + seq % 90) day, 10 + {r.h('seq', 'receber')} % 100000 / 100, 'A' "
        f"from seq_1_to_{c.receivables}"
    )
    cur.execute(
        f"insert into ct_receber (cliente, parcela, documento, vencimento, valor, status) "
        f"select {first_customer} + (seq - 1) % {c.customers}, 1, concat('NF ', 900000 + seq), "
        f"current_date + interval if(seq % 2 = 0, 25, -5) day, 100, if(seq % 2 = 0, 'A', 'P') "
        f"from seq_1_to_{extra}"
    )


def _fill_stock(cur, c: Counts, r: _Sql) -> None:
    combos = " ".join(
        f"when {k} then {setor}" for k, (setor, _) in enumerate(STOCK_COMBOS)
    )
    batches = " ".join(f"when {k} then {_quote(lote)}" for k, (_, lote) in enumerate(STOCK_COMBOS))
    n = len(STOCK_COMBOS)
    g = c.stock_groups
    # Group n: product 1 + (n-1) div 8 with the ((n-1) mod 8)-th sector and batch. Entry e belongs to
    # group 1 + (e-1) mod G; its round (e-1) div G says what it is: a first entry with a cost, a sale
    # (now and then one that empties the group), a purchase, then entries that give no cost.
    cur.execute(
        f"insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, tipo, est_mov) "
        f"select case k {combos} end, produto, case k {batches} end, "
        f"if(k = 0, null, '2027-01-01' + interval grp % 700 day), "
        f"case least(rnd, 3) when 0 then 10 + h % 90 when 1 then if(h % 25 = 0, -1000, -(h % 10)) "
        f"else 1 + h % 50 end, "
        f"1 + h % 20000 / 100, 1, if(rnd = 1, 'S', 'E'), "
        f"case rnd when 0 then 3 when 1 then 2 when 2 then 1 when 3 then 4 else 5 end "
        f"from (select seq, 1 + (seq - 1) % {g} as grp, (seq - 1) div {g} as rnd, "
        f"{r.h('seq', 'estoque')} as h, 1 + ((seq - 1) % {g}) div {n} as produto, "
        f"((seq - 1) % {g}) % {n} as k from seq_1_to_{c.stock_entries}) e order by seq"
    )


def _fill_app(cur, c: Counts, r: _Sql) -> None:
    u = c.users
    s = c.synced_customers
    a = c.app_customers
    cur.execute(f"alter table cliente auto_increment = {AUTO_START}")
    cur.execute(
        f"insert into cliente (codigo, id_interno, razao, fantasia, cpf_cnpj, endereco, bairro, cidade, "
        f"vendedor, sincronizado) "
        f"select seq, {u + c.customers} + seq, concat('Cliente do app ', seq), concat('App ', seq), "
        f"concat('900.000.', lpad(seq, 3, '0'), '-00'), concat('Av. Brasil, ', seq), 'CENTRO', 1, "
        f"1 + seq % {u}, 1 from seq_1_to_{s}"
    )
    cur.execute(
        f"insert into cidade (codigo, cod, nome, uf, sincronizado) "
        f"select {APP_CITY_START} + seq, {APP_CITY_COD_START} + seq, concat('Vila do app ', seq), 'MG', 'N' "
        f"from seq_1_to_{c.app_cities}"
    )
    # New customers: some in a neighbourhood the ERP has (in other letter case), some in a new one,
    # some in a city just made in the app.
    cur.execute(
        f"insert into cliente (codigo, razao, fantasia, cpf_cnpj, endereco, bairro, cidade, telefone, "
        f"vendedor, sincronizado) "
        f"select {s} + seq, concat('Novo cliente ', seq, if(seq % 2 = 0, ' d''Ávila', '')), "
        f"if(seq % 3 = 0, '', concat('Novo ', seq)), concat('800.000.', lpad(seq, 3, '0'), '-00'), "
        f"concat('Rua Nova, ', seq), if(seq % 2 = 0, 'centro', concat('Jardim app ', seq)), "
        f"if(seq % 2 = 1, {APP_CITY_START} + 1 + (seq - 1) % {c.app_cities}, "
        f"{r.pick('seq', 'cidade', c.cities)}), "
        f"'31 9999-0000', 1 + seq % {u}, 0 from seq_1_to_{a}"
    )
    _add_orders(cur, c, r, 1, c.orders, f"1 + (seq - 1) % {s + a}")


def _add_orders(cur, c: Counts, r: _Sql, first: int, n: int, customer: str) -> None:
    """App orders first .. first+n-1 with their items and photos; `customer` is an SQL expression of seq."""
    last = first + n - 1
    cur.execute(
        f"insert into pedido (codigo, cliente, usuario, empresa, setor, condicao, forma_pagto, data, hora, "
        f"datahora_recebido, soma, total, total_produto, frete, desconto, observacao, status, sincronizado) "
        f"select seq, {customer}, 1 + seq % {c.users}, {EMPRESA}, 1, {THREE_INSTALMENTS}, 2, "
        f"current_date - interval seq % 5 day, sec_to_time(28800 + {r.h('seq', 'hora')} % 36000), "
        f"timestamp(current_date) + interval 8 hour - interval seq % 600 second, 0, 0, 0, if(seq % 3 = 0, null, 0), if(seq % 4 = 0, null, 0), "
        f"if(seq % 2 = 0, concat('Entregar cedo; falar com \"Seu Zé\" #', seq), null), 'A', 'N' "
        f"from seq_{first}_to_{last}"
    )
    cur.execute(
        f"insert into items_pedido (pedido, produto, quantidade, valor, total) "
        f"select pedido, produto, quantidade, valor, round(quantidade * valor, 2) "
        f"from (select o.seq as pedido, {r.pick('o.seq * 1000 + i.seq', 'item', c.products)} as produto, "
        f"1 + {r.h('o.seq * 1000 + i.seq', 'qtd')} % 12 as quantidade, "
        f"1 + {r.h('o.seq * 1000 + i.seq', 'valor')} % 5000 / 100 as valor "
        f"from seq_{first}_to_{last} o join seq_1_to_{c.items_per_order} i order by o.seq, i.seq) x"
    )
    # The app fills total_produto now and then only; the ERP takes total then.
    cur.execute(
        f"update pedido p join (select pedido, sum(total) as soma from items_pedido "
        f"where pedido between {first} and {last} group by pedido) t on t.pedido = p.codigo "
        f"set p.soma = t.soma, p.total = t.soma, p.total_produto = if(p.codigo % 7 = 0, 0, t.soma)"
    )
    cur.execute(
        f"insert into pedido_fotos (pedido, foto, descricao) "
        f"select o.seq, {r.blob('o.seq * 10 + k.seq', 'pfoto', 96)}, "
        f"concat('Foto ', k.seq, ' do pedido ', o.seq) "
        f"from seq_{first}_to_{last} o join seq_1_to_2 k "
        f"where k.seq <= 1 + {r.h('o.seq', 'nfotos')} % 2 order by o.seq, k.seq"
    )


def generate(server: Server, erp: str, app: str, counts: Counts, seed: int = 1) -> None:
    """(Re)creates the ERP database `erp` and the app database `app` and fills them."""
    counts.check()
    r = _Sql(seed)
    with server.connect() as con, con.cursor() as cur:
        _recreate(cur, _check_name(erp), SAMPLE / "erp.sql")
        _fill_erp(cur, counts, r)
        _recreate(cur, _check_name(app), SAMPLE / "app.sql")
        _fill_app(cur, counts, r)


def more_work(server: Server, erp: str, app: str, counts: Counts, seed: int, round_no: int) -> None:
    """Work for one more cycle, the same for the same seed and round (1, 2, ...) whatever the databases
    hold: new ERP customers, cities and products, changed ERP rows, and two new customers, two new
    cities and three orders in the app."""
    if round_no < 1:
        raise ValueError("rounds count from 1")
    rnd = random.Random(f"{seed}:{round_no}")
    r = _Sql(seed * 1000 + round_no)
    c = counts
    base = ADDED_START + round_no * 100
    # Two app customers and two app cities a round, after those generate() made.
    app_customer = c.synced_customers + c.app_customers + 2 * (round_no - 1) + 1
    app_city = c.app_cities + 2 * (round_no - 1) + 1
    first_order = c.orders + (round_no - 1) * 3 + 1
    with server.connect(_check_name(erp)) as con, con.cursor() as cur:
        cur.execute(
            f"insert into cliente (codigo, razao, fantasia, bairro, cidade, limite, opcao, id_internet, sincronizado) "
            f"select {base} + seq, concat('Cliente novo {round_no}.', seq), if(seq % 2 = 0, '', 'Novo'), "
            f"{r.pick('seq', 'bairro', c.bairros)}, {r.pick('seq', 'cidade', c.cities)}, 100, 'CLIENTE', 0, 0 "
            f"from seq_1_to_10"
        )
        cur.execute(
            f"insert into cidade (codigo, nome, uf, ibge, id_cidade, sincronizado) "
            f"select {base} + seq, concat('Cidade nova {round_no}.', seq), 'GO', 5200000 + seq, 0, 'N' "
            f"from seq_1_to_2"
        )
        cur.execute(
            f"insert into produto select {base} + seq, concat('Produto novo {round_no}.', seq), 5, 8, 1, null, 1, "
            f"1, null, 'S', 'N' from seq_1_to_2"
        )
        cur.execute(
            f"insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, tipo, est_mov) "
            f"select 1, {base} + seq, 'R{round_no}', null, 12, 5, 1, 'E', 1 from seq_1_to_2"
        )
        cur.execute(
            f"insert into items_tabela (tabela, produto, valor, sincronizado) "
            f"select 1, {base} + seq, 9.99, 'N' from seq_1_to_2"
        )
        first_customer = c.users + 1
        for codigo in rnd.sample(range(first_customer, first_customer + c.customers), min(5, c.customers)):
            cur.execute(
                f"update cliente set razao = concat('Comércio ', codigo, ' rev {round_no}'), limite = limite + 1, "
                f"sincronizado = 0 "
                f"where codigo = {codigo}"
            )
        for codigo in rnd.sample(range(1, c.products + 1), min(3, c.products)):
            cur.execute(f"update produto set preco = preco + 0.10, sincronizado = 'N' where codigo = {codigo}")
        for codigo in rnd.sample(range(1, c.price_items + 1), min(5, c.price_items)):
            cur.execute(
                f"update items_tabela set valor = valor + 0.25, sincronizado = 'N' where codigo = {codigo}"
            )
        for codigo in rnd.sample(range(1, c.cities + 1), min(2, c.cities)):
            cur.execute(
                f"update cidade set nome = concat('Cidade ', codigo, ' rev {round_no}'), sincronizado = 'N' "
                f"where codigo = {codigo}"
            )
        cur.execute(
            f"update usuario set nome = concat('Vendedor ', codigo, ' rev {round_no}'), sincronizado = 'N' "
            f"where codigo = {rnd.randint(1, c.users)}"
        )
        cur.execute(f"update parametros set fantasia = 'Sintética {round_no}', sincronizado = 'N'")
        cur.execute(
            f"update fotos set foto = {r.blob('codigo', 'foto', c.photo_bytes)}, sincronizado = 'N' "
            f"where codigo = {rnd.randint(1, c.photos)}"
        )
        # Products with a group in sector 1 without a batch: the entries change its quantity.
        for produto in rnd.sample(range(1, math.ceil(c.stock_groups / len(STOCK_COMBOS)) + 1), 3):
            cur.execute(
                f"insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, tipo, "
                f"est_mov) values (1, {produto}, null, null, 7, 4.5, 1, 'E', 1)"
            )
    with server.connect(_check_name(app)) as con, con.cursor() as cur:
        for i in range(2):
            cur.execute(
                f"insert into cidade (codigo, cod, nome, uf, sincronizado) values ({APP_CITY_START + app_city + i}, "
                f"{APP_CITY_COD_START + app_city + i}, 'Vila nova {round_no}.{i + 1}', 'MG', 'N')"
            )
            cur.execute(
                f"insert into cliente (codigo, razao, fantasia, bairro, cidade, vendedor, sincronizado) values "
                f"({app_customer + i}, 'Cliente da rodada {round_no}.{i + 1}', '', 'Bairro da rodada {round_no}', "
                f"{APP_CITY_START + app_city + i}, 1, 0)"
            )
        other = rnd.randrange(1, app_customer)
        _add_orders(
            cur, c, r, first_order, 3,
            f"elt(seq - {first_order} + 1, {app_customer}, {app_customer + 1}, {other})",
        )


def monitor_ini(
    erp: str,
    app: str,
    server: Server | None = None,
    erp_port: int | None = None,
    app_port: int | None = None,
    erp_host: str | None = None,
    app_host: str | None = None,
    interval_ms: int = 600000,
    lane_ms: int = 0,
) -> str:
    """The MONITOR.INI text for synchub on these databases; each side may use its own host and port
    (a proxy, for instance). `interval_ms` is the service's cycle interval, `lane_ms` its order lane's
    (0: none)."""
    s = server or Server.from_env()
    lines = [
        "[SYNCHUB]",
        "; app database",
        f"HOST={app_host or s.host}",
        f"PORTA={app_port or s.port}",
        f"BANCO={app}",
        f"USUARIO={s.user}",
        f"SENHA={s.password}",
        "; ERP database",
        f"HOST_I={erp_host or s.host}",
        f"PORTA_I={erp_port or s.port}",
        f"BANCO_I={erp}",
        f"USUARIO_I={s.user}",
        f"SENHA_I={s.password}",
        f"EMPRESA={EMPRESA}",
        "TIPOMOVIMENTO=5",
        "SETOR=1",
        "HISTORICO=12",
        "TABELACUSTO=0",
        f"TEMPOQUARVEX={int(interval_ms)}",
    ]
    if lane_ms > 0:
        lines.append(f"TEMPOPEDIDOS={int(lane_ms)}")
    return "\n".join(lines) + "\n"


def write_monitor_ini(path: str | Path, erp: str, app: str, **kwargs) -> Path:
    """Writes monitor_ini(erp, app, **kwargs) to `path` and returns it."""
    path = Path(path)
    path.write_text(monitor_ini(erp, app, **kwargs), encoding="utf-8")
    return path


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Generates a synthetic company: an ERP and an app database.")
    parser.add_argument("--preset", choices=sorted(PRESETS), required=True)
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every count (default 1)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--erp", required=True, help="ERP database name")
    parser.add_argument("--app", required=True, help="app database name")
    parser.add_argument("--ini", help="also write a MONITOR.INI for the two databases to this file")
    args = parser.parse_args(argv)
    try:
        counts = counts_for(args.preset, args.scale)
        server = Server.from_env()
        generate(server, args.erp, args.app, counts, args.seed)
    except (ValueError, pymysql.MySQLError) as e:
        print(f"company.py: {e}", file=sys.stderr)
        return 1
    if args.ini:
        write_monitor_ini(args.ini, args.erp, args.app, server=server)
    print(f"{args.erp} and {args.app}: {counts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
