"""Least privilege: synchub with database users that hold exactly the grants the README lists does all
that it does with every privilege, and each of those grants is needed."""

from __future__ import annotations

import datetime
import re
import subprocess
from pathlib import Path

import harness
import pytest
from conftest import APP, ERP, ROOT, load_sample, write_ini
from harness import company

# What an operator runs, in this order, on the same databases. Each must give, with the least grants,
# the exit code and output it gives with every privilege, and together they must leave both
# databases alike. A new command is one more line here (and, if it needs a grant more, a change of
# the README's tables and statements, which this test reads).
COMMANDS = [
    ("cycle", ["--once"]),  # start-up, the receivables export and one cycle: every step has work
    ("check", ["--check"]),
    ("status", ["--status"]),
    ("verify", ["--verify"]),
    ("repair", ["--verify", "--repair"]),  # sets the markers of the rows that differ back to pending
]

SECTION = "### The database users' grants"
# The README's placeholders: databases, user, password.
README_DATABASES = {"erp": ERP, "app": APP}
README_USER = "'synchub'@'192.0.2.10'"
README_PASSWORD = "'secret'"
# The test's users, one per database as the README has them, from the test server's address only.
USERS = {"erp": "synchub_least_erp", "app": "synchub_least_app"}
PASSWORD = "least-grants"


def readme_section() -> str:
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    start = text.index(SECTION)
    return text[start:text.index("\n## ", start)]


def documented_grants() -> dict[tuple[str, str], set[str]]:
    """(side, table) -> privileges, from the README's two tables (ERP first, then app)."""
    grants: dict[tuple[str, str], set[str]] = {}
    side = None
    for line in readme_section().splitlines():
        if line.startswith("| ERP tables"):
            side = "erp"
        elif line.startswith("| App tables"):
            side = "app"
        elif line.startswith("| `") and side:
            cells = [c.strip() for c in line.strip("|").split("|")]
            for table in re.findall(r"`(\w+)`", cells[0]):
                assert (side, table) not in grants, f"{side} {table} listed twice"
                grants[(side, table)] = {p.strip() for p in cells[1].split(",")}
    return grants


def documented_statements() -> dict[str, list[str]]:
    """side -> the README's statements for that side's server, in order."""
    blocks = re.findall(r"```sql\n(.*?)```", readme_section(), re.S)
    assert len(blocks) == 2, "the README should give one block of statements per server"
    return {side: [s.strip() for s in re.sub(r"--[^\n]*", "", block).split(";") if s.strip()]
            for side, block in zip(("erp", "app"), blocks)}


def granted_by(statements: dict[str, list[str]]) -> dict[tuple[str, str], set[str]]:
    """What the statements grant; each side's user is created first, and nothing else is done."""
    grants = {}
    for side, sqls in statements.items():
        assert sqls[0] == f"CREATE USER {README_USER} IDENTIFIED BY {README_PASSWORD}", sqls[0]
        for sql in sqls[1:]:
            m = re.fullmatch(r"GRANT ([A-Z, ]+) ON (\w+)\.(\w+) TO " + re.escape(README_USER), sql)
            assert m and m.group(2) == side and (side, m.group(3)) not in grants, sql
            grants[(side, m.group(3))] = {p.strip() for p in m.group(1).split(",")}
    return grants


def grant_statements(grants: dict[tuple[str, str], set[str]]) -> dict[str, list[str]]:
    """The README's statements for `grants`, with the README's placeholders."""
    out = {side: [f"CREATE USER {README_USER} IDENTIFIED BY {README_PASSWORD}"] for side in ("erp", "app")}
    for (side, table), privileges in grants.items():
        if privileges:
            out[side].append(f"GRANT {', '.join(sorted(privileges))} ON {side}.{table} TO {README_USER}")
    return out


def create_users(server: company.Server, statements: dict[str, list[str]]) -> None:
    """Runs the statements on the test server: the placeholders become the test's databases, users
    (from 127.0.0.1) and password."""
    drop_users(server)
    con = server.connect()
    with con, con.cursor() as cur:
        for side, sqls in statements.items():
            for sql in sqls:
                sql = sql.replace(README_USER, f"'{USERS[side]}'@'127.0.0.1'")
                sql = sql.replace(README_PASSWORD, f"'{PASSWORD}'")
                sql = re.sub(r"\b(erp|app)\.(\w+)\b", lambda m: f"`{README_DATABASES[m[1]]}`.`{m[2]}`", sql)
                cur.execute(sql)


