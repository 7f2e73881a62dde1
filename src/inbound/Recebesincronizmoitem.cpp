#include <exception>
#include <map>
#include <optional>
#include <string>

#include "db/RowCopy.h"
#include "inbound/ImportState.h"
#include "inbound/Inbound.h"
#include "inbound/Messages.h"
#include "inbound/OrderBatch.h"

namespace synchub::inbound {
namespace {

// The product code as it goes into the cost lookup: a number as its decimal, NULL as nothing (the
// server then refuses the statement), anything else escaped by the client.
std::string productInSql(db::Connection& con, const db::Value& produto) {
    if (produto.isNull()) {
        return {};
    }
    if (produto.kind() == db::Kind::Integer) {
        return std::to_string(produto.asInt());
    }
    return con.literal(produto);
}

std::string costLookup(const Inbound& m, const std::string& produto) {
    if (m.settings().tabelacusto > 0) {
        return "select valor from items_tabela where tabela = " + std::to_string(m.settings().tabelacusto) +
               " and produto = " + produto;
    }
    return "select est_items.valor  from est_items   left outer join est_mov on est_mov.codigo = "
           "est_items.est_mov  where produto = " +
           produto + " and est_items.empresa = " + m.settings().empresa +
           " and est_items.tipo = \"E\"  "
           " and sigla IN(\"TRANSFORMACAO\", \"IMPORTACAO\",\"COMPRA\",\"ESTOQUEINICIAL\", "
           " \"CONSIGNA_ENTRADA\",\"DESMEMBRAMENTO\", \"GERADOR\", \"PRODUCAO\") "
           " order by est_items.codigo desc LIMIT 1";
}

// Unit cost of the app item on which m.qexternoitem stands; 0 when nothing gives one. A DECIMAL
// price is carried exactly, not through a double.
db::Value itemCost(Inbound& m) {
    m.Qaux.close();
    m.Qaux.setSql(costLookup(m, productInSql(m.con, m.qexternoitem.field("produto"))));
    m.Qaux.open();
    db::Value cost = m.Qaux.isEmpty() ? db::Value() : m.Qaux.field("valor");
    m.Qaux.close();
    return cost.isNull() ? db::Value(0.0) : cost;
}

// The unit costs of every product of the order's items (m.qexternoitem), with one statement: the
// same rows the lookup above takes, product by product. Nothing when a product is not a plain
// number: then each item is looked up alone and meets its fault as before.
std::optional<std::map<std::int64_t, db::Value>> itemCosts(Inbound& m) {
    std::string products;
    for (m.qexternoitem.first(); !m.qexternoitem.eof(); m.qexternoitem.next()) {
        const db::Value& produto = m.qexternoitem.field("produto");
        if (produto.kind() != db::Kind::Integer) {
            m.qexternoitem.first();
            return std::nullopt;
        }
        products += (products.empty() ? "" : ", ") + std::to_string(produto.asInt());
    }
    m.qexternoitem.first();
    std::map<std::int64_t, db::Value> costs;
    if (products.empty()) {
        return costs;
    }
    const auto& settings = m.settings();
    const std::string sql =
        settings.tabelacusto > 0
            ? "select produto, valor from items_tabela where tabela = " +
                  std::to_string(settings.tabelacusto) + " and produto in (" + products + ")"
            : "select e.produto, e.valor from est_items e join (select est_items.produto, "
              "max(est_items.codigo) "
              "as codigo from est_items left outer join est_mov on est_mov.codigo = est_items.est_mov where "
              "est_items.produto in (" +
                  products + ") and est_items.empresa = " + settings.empresa +
                  " and est_items.tipo = \"E\" and sigla IN(\"TRANSFORMACAO\", \"IMPORTACAO\",\"COMPRA\","
                  "\"ESTOQUEINICIAL\", \"CONSIGNA_ENTRADA\",\"DESMEMBRAMENTO\", \"GERADOR\", \"PRODUCAO\") "
                  "group by est_items.produto) latest on latest.codigo = e.codigo";
    m.Qaux.close();
    m.Qaux.setSql(sql);
    m.Qaux.open();
    // The first row returned for a product gives its cost, as the single lookup takes it.
    for (; !m.Qaux.eof(); m.Qaux.next()) {
        costs.emplace(m.Qaux.fieldAt(0).asInt(), m.Qaux.fieldAt(1));
    }
    m.Qaux.close();
    return costs;
}

db::Value costOf(const std::map<std::int64_t, db::Value>& costs, const db::Value& produto) {
    const auto it = costs.find(produto.asInt());
    return it == costs.end() || it->second.isNull() ? db::Value(0.0) : it->second;
}

}  // namespace

void Inbound::Recebesincronizmoitem(const std::string& tabela, const std::string& campo_id,
                                    std::int32_t id_interno, std::int32_t id_externo) {
    const std::string erpOrder = std::to_string(id_interno);
    const std::string appOrder = std::to_string(id_externo);
    try {
        Qaux.close();
        qauxext.close();
        qinternoitem.close();
        qinternoitem.setSql("delete from items_pedido where pedido = " + erpOrder);
        qinternoitem.execSql();
        qexternoitem.close();
        qexternoitem.setSql(
            "select items_pedido.*, produto.nome as descricao from items_pedido left outer join produto on "
            "produto.codigo = items_pedido.produto  where items_pedido.pedido = " +
            appOrder);
        if (orderBatch != nullptr) {
            qexternoitem.assign(orderBatch->items(id_externo));
        } else {
            qexternoitem.open();
        }
        const auto costs = settings().lote > 1 ? itemCosts(*this) : std::nullopt;
        for (; !qexternoitem.eof(); qexternoitem.next()) {
            // Row by row the ERP rows are read afresh for every row; in chunks once per order (the
            // new rows add to the result as they are posted).
            if (settings().lote <= 1 || !qinternoitem.active()) {
                qinternoitem.close();
                qinternoitem.setSql("select * from items_pedido where pedido = " + erpOrder);
                qinternoitem.open();
            }
            qinternoitem.append();
            db::copyColumns(qexternoitem, qinternoitem, skipChildColumn);
            qinternoitem.set(campo_id, id_interno);
            qinternoitem.set("custo",
                             costs ? costOf(*costs, qexternoitem.field("produto")) : itemCost(*this));
            qinternoitem.post();
        }
        if (orderBatch != nullptr) {
            orderBatch->markItems(id_externo);
        } else {
            qauxext.setSql("update items_pedido set sincronizado = \"S\" where pedido = " + appOrder);
            qauxext.execSql();
            qauxext.close();
        }
        qinternoitem.close();
        qexternoitem.close();
        Gravalog(itemLine(qexterno));
    } catch (const std::exception& e) {
        Gravalog(childFailureLine(tabela, e.what()));
        throw;
    }
}

}  // namespace synchub::inbound
