#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Query.h"
#include "inbound/RowMarkers.h"

namespace synchub::inbound {

// What the import of customers and the import of cities do differently: the one loop of RowImport
// takes these as data.
struct RowTable {
    // The ERP row that an earlier import left behind for the app row on which `app` stands, when
    // the lookup by campo_id cannot find it (its app marker never arrived); nothing when none.
    std::optional<std::int64_t> (*recover)(db::Connection& erp, const db::Query& app,
                                           const RowMarkers& markers);
    // Fills the new ERP row `row` after the copy: the app row's identity and the ERP's own values.
    void (*complete)(db::Query& row, const db::Query& app, const std::string& campo_id);
    // Gathers the app row's marker once it is carried over as ERP row `erp`.
    void (*mark)(RowMarkers& markers, std::int64_t codigo, std::int64_t erp);
    // The step label while a new ERP row is created ("" leaves it as it is).
    const char* label;
};

// The choices for `tabela`: cities for "cidade", customers otherwise.
const RowTable& rowTable(const std::string& tabela);

}  // namespace synchub::inbound
