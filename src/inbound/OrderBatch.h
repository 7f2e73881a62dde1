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

    // Starts the chunk of app orders `orders`, whose customers are `clientes`, and reads their
    // customers, items and photos at once. When that fails, each of the three is read on its first
    // use instead, where the order that needs it meets the fault.
    void startChunk(std::vector<std::int64_t> orders, std::vector<std::int64_t> clientes);

    // id_interno of app customer `cliente`; nothing when the app has no such customer.
    std::optional<db::Value> erpClient(std::int64_t cliente);
    // True when app customer `cliente` is still pending without an ERP number, and was not yet
    // imported for the chunk.
    bool customerPending(std::int64_t cliente);
    // App customer `cliente` was imported as ERP customer `erp` (nothing: it could not be).
    void customerImported(std::int64_t cliente, std::optional<std::int64_t> erp);
    // The items of app order `order`, as the item select returns them.
    db::ResultSet items(std::int64_t order);
    // The rows of app order `order` in photo table `tabela`.
    db::ResultSet photos(const std::string& tabela, std::int64_t order);
    // The product codes of the chunk's items; nothing when they were not read at once.
    std::optional<std::vector<db::Value>> products() const;

    // What `sql` reads from the ERP, read once for the import: for reads whose answer is the same
    // for every order (a table's columns, a payment condition's rows).
    const db::ResultSet& erpReadOnce(db::Connection& erp, const std::string& sql);

    // The markers gathered so far, to be restored when an order is undone.
    struct Markers {
        std::vector<std::int64_t> itemOrders;
        std::vector<std::pair<std::string, std::string>> photoMarkers;
        std::map<std::string, std::pair<std::string, std::string>> photoKeys;
    };
    Markers markers() const { return {m_itemOrders, m_photoMarkers, m_photoKeys}; }
    void restore(Markers markers);

    // Markers, written by flush().
    void markItems(std::int64_t order);
    void markPhoto(const db::ResultSet& photos, std::size_t row);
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
    struct Client {
        db::Value idInterno;
        bool pending = false;  // still to be imported, as far as the chunk knows
    };
    struct Rows {
        db::ResultSet all;
        std::map<std::int64_t, std::vector<std::size_t>> byOrder;
    };
    std::string clientsSql() const;
    Client* clientOf(std::int64_t cliente);
    static std::map<std::int64_t, Client> clientsOf(const db::ResultSet& rows);
    std::string itemsSql() const;
    std::string photosSql(const std::string& tabela) const;
    static Rows indexed(db::ResultSet rows);
    static db::ResultSet rowsOf(const Rows& rows, std::int64_t order);

    db::Connection& m_app;
    std::vector<std::int64_t> m_orders, m_clientes;
    std::optional<std::map<std::int64_t, Client>> m_clients;
    std::optional<Rows> m_items;
    std::map<std::string, Rows> m_photos;
    std::map<std::string, db::ResultSet> m_erpReads;
    std::vector<std::int64_t> m_itemOrders;
    std::vector<std::pair<std::string, std::string>> m_photoMarkers;         // table, statement
    std::map<std::string, std::pair<std::string, std::string>> m_photoKeys;  // update head: table, keys
    std::vector<std::string> m_markers;
    std::vector<ImportState> m_markerStates;
    std::optional<ImportState> m_failed;
};

}  // namespace synchub::inbound
