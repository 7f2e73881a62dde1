#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/Value.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

// Unit cost by product code, as the cost lookup gives it (a missing product has none).
using ItemCosts = std::map<std::int64_t, db::Value>;

// Unit cost of product `produto` (an app item's), with its own lookup; 0 when nothing gives one. A
// DECIMAL price is carried exactly, not through a double.
db::Value itemCost(db::Connection& erp, const sync::StepSettings& settings, const db::Value& produto);

// The unit costs of the products `produtos`, with one statement: for each product the row the
// single lookup takes (the price list's, or the latest qualifying stock entry's). Nothing when a
// product is not a plain number: then each item is looked up alone and meets its fault as before.
std::optional<ItemCosts> itemCosts(db::Connection& erp, const sync::StepSettings& settings,
                                   const std::vector<db::Value>& produtos);

// The costs read during one order import, so that each product is looked up once: the costs of a
// chunk of orders come from one statement over the products not yet known.
class CostCache {
  public:
    CostCache(db::Connection& erp, sync::StepSettings settings)
        : m_erp(erp), m_settings(std::move(settings)) {}

    // Reads the costs of every product of the pending orders' items at once (one statement on
    // each side), so that a large import scans the stock entries once, not once per chunk. A
    // failure here is left for the chunks, which meet it where they would.
    void readAhead(db::Connection& app);
    // The costs of `produtos`, as itemCosts gives them.
    std::optional<ItemCosts> costsOf(const std::vector<db::Value>& produtos);

  private:
    db::Connection& m_erp;
    sync::StepSettings m_settings;
    ItemCosts m_costs;
    std::set<std::int64_t> m_known;  // looked up, with or without a cost
};

// The cost of `produto` in `costs`; 0 when it has none.
db::Value costOf(const ItemCosts& costs, const db::Value& produto);

}  // namespace synchub::inbound
