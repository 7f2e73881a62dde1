#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"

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

    // The product codes of the chunk's items.
    std::vector<db::Value> products() const;
    // The chunk's item costs, when they were read for the whole chunk.
    const std::optional<std::map<std::int64_t, db::Value>>& costs() const { return m_costs; }
    void setCosts(std::optional<std::map<std::int64_t, db::Value>> costs) { m_costs = std::move(costs); }

    // Markers, written by flush().
    void markItems(std::int64_t order);
    // False when the photo table has no single-column key to mark by: the caller marks the row itself.
    bool markPhoto(const db::ResultSet& photos, std::size_t row);
    void markOrder(std::int64_t codigo, std::int64_t erpCodigo);
    // Writes the markers gathered so far, with one batch.
    void flush();

  private:
    db::ResultSet rowsOf(const db::ResultSet& all,
                         const std::map<std::int64_t, std::vector<std::size_t>>& index,
                         std::int64_t order) const;

    db::Connection& m_app;
    std::map<std::int64_t, db::Value> m_clients;
    db::ResultSet m_items, m_photos;
    std::map<std::int64_t, std::vector<std::size_t>> m_itemsOf, m_photosOf;
    std::vector<std::string> m_markers;
    std::optional<std::map<std::int64_t, db::Value>> m_costs;
    std::string m_itemOrders, m_photoKeys;
};

}  // namespace synchub::inbound