def drop_users(server: company.Server) -> None:
    con = server.connect()
    with con, con.cursor() as cur:
        for user in USERS.values():
            cur.execute(f"drop user if exists '{user}'@'127.0.0.1'")


def least_ini(path: Path, server: company.Server) -> Path:
    least = company.Server(server.host, server.port, USERS["erp"], PASSWORD)
    text = company.monitor_ini(ERP, APP, server=least).replace(
        f"USUARIO={USERS['erp']}", f"USUARIO={USERS['app']}", 1)
    path.write_text(text.replace("[SYNCHUB]\n", "[SYNCHUB]\nLOGDIAS=1\n", 1))
    path.chmod(0o600)
    return path


# Work for every statement the commands send: app rows that the exports update or delete beside the
# new ones they insert, a customer with a new neighbourhood, a monitor log line older than LOGDIAS.
# The sample holds the rest: app customers, cities and an order to import, an order status to return.
PREPARE = {
    ERP: [
        "insert into parametros (codigo, empresa, fantasia) values (2, 2, 'Filial')",
        "insert into log_monitor (data, hora, monitor, descricao) "
        "values (current_date - interval 10 day, '08:00:00', 'QUARVEX', 'old line')",
    ],
    APP: [
        "insert into usuario values (1, 'Ana', 'ana', 'old', 1, 5.00)",
        "insert into parametros values (1, 1, 'Old name', 1, 'MG', 1, 1)",
        "insert into cliente (codigo, id_interno, razao, sincronizado) values (1500, 1, 'Old name', 1)",
        "insert into cidade values (1, null, 'Old name', 'MG', 'S')",
        "insert into produto (codigo, nome, preco) values (10, 'Old name', 1)",
        "insert into estoque (setor, produto, lote, vencimento, quantidade) "
        "values (1, 10, 'L01', '2027-06-30', 1)",
        "insert into items_tabela (codigo, tabela, produto, valor) values (0, 1, 10, 1), (0, 3, 10, 9.40)",
        "insert into fotos values (1, 10, x'00')",
        "insert into forma_pagto values (9, 'Withdrawn')",
        "insert into financeiro (ct_receber, cliente, parcela, vencimento, valor) "
        "values (99, 1, 1, now(), 1)",
        "update cliente set bairro = 'Vila Nova' where codigo = 2001",
    ],
}


def fresh_databases(server: company.Server) -> None:
    for database, sample in ((ERP, "erp.sql"), (APP, "app.sql")):
        load_sample(server, database, ROOT / "sample" / sample)
    con = server.connect()
    with con, con.cursor() as cur:
        for database, statements in PREPARE.items():
            cur.execute(f"use {database}")
            for sql in statements:
                cur.execute(sql)


TIME = re.compile(r"\d\d:\d\d:\d\d(\.\d+)?")


def snapshot(server: company.Server) -> dict[str, list[tuple]]:
    """Every row of both databases, times left out (they differ from run to run)."""
    def plain(value):
        if isinstance(value, (datetime.datetime, datetime.timedelta, datetime.time)):
            return "time"
        if isinstance(value, str):
            return TIME.sub("time", value)
        return value

    out = {}
    con = server.connect()
    with con, con.cursor() as cur:
        for database in (ERP, APP):
            cur.execute(f"show tables from {database}")
            for (table,) in cur.fetchall():
                cur.execute(f"select * from `{database}`.`{table}`")
                out[f"{database}.{table}"] = sorted((tuple(plain(v) for v in row) for row in cur.fetchall()),
                                                    key=repr)
    return out


def run_commands(ini: Path) -> list[tuple[str, int, str]]:
    """Runs COMMANDS: (name, exit code, standard output and error) of each."""
    results = []
    for name, args in COMMANDS:
        r = subprocess.run([harness.binary("SYNCHUB_BINARY"), *args, "--config", str(ini)],
                           capture_output=True, text=True, timeout=300)
        results.append((name, r.returncode, r.stdout + r.stderr))
    return results


