#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "inbound/ImportState.h"

namespace synchub::inbound {

// What the order import reads from and writes to the app for a chunk of orders, in few round
// trips: the orders' customers, items and photos are read with one batch before the orders are
// imported, and the markers the import gives are gathered and written with one batch after them.
// Each order still goes to the ERP in its own transaction; an app order is marked only after its
// ERP transaction has committed.
class OrderBatch {
  public:
    explicit OrderBatch(db::Connection& app);

    // Reads the customers, items and photos of the app orders `orders`, whose customers are `clientes`.
    void prefetch(const std::vector<std::int64_t>& orders, const std::vector<std::int64_t>& clientes);

    // id_interno of app customer `cliente`; nothing when the app has no such customer.
    std::optional<db::Value> erpClient(std::int64_t cliente) const;
    // The items of app order `order`, as the item select returns them.
    db::ResultSet items(std::int64_t order) const;
    // The photo rows of app order `order`.
    db::ResultSet photos(std::int64_t order) const;

    // What `sql` reads from the ERP, read once for the chunk: for reads whose answer is the same for
    // every order of the chunk (a table's columns, a payment condition's rows).
    const db::ResultSet& erpReadOnce(db::Connection& erp, const std::string& sql);

    // The product codes of the chunk's items.
    std::vector<db::Value> products() const;
    // The chunk's item costs, when they were read for the whole chunk.
    const std::optional<std::map<std::int64_t, db::Value>>& costs() const { return m_costs; }
    void setCosts(std::optional<std::map<std::int64_t, db::Value>> costs) { m_costs = std::move(costs); }

    // Markers, written by flush().
    void markItems(std::int64_t order);
    // False when the photo table has no single-column key to mark by: the caller marks the row itself.
    bool markPhoto(const db::ResultSet& photos, std::size_t row);
    // `state` is the import's state when the order was marked: a refused marker is reported with it.
    void markOrder(std::int64_t codigo, std::int64_t erpCodigo, const ImportState& state);
    // Writes the markers gathered so far: the items' and photos' with one batch, then the orders'
    // with another. Returns the item and photo markers the app refused (table, message), which
    // hold back nothing else. When an order's marker is refused, the import's state at that order
    // is kept in failedState() and the failure leaves.
    // `next`, when given, is read with the orders' markers and its rows returned.
    std::pair<std::vector<std::pair<std::string, std::string>>, std::optional<db::ResultSet>> flush(
        const std::string& next = {});
    const std::optional<ImportState>& failedState() const { return m_failed; }

  private:
    db::ResultSet rowsOf(const db::ResultSet& all,
                         const std::map<std::int64_t, std::vector<std::size_t>>& index,
                         std::int64_t order) const;

    db::Connection& m_app;
    std::map<std::int64_t, db::Value> m_clients;
    db::ResultSet m_items, m_photos;
    std::map<std::int64_t, std::vector<std::size_t>> m_itemsOf, m_photosOf;
    std::vector<std::string> m_markers;
    std::vector<ImportState> m_markerStates;
    std::optional<ImportState> m_failed;
    std::optional<std::map<std::int64_t, db::Value>> m_costs;
    std::map<std::string, db::ResultSet> m_erpReads;
    std::vector<std::int64_t> m_itemOrders;
    std::string m_photoKeys;
};

}  // namespace synchub::inbound
