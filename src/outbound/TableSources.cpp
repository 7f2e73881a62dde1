#include "db/Names.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

namespace {

// The selections of marked rows are written once, around their marker's value: the export reads
// the pending rows, --verify the rows carried over.
struct Marked {
    const char* before;  // up to the marker's value
    const char* after;   // after it
};

// Each user with the price list and maximum discount of the customer row that stands for the user.
constexpr Marked kUsuarioSql = {
    "select coalesce(cliente.tabela_preco, 0) as tabela_preco,  coalesce(cliente.desconto_maximo, 0) as "
    "desconto_maximo, usuario.*  from usuario  left outer join cliente on cliente.usuario = usuario.codigo "
    "and cliente.opcao = \"FUNCIONARIO\"  where usuario.sincronizado = ",
    ""};

constexpr Marked kClienteSql = {"select cliente.*  from cliente  where cliente.sincronizado = ",
                                " and cliente.opcao = \"CLIENTE\" "};

constexpr Marked kProdutoSql = {
    "select p.custo1 as precominimo, p.*, current_timestamp as ultima_atualizacao,  0 as estoque, "
    "modelo.descricao as nomemodelo, marca.descricao as nomemarca, grupo.descricao as descgrupo,  "
    "unidade.descricao as nomeunidade  from produto p  left outer join marca on marca.codigo = p.marca  "
    "left outer join modelo on modelo.codigo = p.modelo  left outer join grupo on grupo.codigo = p.grupo  "
    "left outer join unidade on unidade.codigo = p.unidade  where p.sincronizado = ",
    " "};

// Stock per sector, product and batch as the app sees the batch: a NULL and an empty batch are one
// group, as they are one app row. Every group comes, a sold-out one with quantity 0, so that the app
// row of a group that sold out shows 0 rather than its last quantity (no app row is made for such a
// group, see TableSource::newRowsWhenPositive).
// The plan does not depend on the ERP's indexes: STRAIGHT_JOIN and an empty USE INDEX make the server
// scan the stock entries once, in table order, and find each one's product by its key; SQL_BIG_RESULT
// has it group by sorting, in bounded memory. Left to itself, an ERP with an index on
// est_items.produto (or setor) has the server drive the join from produto and group in a temporary
// table that goes to disk once the stock outgrows tmp_table_size: several times as long, and growing
// with the ledger. The same rows come in the same order, ordered by sector and product, as the
// export's single pass over the app table needs.
constexpr const char* kEstoqueSql =
    "select SQL_BIG_RESULT STRAIGHT_JOIN est_items.setor, est_items.produto, coalesce(est_items.lote,\"\") "
    "as "
    "lote, est_items.vencimento, "
    "case when sum(est_items.quantidade) > 0 then sum(est_items.quantidade) else 0 end as quantidade  from "
    "est_items use index ()  join produto on produto.codigo = est_items.produto  WHERE produto.mostrarnoapp "
    "= "
    "\"S\" and est_items.setor >= 1  group by est_items.setor, est_items.produto, "
    "coalesce(est_items.lote,\"\") ";

constexpr Marked kItemsTabelaSql = {
    "select items_tabela.*, tabela_preco.descricao, tabela_preco.permitedesconto, tabela_preco.mostrarnoapp  "
    " "
    "from items_tabela   left join produto on produto.codigo = items_tabela.produto   left join tabela_preco "
    "on tabela_preco.codigo = items_tabela.tabela  where coalesce(items_tabela.sincronizado, \"N\") = ",
    " "};

constexpr const char* kCtReceberSql =
    "select c.codigo ct_receber, c.parcela, c.cliente, c.vencimento, c.valor, c.status  from ct_receber c  "
    "where c.vencimento < CURRENT_DATE  and c.valor > 0 and c.status = \"A\" ";

std::string quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

// The pending and the carried rows of a selection whose marker is a text, "N" or "S".
void selectMarked(TableSource& s, const Marked& sql) {
    s.sourceSql = sql.before + quoted(names::kPendingText) + sql.after;
    s.carriedSql = sql.before + quoted(names::kDoneText) + sql.after;
}

// Pending rows to the app table of the same name, matched by codigo, marked "S".
TableSource defaults(const std::string& tabela) {
    TableSource s;
    const std::string before = "select * from " + tabela + " where sincronizado = ";
    selectMarked(s, {before.c_str(), ""});
    s.appTable = tabela;
    s.match = {{names::kCodigo, names::kCodigo}};
    s.mark = Mark::SourceRow;
    s.writeFailure = FailureText::Fixed;
    s.markFailure = FailureText::Fixed;
    s.chunkKey = names::kCodigo;
    return s;
}

}  // namespace

