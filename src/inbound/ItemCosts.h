#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "db/Value.h"
#include "inbound/Inbound.h"

namespace synchub::inbound {

// Unit cost by product code, as the cost lookup gives it (a missing product has none).
using ItemCosts = std::map<std::int64_t, db::Value>;

// Unit cost of the app item on which m.qexternoitem stands, with its own lookup; 0 when nothing
// gives one. A DECIMAL price is carried exactly, not through a double.
db::Value itemCost(Inbound& m);

// The unit costs of the products `produtos`, with one statement: for each product the row the
// single lookup takes (the price list's, or the latest qualifying stock entry's). Nothing when a
// product is not a plain number: then each item is looked up alone and meets its fault as before.
std::optional<ItemCosts> itemCosts(Inbound& m, const std::vector<db::Value>& produtos);

// The cost of `produto` in `costs`; 0 when it has none.
db::Value costOf(const ItemCosts& costs, const db::Value& produto);

}  // namespace synchub::inbound
