"""What synchub must have left once the work stopped and nothing is pending: every ERP row marked as
carried over has an app copy equal to what the export makes of its current row, every imported order
carries its customer's ERP number, every status is back in the app, and the app's stock is the ERP's.
Each check returns how many rows it looked at and one text per wrong row, naming its key."""

from __future__ import annotations

import dataclasses
import string
from typing import Callable

from harness import company

UPPER_AZ = str.maketrans(string.ascii_lowercase, string.ascii_uppercase)


def upper_az(text: str | None) -> str:
    """Upper-cased as the export and the import do it: a to z only, accented letters as they are."""
    return (text or "").translate(UPPER_AZ)


def _rows(cur, sql: str, args=None) -> list[dict]:
    cur.execute(sql, args)
    names = [d[0].lower() for d in cur.description]
    return [dict(zip(names, row)) for row in cur.fetchall()]


@dataclasses.dataclass(frozen=True)
class Source:
    """An exported table: its ERP rows marked as carried over, selected as the export selects them,
    and how such a row finds its app copy."""

    sql: str
    key: tuple[str, ...]  # ERP columns that give the app row's match values
    match: tuple[str, ...]  # app columns they are matched against
    left_out: tuple[str, ...] = ("sincronizado",)  # the app marker is the import's, not a copy
    derive: Callable[[dict, dict], dict] | None = None  # (ERP row, context) -> app columns set otherwise
    shown: Callable[[dict], bool] = lambda row: True  # False: the app must not hold the row
    # (ERP row, app row, context) -> the differences from another form the app row may have, or None
    alternative: Callable[[dict, dict, dict], dict | None] | None = None


def _customer(row: dict, context: dict) -> dict:
    derived = {"bairro": upper_az(context["bairros"].get(row["bairro"])), "id_interno": row["codigo"]}
    if not row["fantasia"]:
        derived["fantasia"] = upper_az(row["razao"])
    if (row["id_internet"] or 0) > 0:
        derived["codigo"] = row["id_internet"]
    return derived


def _as_imported(row: dict, app_row: dict, context: dict) -> dict | None:
    """An ERP customer made from an app customer and not edited since: the app row is as the app wrote
    it, the ERP one its copy with the neighbourhood looked up by its upper-cased name."""
    if not context["imported_unedited"](row):
        return None
    shared = {c: v for c, v in row.items() if c in app_row and c not in ("codigo", "sincronizado", "bairro")}
    expected = dict(shared, id_interno=row["codigo"])
    diff = _differences(expected, app_row)
    if upper_az(app_row["bairro"]) != context["bairros"].get(row["bairro"]):
        diff["bairro"] = (context["bairros"].get(row["bairro"]), app_row["bairro"])
    return diff


SOURCES = {
    "usuario": Source(
        "select coalesce(cliente.tabela_preco, 0) as tabela_preco, coalesce(cliente.desconto_maximo, 0) "
        "as desconto_maximo, usuario.* from usuario left join cliente on cliente.usuario = usuario.codigo "
        "and cliente.opcao = 'FUNCIONARIO' where usuario.sincronizado = 'S'", ("codigo",), ("codigo",)),
    "parametros": Source("select * from parametros where sincronizado = 'S'", ("codigo",), ("codigo",)),
    "cliente": Source("select * from cliente where sincronizado = 1 and opcao = 'CLIENTE'", ("codigo",),
                      ("id_interno",), left_out=("sincronizado", "codigo"), derive=_customer,
                      alternative=_as_imported),
    "cidade": Source("select * from cidade where sincronizado = 'S'", ("codigo",), ("codigo",)),
    # ultima_atualizacao, the time of the export, is left out of the selection.
    "produto": Source(
        "select p.custo1 as precominimo, p.*, 0 as estoque, modelo.descricao as nomemodelo, "
        "marca.descricao as nomemarca, grupo.descricao as descgrupo, unidade.descricao as nomeunidade "
        "from produto p left join marca on marca.codigo = p.marca left join modelo on modelo.codigo = p.modelo "
        "left join grupo on grupo.codigo = p.grupo left join unidade on unidade.codigo = p.unidade "
        "where p.sincronizado = 'S'", ("codigo",), ("codigo",)),
    "items_tabela": Source(
        "select items_tabela.*, tabela_preco.descricao, tabela_preco.permitedesconto, tabela_preco.mostrarnoapp "
        "from items_tabela left join tabela_preco on tabela_preco.codigo = items_tabela.tabela "
        "where items_tabela.sincronizado = 'S'", ("tabela", "produto"), ("tabela", "produto"),
        left_out=("sincronizado", "mostrarnoapp"), derive=lambda row, context: {"codigo": 0},
        shown=lambda row: row["mostrarnoapp"] == "S"),
}


