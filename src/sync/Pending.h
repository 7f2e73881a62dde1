#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace synchub::sync {

// The two databases as the operator's reports name them.
inline constexpr const char* kErpSide = "erp";
inline constexpr const char* kAppSide = "app";

// A table whose rows wait for synchronisation while its marker says so: on the ERP side the rows
// the exports (and the status return, for pedido) will carry to the app, on the app side the rows
// the imports will carry to the ERP. Tables mirrored whole (forma_pagto, condicao, the receivables)
// and the stock, which has no marker, have no pending rows.
struct PendingTable {
    const char* side;   // kErpSide or kAppSide
    const char* table;  // the table the marker is on
    const char* where;  // the condition that selects its pending rows (without "where")
};

// Every table with pending rows, ERP side first, in the order the cycle carries them.
std::span<const PendingTable> pendingTables();
// The condition of `table` on `side`. Throws std::out_of_range for a table without pending rows.
const char* pendingWhere(std::string_view side, std::string_view table);

// What one statement on a side tells: the pending rows per table and, on the app side, the age in
// seconds of the oldest pending order by its datahora_recebido (the app server's clock).
struct PendingCount {
    std::string side, table;
    long long rows = 0;
};
struct PendingSnapshot {
    std::vector<PendingCount> counts;
    std::optional<long long> oldestOrderAgeSeconds;  // nothing when no order is pending
};

// The one statement that counts a side's pending rows: (table, value) rows, one per table, and on the
// app side one more, kOldestOrderLabel, with the oldest pending order's age.
std::string pendingCountSql(std::string_view side);
inline constexpr const char* kOldestOrderLabel = "(oldest pedido)";

}  // namespace synchub::sync
