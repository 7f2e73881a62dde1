/*
 * Reads unit costs for order items from the ERP. They come from the price list when tabelacusto is
 * above zero, otherwise from the newest qualifying stock entry of the company. itemCost runs one
 * statement per product, and itemCosts reads a whole set of integer products in one statement.
 * CostCache keeps those results across the chunks of one import so that no product is queried
 * twice, and readAhead fills it in advance from the app's unsynchronized orders. costOf then reads
 * a cost from the map, giving 0 for a missing or NULL cost.
 */
#include "inbound/ItemCosts.h"

#include <set>
#include <string>

namespace synchub::inbound {
namespace {

// The product code as it goes into the cost lookup: a number as its decimal, NULL as nothing (the
// server then refuses the statement), anything else escaped by the client.
std::string productInSql(db::Connection& con, const db::Value& produto) {
    // An empty result leaves "produto = " with nothing after it.
    if (produto.isNull()) {
        return {};
    }
    if (produto.kind() == db::Kind::Integer) {
        return std::to_string(produto.asInt());
    }
    return con.literal(produto);
}

std::string costLookup(const sync::StepSettings& settings, const std::string& produto) {
    // empresa is joined in as text, and the stock branch takes the highest est_items.codigo among
    // entries of tipo "E" with one of the listed siglas.
    if (settings.tabelacusto > 0) {
        return "select valor from items_tabela where tabela = " + std::to_string(settings.tabelacusto) +
               " and produto = " + produto;
    }
    return "select est_items.valor  from est_items   left outer join est_mov on est_mov.codigo = "
           "est_items.est_mov  where produto = " +
           produto + " and est_items.empresa = " + settings.empresa +
           " and est_items.tipo = \"E\"  "
           " and sigla IN(\"TRANSFORMACAO\", \"IMPORTACAO\",\"COMPRA\",\"ESTOQUEINICIAL\", "
           " \"CONSIGNA_ENTRADA\",\"DESMEMBRAMENTO\", \"GERADOR\", \"PRODUCAO\") "
           " order by est_items.codigo desc LIMIT 1";
}

}  // namespace

db::Value itemCost(db::Connection& erp, const sync::StepSettings& settings, const db::Value& produto) {
    const db::ResultSet rs = erp.select(costLookup(settings, productInSql(erp, produto)));
    const auto valor = rs.columns.find("valor");
    // No row, or no "valor" column, gives NULL, and NULL becomes 0.0. Any other value, a DECIMAL
    // included, is returned as read.
    const db::Value cost = rs.rows.empty() || !valor ? db::Value() : rs.rows.front()[*valor];
    return cost.isNull() ? db::Value(0.0) : cost;
}

std::optional<ItemCosts> itemCosts(db::Connection& erp, const sync::StepSettings& settings,
                                   const std::vector<db::Value>& produtos) {
    // The set removes duplicates and sorts them, so products 5, 3, 5 become the list "3, 5".
    std::set<std::int64_t> distinct;
    for (const db::Value& produto : produtos) {
        // A single non-integer product drops the whole batch without running any statement.
        if (produto.kind() != db::Kind::Integer) {
            return std::nullopt;
        }
        distinct.insert(produto.asInt());
    }
    std::string products;
    for (const std::int64_t produto : distinct) {
        products += (products.empty() ? "" : ", ") + std::to_string(produto);
    }
    ItemCosts costs;
    // With no products, an empty map comes back without querying.
    if (products.empty()) {
        return costs;
    }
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
    // The first row returned for a product gives its cost, as the single lookup takes it.
    for (const auto& row : erp.select(sql).rows) {
        // emplace keeps the first row for each product, so a product listed twice in the price
        // list keeps its first value.
        costs.emplace(row[0].asInt(), row[1]);
    }
    return costs;
}

void CostCache::readAhead(db::Connection& app) {
    // Any failure here is swallowed, and the cache keeps whatever was stored before it.
    try {
        const db::ResultSet rs = app.select(
            "select distinct produto from items_pedido where pedido in (select codigo from pedido where "
            "sincronizado = \"N\")");
        std::vector<db::Value> produtos;
        for (const auto& row : rs.rows)
            produtos.push_back(row[0]);
        (void)costsOf(produtos);
    } catch (const std::exception&) {
    }
}

std::optional<ItemCosts> CostCache::costsOf(const std::vector<db::Value>& produtos) {
    std::vector<db::Value> unknown;
    for (const db::Value& produto : produtos) {
        if (produto.kind() != db::Kind::Integer)
            return std::nullopt;
        // Only products never looked up go to the ERP; a product already known is not queried
        // again.
        if (!m_known.count(produto.asInt()))
            unknown.push_back(produto);
    }
    if (!unknown.empty()) {
        const auto read = itemCosts(m_erp, m_settings, unknown);
        if (!read)
            return std::nullopt;
        // Products are marked known even when no row gave them a cost, which stops repeated
        // lookups. If itemCosts throws, nothing is marked.
        for (const db::Value& produto : unknown)
            m_known.insert(produto.asInt());
        for (const auto& [produto, cost] : *read)
            m_costs.emplace(produto, cost);
    }
    ItemCosts costs;
    // The result holds only the products that have a cost, and costOf treats the rest as 0.
    for (const db::Value& produto : produtos) {
        if (const auto it = m_costs.find(produto.asInt()); it != m_costs.end())
            costs.emplace(*it);
    }
    return costs;
}

db::Value costOf(const ItemCosts& costs, const db::Value& produto) {
    // A NULL product reads as key 0 through asInt, and text that is not a number throws.
    const auto it = costs.find(produto.asInt());
    return it == costs.end() || it->second.isNull() ? db::Value(0.0) : it->second;
}

}  // namespace synchub::inbound
