#include "inbound/OrderBatch.h"

#include "db/Error.h"
#include "db/Names.h"

namespace synchub::inbound {
namespace {

std::string list(const std::vector<std::int64_t>& values) {
    std::string out;
    for (const std::int64_t v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

// Row positions of `rows` by their order column.
std::map<std::int64_t, std::vector<std::size_t>> byOrder(const db::ResultSet& rows) {
    std::map<std::int64_t, std::vector<std::size_t>> index;
    const auto pedido = rows.columns.find("pedido");
    for (std::size_t i = 0; pedido && i < rows.rows.size(); ++i)
        index[rows.rows[i][*pedido].asInt()].push_back(i);
    return index;
}

}  // namespace

OrderBatch::OrderBatch(db::Connection& app) : m_app(app) {}

void OrderBatch::prefetch(const std::vector<std::int64_t>& orders,
                          const std::vector<std::int64_t>& clientes) {
    const std::string orderList = list(orders);
    auto results = m_app.executeBatch({
        "select codigo, id_interno from cliente where codigo in (" + list(clientes) + ")",
        "select items_pedido.*, produto.nome as descricao from items_pedido left outer join produto on "
        "produto.codigo = items_pedido.produto  where items_pedido.pedido in (" +
            orderList + ")",
        "select * from " + std::string(names::kPedidoFotos) + " where pedido in (" + orderList + ")",
    });
    m_clients.clear();
    m_costs.reset();
    // The first row returned for a code is the customer, as the single lookup would take it.
    for (const auto& row : results[0].rows->rows)
        m_clients.emplace(row[0].asInt(), row[1]);
    m_items = std::move(*results[1].rows);
    m_photos = std::move(*results[2].rows);
    m_itemsOf = byOrder(m_items);
    m_photosOf = byOrder(m_photos);
}

std::optional<db::Value> OrderBatch::erpClient(std::int64_t cliente) const {
    const auto it = m_clients.find(cliente);
    if (it == m_clients.end())
        return std::nullopt;
    return it->second;
}

db::ResultSet OrderBatch::rowsOf(const db::ResultSet& all,
                                 const std::map<std::int64_t, std::vector<std::size_t>>& index,
                                 std::int64_t order) const {
    db::ResultSet out{all.fields, all.columns, {}, 0};
    if (const auto it = index.find(order); it != index.end()) {
        for (const std::size_t i : it->second)
            out.rows.push_back(all.rows[i]);
    }
    return out;
}

std::vector<db::Value> OrderBatch::products() const {
    std::vector<db::Value> out;
    if (const auto produto = m_items.columns.find("produto")) {
        for (const auto& row : m_items.rows)
            out.push_back(row[*produto]);
    }
    return out;
}

db::ResultSet OrderBatch::items(std::int64_t order) const {
    return rowsOf(m_items, m_itemsOf, order);
}

db::ResultSet OrderBatch::photos(std::int64_t order) const {
    return rowsOf(m_photos, m_photosOf, order);
}

const db::ResultSet& OrderBatch::erpReadOnce(db::Connection& erp, const std::string& sql) {
    auto it = m_erpReads.find(sql);
    if (it == m_erpReads.end())
        it = m_erpReads.emplace(sql, erp.select(sql)).first;
    return it->second;
}

void OrderBatch::markItems(std::int64_t order) {
    m_itemOrders.push_back(order);
}

bool OrderBatch::markPhoto(const db::ResultSet& photos, std::size_t row) {
    const auto base = std::find_if(photos.fields.begin(), photos.fields.end(),
                                   [](const db::Field& f) { return !f.orgTable.empty(); });
    if (base == photos.fields.end())
        return false;
    const db::TableInfo& info = m_app.tableInfo(base->database, base->orgTable);
    if (info.primaryKey.size() != 1)
        return false;
    const auto key = photos.columns.find(info.primaryKey[0]);
    if (!key)
        return false;
    m_photoKeys += (m_photoKeys.empty() ? "" : ", ") + m_app.literal(photos.rows[row][*key]);
    return true;
}

void OrderBatch::markOrder(std::int64_t codigo, std::int64_t erpCodigo, const ImportState& state) {
    m_markerStates.push_back(state);
    m_markers.push_back("update pedido set sincronizado = \"S\", id_interno = " + std::to_string(erpCodigo) +
                        " where codigo = " + std::to_string(codigo));
}

std::pair<std::vector<std::pair<std::string, std::string>>, std::optional<db::ResultSet>> OrderBatch::flush(
    const std::string& next) {
    // Items and photos first, each order's items with the statement the single import sends, so a
    // refused one holds back nothing else; then the orders, which a crash must not mark before them.
    std::vector<std::pair<std::string, std::string>> children;  // table, statement
    for (const std::int64_t order : m_itemOrders) {
        children.emplace_back(
            names::kItemsPedido,
            "update items_pedido set sincronizado = \"S\" where pedido = " + std::to_string(order));
    }
    if (!m_photoKeys.empty()) {
        const auto key = m_app.tableInfo(m_photos.fields.front().database, m_photos.fields.front().orgTable)
                             .primaryKey.front();
        children.emplace_back(names::kPedidoFotos, "update " + std::string(names::kPedidoFotos) +
                                                       " set sincronizado = \"S\" where " +
                                                       db::identifier(key) + " in (" + m_photoKeys + ")");
    }
    const std::vector<std::int64_t> itemOrders = m_itemOrders;
    const std::vector<std::string> orders = std::move(m_markers);
    const std::vector<ImportState> states = std::move(m_markerStates);
    m_itemOrders.clear();
    m_photoKeys.clear();
    m_markers.clear();
    m_markerStates.clear();

    std::vector<std::pair<std::string, std::string>> refused;
    if (itemOrders.size() > 1) {
        // All the chunk's items with one statement (one scan of the app's table); one by one only
        // when the app refuses it.
        std::string list;
        for (const std::int64_t order : itemOrders)
            list += (list.empty() ? "" : ", ") + std::to_string(order);
        std::vector<std::string> combined{"update items_pedido set sincronizado = \"S\" where pedido in (" +
                                          list + ")"};
        for (std::size_t i = itemOrders.size(); i < children.size(); ++i)
            combined.push_back(children[i].second);
        try {
            m_app.executeBatch(combined);
            children.clear();
        } catch (const db::BatchError& e) {
            if (e.fromEnvironment())
                throw;
        }
    }
    for (std::size_t next = 0; next < children.size();) {
        std::vector<std::string> batch;
        for (std::size_t i = next; i < children.size(); ++i)
            batch.push_back(children[i].second);
        try {
            m_app.executeBatch(batch);
            break;
        } catch (const db::BatchError& e) {
            if (e.fromEnvironment())
                throw;
            refused.emplace_back(children[next + e.index()].first, e.what());
            next += e.index() + 1;
        }
    }
    std::vector<std::string> batch = orders;
    if (!next.empty())
        batch.push_back(next);
    try {
        auto results = m_app.executeBatch(batch);
        if (next.empty())
            return {refused, std::nullopt};
        return {refused, std::move(results.back().rows)};
    } catch (const db::BatchError& e) {
        // The orders before the refused one are marked; it and those after it stay pending.
        if (e.index() < orders.size())
            m_failed = states[e.index()];
        throw;
    }
}

}  // namespace synchub::inbound