def _differences(expected: dict, got: dict) -> dict:
    return {c: (want, got.get(c)) for c, want in expected.items() if not _same(want, got.get(c))}


def _same(a, b) -> bool:
    # Decimals of other scales compare by value (15.9 and 15.900); NULL only equals NULL.
    return (a is None) == (b is None) and (a is None or a == b)


def app_copies(server: company.Server, erp: str, app: str, imported_unedited: Callable[[dict], bool]) -> dict:
    """table: (ERP rows marked as carried over, those whose app copy is missing or differs).
    `imported_unedited(row)` tells the ERP customers that came from the app and were not edited in
    the ERP: their app row may also be the app's own."""
    out = {}
    with server.connect() as con, con.cursor() as cur:
        cur.execute(f"select codigo, nome from `{erp}`.bairro")
        context = {"bairros": dict(cur.fetchall()), "imported_unedited": imported_unedited}
        for table, source in SOURCES.items():
            app_rows: dict[tuple, list[dict]] = {}
            for r in _rows(cur, f"select * from `{app}`.{table}"):
                app_rows.setdefault(tuple(r[c] for c in source.match), []).append(r)
            cur.execute(f"use `{erp}`")
            wrong = []
            rows = _rows(cur, source.sql)
            for row in rows:
                key = tuple(row[c] for c in source.key)
                name = f"{table} {key[0] if len(key) == 1 else key}"
                found = app_rows.get(key, [])
                if not source.shown(row):
                    if found:
                        wrong.append(f"{name}: withdrawn in the ERP, still in the app")
                    continue
                if len(found) != 1:
                    wrong.append(f"{name}: {len(found)} app rows")
                    continue
                columns = found[0]
                expected = {c: v for c, v in row.items() if c in columns and c not in source.left_out}
                expected.update(source.derive(row, context) if source.derive else {})
                diff = _differences(expected, columns)
                other = source.alternative(row, columns, context) if diff and source.alternative else None
                if other is not None and len(other) < len(diff):
                    diff = other
                if diff:
                    wrong.append(f"{name}: " + ", ".join(f"{c} app {g!r}, ERP {w!r}" for c, (w, g) in diff.items()))
            out[table] = (len(rows), wrong)
    return out


def orders_without_customer(cur, erp: str, app: str) -> tuple[int, list[str]]:
    """Imported orders with customer 0 although their app customer is in the ERP."""
    return _imported_orders(cur, erp), [
        f"ERP pedido {r['codigo']} (app order {r['id_integracao']}): cliente 0, its app customer "
        f"{r['app_customer']} is ERP cliente {r['known']}"
        for r in _rows(cur, f"""
            select p.codigo, p.id_integracao, a.cliente as app_customer,
                   coalesce(c.id_interno, (select min(e.codigo) from `{erp}`.cliente e
                                            where e.id_internet = a.cliente and e.opcao = 'CLIENTE')) as known
              from `{erp}`.pedido p join `{app}`.pedido a on a.codigo = p.id_integracao
              left join `{app}`.cliente c on c.codigo = a.cliente
             where p.id_integracao > 0 and coalesce(p.cliente, 0) = 0 order by p.codigo""")
        if r["known"] is not None
    ]