class Outcome:
    """What the commands said and left in both databases, run by `users` on fresh databases."""

    def __init__(self, server: company.Server, ini: Path, users: list[str], grants: dict | None = None):
        """`grants`: the statements that create `users` (with the README's placeholders); none: the
        test server's own user, which holds every privilege."""
        fresh_databases(server)
        self.users = users
        if grants:
            create_users(server, grants)
        self.folder = ini.parent
        try:
            self.commands = run_commands(ini)
        finally:
            if grants:
                drop_users(server)
        self.data = snapshot(server)

    def said(self) -> list[tuple[str, int, str]]:
        """The commands' results, user names and numbers levelled (times, counts of statements)."""
        def level(text: str) -> str:
            # The reference user bears the program's name: both read alike. The configuration's folder
            # is each run's own.
            text = re.sub(r"\bsynchub\b", "USER", text).replace(str(self.folder), "FOLDER")
            for user in self.users:
                text = re.sub(rf"\b{re.escape(user)}\b", "USER", text)
            return re.sub(r"\d+", "N", text)
        return [(name, code, level(text)) for name, code, text in self.commands]

    def differences(self, reference: "Outcome") -> list[str]:
        out = []
        for (name, code, text), (_, ref_code, ref_text) in zip(self.said(), reference.said()):
            if (code, text) != (ref_code, ref_text):
                out.append(f"{name}: exit {code}, said\n{text}\n"
                           f"--- with every privilege: exit {ref_code}, said\n{ref_text}")
        tables = [table for table in reference.data if self.data.get(table) != reference.data[table]]
        return out + [f"{table} differs" for table in tables]


@pytest.fixture(scope="module")
def reference(server, tmp_path_factory):
    """What the commands do with every privilege, and the proof that each step had its work."""
    ini = write_ini(tmp_path_factory.mktemp("reference") / "MONITOR.INI", server, "LOGDIAS=1\n")
    outcome = Outcome(server, ini, [server.user])
    cycle = outcome.commands[0]
    assert cycle[1] == 0 and "; 0 failures;" in cycle[2], cycle
    log = [row[-1] for row in outcome.data[f"{ERP}.log_monitor"]]
    assert not [line for line in log if "erro" in line.lower() or "gravando" in line], log
    assert "old line" not in log
    for line in ["cliente RECEBIDO COM SUCESSO.", "cidade RECEBIDO COM SUCESSO.",
                 "pedido RECEBIDO COM SUCESSO.", "ENVIANDO STATUS DE pedido", "ct_receberENVIADO COM SUCESSO",
                 "fotos ENVIADO COM SUCESSO."]:
        assert line in log
    assert outcome.commands[1][1] == 0, outcome.commands[1]
    con = server.connect()
    with con, con.cursor() as cur:
        # Updated and deleted app rows, a new neighbourhood, the order and its status.
        cur.execute(f"select nome from {APP}.usuario where codigo = 1")
        assert cur.fetchone() == ("Ana Ribeiro",)
        cur.execute(f"select count(*) from {APP}.items_tabela where tabela = 3")
        assert cur.fetchone() == (0,)
        cur.execute(f"select count(*) from {ERP}.bairro where nome = 'VILA NOVA'")
        assert cur.fetchone() == (1,)
        cur.execute(f"select count(*) from {ERP}.pedido where id_integracao = 8")
        assert cur.fetchone() == (1,)
        cur.execute(f"select status from {APP}.pedido where codigo = 7")
        assert cur.fetchone() == ("F",)
    yield outcome
    company.drop(server, ERP, APP)


def test_the_readme_gives_the_statements_of_its_tables():
    grants = documented_grants()
    assert grants and granted_by(documented_statements()) == grants
    assert all(privileges <= {"SELECT", "INSERT", "UPDATE", "DELETE"} for privileges in grants.values())


def test_the_documented_grants_do_all_that_every_privilege_does(server, reference, tmp_path):
    outcome = Outcome(server, least_ini(tmp_path / "MONITOR.INI", server), list(USERS.values()),
                      documented_statements())
    differences = outcome.differences(reference)
    assert not differences, "\n".join(differences)


LESS = [(side, table, privilege) for (side, table), privileges in sorted(documented_grants().items())
        for privilege in sorted(privileges)]


@pytest.mark.parametrize("side,table,privilege", LESS, ids=["-".join(case) for case in LESS])
def test_each_grant_is_needed(server, reference, tmp_path, side, table, privilege):
    grants = documented_grants()
    grants[(side, table)] = grants[(side, table)] - {privilege}
    outcome = Outcome(server, least_ini(tmp_path / "MONITOR.INI", server), list(USERS.values()),
                      grant_statements(grants))
    assert outcome.differences(reference), f"synchub did all its work without {privilege} on {side} {table}"
