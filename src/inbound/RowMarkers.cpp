#include "inbound/RowMarkers.h"

namespace synchub::inbound {

void RowMarkers::customer(std::int64_t codigo, std::int64_t erp) {
    m_customers.emplace_back(codigo, erp);
}

void RowMarkers::city(std::int64_t codigo, std::int64_t erp) {
    m_cities.push_back("update cidade set sincronizado = \"S\", codigo = " + std::to_string(erp) +
                       " where codigo = " + std::to_string(codigo));
    m_cityCodes.insert(erp);
}

std::optional<db::ResultSet> RowMarkers::flush(db::Connection& app, const std::string& next) {
    std::vector<std::string> batch = std::move(m_cities);
    m_cities.clear();
    m_cityCodes.clear();
    std::vector<std::string> single;  // the customers' markers one by one
    std::string cases, codes;
    for (const auto& [codigo, erp] : m_customers) {
        single.push_back("update cliente set sincronizado = \"1\", id_interno = " + std::to_string(erp) +
                         " where codigo = " + std::to_string(codigo));
        cases += " when " + std::to_string(codigo) + " then " + std::to_string(erp);
        codes += (codes.empty() ? "" : ", ") + std::to_string(codigo);
    }
    m_customers.clear();
    const std::size_t cities = batch.size();
    if (!single.empty()) {
        // One statement for the chunk's customers: each takes its ERP number.
        batch.push_back("update cliente set sincronizado = \"1\", id_interno = case codigo" + cases +
                        " end where codigo in (" + codes + ")");
    }
    if (!next.empty()) {
        batch.push_back(next);
    }
    if (batch.empty()) {
        return std::nullopt;
    }
    try {
        auto results = app.executeBatch(batch);
        if (next.empty()) {
            return std::nullopt;
        }
        return std::move(results.back().rows);
    } catch (const db::BatchError& e) {
        if (e.fromEnvironment() || single.empty() || e.index() != cities) {
            throw;
        }
        // One customer refused: the customers before it are marked, as one by one, and the failure
        // is that customer's.
        app.executeBatch(single);
        return std::nullopt;
    }
}

}  // namespace synchub::inbound