def statuses_not_returned(cur, erp: str, app: str) -> tuple[int, list[str]]:
    return _imported_orders(cur, erp), [
        f"ERP pedido {r['codigo']} (app order {r['id_integracao']}): status {r['status']!r}, "
        f"sincronizado {r['sincronizado']}; the app's status {r['app_status']!r}"
        for r in _rows(cur, f"""
            select p.codigo, p.id_integracao, p.status, p.sincronizado, a.status as app_status
              from `{erp}`.pedido p left join `{app}`.pedido a on a.codigo = p.id_integracao
             where p.id_integracao > 0 and not (p.sincronizado <=> 1 and a.status <=> p.status)
             order by p.codigo""")
    ]


def _imported_orders(cur, erp: str) -> int:
    cur.execute(f"select count(*) from `{erp}`.pedido where id_integracao > 0")
    return cur.fetchone()[0]


def _stock(cur, erp: str, app: str) -> tuple[dict, dict]:
    """The ERP's groups as the export selects them, but sold-out ones too, and the app's rows, by key."""
    groups = {}
    for r in _rows(cur, f"""
            select e.setor, e.produto, e.lote, sum(e.quantidade) as quantidade,
                   min(e.vencimento) as first_due, max(e.vencimento) as last_due
              from `{erp}`.est_items e join `{erp}`.produto p on p.codigo = e.produto
             where p.mostrarnoapp = 'S' and e.setor >= 1 group by e.setor, e.produto, e.lote"""):
        key = (r["setor"], r["produto"], r["lote"] or "")
        if key in groups:
            raise AssertionError(f"the ERP holds a NULL and an empty batch of {key}: one app row for two groups")
        groups[key] = r
    app_rows: dict[tuple, list[dict]] = {}
    for r in _rows(cur, f"select setor, produto, lote, vencimento, quantidade from `{app}`.estoque"):
        app_rows.setdefault((r["setor"], r["produto"], r["lote"]), []).append(r)
    return groups, app_rows


def stock(cur, erp: str, app: str) -> tuple[int, list[str]]:
    """Each ERP group with a positive sum has its app row, with that sum."""
    groups, app_rows = _stock(cur, erp, app)
    positive = {key: g for key, g in groups.items() if g["quantidade"] > 0}
    wrong = []
    for key, g in sorted(positive.items()):
        rows = app_rows.get(key, [])
        if len(rows) != 1:
            wrong.append(f"estoque {key}: {len(rows)} app rows for the ERP's sum {g['quantidade']}")
        elif rows[0]["quantidade"] != g["quantidade"]:
            wrong.append(f"estoque {key}: app {rows[0]['quantidade']}, ERP sum {g['quantidade']}")
        elif g["first_due"] == g["last_due"] and not _same(rows[0]["vencimento"], g["first_due"]):
            wrong.append(f"estoque {key}: app due {rows[0]['vencimento']}, ERP {g['first_due']}")
    return len(positive), wrong


def sold_out_stock(cur, erp: str, app: str) -> tuple[int, list[str]]:
    """An app row whose group has no positive sum any more reads 0."""
    groups, app_rows = _stock(cur, erp, app)
    sold_out = {key: rows for key, rows in app_rows.items()
                if key not in groups or groups[key]["quantidade"] <= 0}
    wrong = []
    for key, rows in sorted(sold_out.items()):
        if any(r["quantidade"] != 0 for r in rows):
            total = f"sum {groups[key]['quantidade']}" if key in groups else "no entries shown"
            wrong.append(f"estoque {key}: sold out in the ERP ({total}), the app keeps "
                         + ", ".join(str(r["quantidade"]) for r in rows))
    return len(sold_out), wrong
