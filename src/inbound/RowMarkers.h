#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"

namespace synchub::inbound {

// App markers of customers and cities, gathered for a chunk of rows and written with one batch.
class RowMarkers {
  public:
    // App customer `codigo` carried over as ERP customer `erp`.
    void customer(std::int64_t codigo, std::int64_t erp);
    // App city `codigo` carried over as ERP city `erp`, whose number it takes.
    void city(std::int64_t codigo, std::int64_t erp);
    // True when a city of the chunk takes ERP number `codigo`.
    bool givesCityCode(std::int64_t codigo) const { return m_cityCodes.count(codigo) != 0; }

    // Writes the markers; `next`, when given, is read in the same round trip and its rows returned.
    std::optional<db::ResultSet> flush(db::Connection& app, const std::string& next = {});

  private:
    std::vector<std::string> m_cities;  // renumbered one by one in the order they came
    std::vector<std::pair<std::int64_t, std::int64_t>> m_customers;  // app codigo, ERP codigo
    std::set<std::int64_t> m_cityCodes;
};

}  // namespace synchub::inbound
