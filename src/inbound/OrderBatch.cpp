/*
 * Serves a chunk's app reads and gathers its marker writes. startChunk fills the item, photo and
 * customer caches with one executeBatch, and each accessor falls back to its own select while its
 * cache is empty. Item and photo rows are indexed by pedido, so each order's rows are copied out
 * without a query. markItems, markPhoto and markOrder only gather statements, which flush writes
 * children first, then orders; markers() and restore() let the caller drop an undone order's child
 * markers in between.
 */
#include "inbound/OrderBatch.h"

#include <algorithm>
#include <exception>

#include "db/Error.h"
#include "db/Names.h"
#include "db/Query.h"
#include "inbound/PendingRows.h"

namespace synchub::inbound {
namespace {

// Joins the codes with ", ": {3, 7, 9} gives "3, 7, 9", and an empty vector gives an empty string.
std::string list(const std::vector<std::int64_t>& values) {
    std::string out;
    for (const std::int64_t v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

}  // namespace

std::map<std::int64_t, OrderBatch::Client> OrderBatch::clientsOf(const db::ResultSet& rows) {
    // The first row returned for a code is the customer, as the single lookup would take it.
    std::map<std::int64_t, Client> clients;
    for (const auto& row : rows.rows) {
        // Column 1 is id_interno and column 2 the pending condition from clientsSql. A customer is
        // pending only when it has no ERP number (NULL or 0) and the condition is nonzero.
        const bool unnumbered = row[1].isNull() || row[1].asInt() == 0;
        clients.emplace(row[0].asInt(), Client{row[1], unnumbered && row[2].asInt() != 0});
    }
    return clients;
}

namespace {}  // namespace

OrderBatch::OrderBatch(db::Connection& app) : m_app(app) {}

std::string OrderBatch::clientsSql() const {
    // The pending condition is selected as the third column, which clientsOf reads by position.
    return "select codigo, id_interno, " + pendingCondition(names::kCliente) +
           " from cliente where codigo in (" + list(m_clientes) + ")";
}

std::string OrderBatch::itemsSql() const {
    return "select items_pedido.*, produto.nome as descricao from items_pedido left outer join produto on "
           "produto.codigo = items_pedido.produto  where items_pedido.pedido in (" +
           list(m_orders) + ")";
}

std::string OrderBatch::photosSql(const std::string& tabela) const {
    return "select * from " + tabela + " where pedido in (" + list(m_orders) + ")";
}

OrderBatch::Rows OrderBatch::indexed(db::ResultSet rows) {
    Rows out{std::move(rows), {}};
    const auto pedido = out.all.columns.find("pedido");
    // Without a pedido column the loop never runs and byOrder stays empty, so every order then
    // gets no rows.
    for (std::size_t i = 0; pedido && i < out.all.rows.size(); ++i)
        out.byOrder[out.all.rows[i][*pedido].asInt()].push_back(i);
    return out;
}

db::ResultSet OrderBatch::rowsOf(const Rows& rows, std::int64_t order) {
    // Keeps the full result's fields and column map, so callers find columns by name as in the
    // unsplit result. The rows are copies, so editing them leaves the cache unchanged.
    db::ResultSet out{rows.all.fields, rows.all.columns, {}, 0};
    if (const auto it = rows.byOrder.find(order); it != rows.byOrder.end()) {
        for (const std::size_t i : it->second)
            out.rows.push_back(rows.all.rows[i]);
    }
    return out;
}

void OrderBatch::startChunk(std::vector<std::int64_t> orders, std::vector<std::int64_t> clientes) {
    m_orders = std::move(orders);
    m_clientes = std::move(clientes);
    // The previous chunk's caches are dropped first, so a failed batch leaves them empty and the
    // accessors read again.
    m_clients.reset();
    m_items.reset();
    m_photos.clear();
    // Items come first and photos second; customers come only when there are any, so results[2]
    // exists exactly when m_clientes is not empty.
    std::vector<std::string> reads{itemsSql(), photosSql(names::kPedidoFotos)};
    if (!m_clientes.empty())
        reads.push_back(clientsSql());
    try {
        auto results = m_app.executeBatch(reads);
        m_items = indexed(std::move(*results[0].rows));
        m_photos.emplace(names::kPedidoFotos, indexed(std::move(*results[1].rows)));
        m_clients = m_clientes.empty() ? std::map<std::int64_t, Client>() : clientsOf(*results[2].rows);
    } catch (const std::exception&) {
        // Read again on first use, by the order that meets the fault.
        m_items.reset();
        // m_clients was reset above and is set last, so a fault also leaves it empty for clientOf
        // to read.
        m_photos.clear();
    }
}

std::optional<db::Value> OrderBatch::erpClient(std::int64_t cliente) {
    const Client* client = clientOf(cliente);
    if (!client)
        return std::nullopt;
    return client->idInterno;
}

OrderBatch::Client* OrderBatch::clientOf(std::int64_t cliente) {
    // An empty customer list gives an empty map without a query; a code missing from the map gives
    // nullptr.
    if (!m_clients)
        m_clients =
            m_clientes.empty() ? std::map<std::int64_t, Client>() : clientsOf(m_app.select(clientsSql()));
    const auto it = m_clients->find(cliente);
    return it == m_clients->end() ? nullptr : &it->second;
}

bool OrderBatch::customerPending(std::int64_t cliente) {
    const Client* client = clientOf(cliente);
    return client && client->pending;
}

void OrderBatch::customerImported(std::int64_t cliente, std::optional<std::int64_t> erp) {
    if (Client* client = clientOf(cliente)) {
        client->pending = false;
        // Without an ERP number only pending is cleared, so erpClient still returns the old
        // id_interno.
        if (erp)
            client->idInterno = db::Value(*erp);
    }
}

void OrderBatch::restore(Markers markers) {
    m_itemOrders = std::move(markers.itemOrders);
    m_photoMarkers = std::move(markers.photoMarkers);
    m_photoKeys = std::move(markers.photoKeys);
}

db::ResultSet OrderBatch::items(std::int64_t order) {
    if (!m_items)
        m_items = indexed(m_app.select(itemsSql()));
    return rowsOf(*m_items, order);
}

db::ResultSet OrderBatch::photos(const std::string& tabela, std::int64_t order) {
    auto it = m_photos.find(tabela);
    // Any photo table besides the one startChunk read is selected on first use and then kept for
    // the chunk.
    if (it == m_photos.end())
        it = m_photos.emplace(tabela, indexed(m_app.select(photosSql(tabela)))).first;
    return rowsOf(it->second, order);
}

std::optional<std::vector<db::Value>> OrderBatch::products() const {
    if (!m_items)
        return std::nullopt;
    std::vector<db::Value> out;
    if (const auto produto = m_items->all.columns.find("produto")) {
        for (const auto& row : m_items->all.rows)
            out.push_back(row[*produto]);
    }
    return out;
}

const db::ResultSet& OrderBatch::erpReadOnce(db::Connection& erp, const std::string& sql) {
    // Keyed by the exact SQL text. startChunk never clears this cache, so a read stays cached
    // across chunks.
    auto it = m_erpReads.find(sql);
    if (it == m_erpReads.end())
        it = m_erpReads.emplace(sql, erp.select(sql)).first;
    return it->second;
}

void OrderBatch::markItems(std::int64_t order) {
    m_itemOrders.push_back(order);
}

void OrderBatch::markPhoto(const db::ResultSet& photos, std::size_t row) {
    const auto base = std::find_if(photos.fields.begin(), photos.fields.end(),
                                   [](const db::Field& f) { return !f.orgTable.empty(); });
    if (base == photos.fields.end())
        throw db::Error("the photo rows name no table to mark them in");
    const db::TableInfo& info = m_app.tableInfo(base->database, base->orgTable);
    // Rows are marked by key only when there is a single-column primary key and the result holds
    // it. A composite or absent key falls through to the old-values update below.
    const auto key = info.primaryKey.size() == 1 ? photos.columns.find(info.primaryKey[0]) : std::nullopt;
    if (key) {
        // Rows of one table share one entry, keyed by the statement up to its key column. Rows
        // with keys 4 and 9 give "4, 9", and flush writes one update ending in (4, 9).
        auto& [table, keys] =
            m_photoKeys[db::identifier(base->orgTable) + " set sincronizado = \"S\" where " +
                        db::identifier(info.primaryKey[0])];
        table = base->orgTable;
        keys += (keys.empty() ? "" : ", ") + m_app.literal(photos.rows[row][*key]);
        return;
    }
    // No single-column key: the row is singled out by all its old values.
    const auto marker = photos.columns.find(names::kSincronizado);
    if (!marker)
        throw db::Error("Field sincronizado not found in " + base->orgTable);
    m_photoMarkers.emplace_back(base->orgTable, db::updateRowSql(m_app, photos.fields, photos.rows[row],
                                                                 {{*marker, db::Value(names::kDoneText)}}));
}

void OrderBatch::markOrder(std::int64_t codigo, std::int64_t erpCodigo, const ImportState& state) {
    // States and statements are pushed in step, so the index of a refused statement in flush picks
    // out its state.
    m_markerStates.push_back(state);
    m_markers.push_back("update pedido set sincronizado = \"S\", id_interno = " + std::to_string(erpCodigo) +
                        " where codigo = " + std::to_string(codigo));
}

std::pair<std::vector<std::pair<std::string, std::string>>, std::optional<db::ResultSet>> OrderBatch::flush(
    const std::string& next) {
    // Items and photos first, each order's items with their own statement, so a refused one holds
    // back nothing else; then the orders, which a crash must not mark before them.
    std::vector<std::pair<std::string, std::string>> children;  // table, statement
    for (const std::int64_t order : m_itemOrders) {
        children.emplace_back(
            names::kItemsPedido,
            "update items_pedido set sincronizado = \"S\" where pedido = " + std::to_string(order));
    }
    for (const auto& [head, keys] : m_photoKeys)
        children.emplace_back(keys.first, "update " + head + " in (" + keys.second + ")");
    for (auto& marker : m_photoMarkers)
        children.push_back(std::move(marker));
    const std::size_t itemOrders = m_itemOrders.size();
    // Every marker is moved or copied out and the members cleared before any write, so a throw
    // below leaves nothing to be written twice.
    const std::vector<std::string> orders = std::move(m_markers);
    const std::vector<ImportState> states = std::move(m_markerStates);
    const std::string orderList = list(m_itemOrders);
    m_itemOrders.clear();
    m_photoKeys.clear();
    m_photoMarkers.clear();
    m_markers.clear();
    m_markerStates.clear();

    std::vector<std::pair<std::string, std::string>> refused;
    // With one order the combined statement would be that order's own, so it is used only for two
    // or more.
    if (itemOrders > 1) {
        // All the chunk's items with one statement (one scan of the app's table); one by one only
        // when the app refuses it.
        std::vector<std::string> combined{"update items_pedido set sincronizado = \"S\" where pedido in (" +
                                          orderList + ")"};
        // Children from index itemOrders on are the photo markers, because the item statements
        // were pushed first.
        for (std::size_t i = itemOrders; i < children.size(); ++i)
            combined.push_back(children[i].second);
        try {
            m_app.executeBatch(combined);
            // Cleared only on success, so a refusal not from the environment falls through to the
            // one-by-one loop with every child.
            children.clear();
        } catch (const db::BatchError& e) {
            if (e.fromEnvironment())
                throw;
        }
    }
    for (std::size_t from = 0; from < children.size();) {
        std::vector<std::string> batch;
        for (std::size_t i = from; i < children.size(); ++i)
            batch.push_back(children[i].second);
        try {
            m_app.executeBatch(batch);
            break;
        } catch (const db::BatchError& e) {
            if (e.fromEnvironment())
                throw;
            // e.index() counts from the batch's start, which is from. With from 0 and the
            // statement at index 2 refused, child 2 is recorded and the next batch starts at 3.
            refused.emplace_back(children[from + e.index()].first, e.what());
            from += e.index() + 1;
        }
    }
    // The order markers go as one batch with next last, so next's rows are the last result.
    std::vector<std::string> batch = orders;
    if (!next.empty())
        batch.push_back(next);
    if (batch.empty())
        return {refused, std::nullopt};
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