TableSource tableSource(const std::string& tabela) {
    using namespace names;
    TableSource s = defaults(tabela);
    if (tabela == kUsuario) {
        selectMarked(s, kUsuarioSql);
        // One user may stand for several employee rows: a key may repeat, in no fixed order.
        s.wholeSource = true;
    } else if (tabela == kFormaPagto || tabela == kCondicao) {
        // Mirrored whole: every row shown in the app, pending or not.
        s.sourceSql = "select * from " + tabela + " where visualiza_app = \"S\" ";
        s.carriedSql = s.sourceSql;
        s.clearSql = "delete from " + tabela;
        s.comparedByRanges = true;
    } else if (tabela == kCliente) {
        // The customer's marker is a number: pending 0, carried 1.
        s.sourceSql = kClienteSql.before + std::string(kClientePending) + kClienteSql.after;
        s.carriedSql = kClienteSql.before + std::string(kClienteDone) + kClienteSql.after;
        s.match = {{kIdInterno, kCodigo}};
        s.skip = {kCodigo};
        s.fill = Fill::Cliente;
        s.mark = Mark::Cliente;
        s.markKind = kCliente;
        s.chunkKey = "cliente.codigo";
    } else if (tabela == kProduto) {
        selectMarked(s, kProdutoSql);
        // Made up by the selection as it reads: no part of what was carried.
        s.madeUp = {"ultima_atualizacao"};
        s.mark = Mark::ByCodigo;
        s.markTable = kProduto;
        s.markKind = kProduto;
        s.chunkKey = "p.codigo";
    } else if (tabela == kEstoque) {
        s.sourceSql = kEstoqueSql;
        s.carriedSql = s.sourceSql;
        s.match = {{"setor", "setor"}, {"produto", "produto"}, {"lote", "lote", true}};
        s.mark = Mark::None;
        s.writeFailure = FailureText::Database;
        s.chunkKey.clear();
        s.orderedKeys = true;
        s.comparedByRanges = true;
        s.newRowsWhenPositive = "quantidade";
    } else if (tabela == kItemsTabela) {
        selectMarked(s, kItemsTabelaSql);
        s.match = {{"tabela", "tabela"}, {"produto", "produto"}};
        s.skip = {"mostrarnoapp", kCodigo};
        s.fill = Fill::ZeroItemCodigo;
        s.withdrawHidden = true;
        s.mark = Mark::ByCodigo;
        s.markTable = kItemsTabela;
        s.markFailure = FailureText::Database;
        s.writeFailure = FailureText::Database;
        s.chunkKey = "items_tabela.codigo";
    } else if (tabela == kCtReceber) {
        // Rebuilt whole at each start: insert only, no marker.
        s.sourceSql = kCtReceberSql;
        s.carriedSql.clear();
        s.appTable = kFinanceiro;
        s.match.clear();
        s.clearSql = "delete from financeiro ";
        s.mark = Mark::None;
        s.writeFailure = FailureText::Database;
        s.chunkKey.clear();
        s.receivables = true;
    }
    return s;
}

TableSource photoSource(const std::string& tabela) {
    TableSource s = defaults(tabela);
    // Photo mode reports what the database said.
    s.writeFailure = FailureText::Database;
    s.markFailure = FailureText::Database;
    return s;
}

}  // namespace synchub::outbound
