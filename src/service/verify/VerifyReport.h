#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace synchub::service::verify {

// Keys named one by one per list; the rest are only counted.
inline constexpr std::size_t kKeysNamed = 20;

// Rows of one kind (missing, differing ...): how many, and the first keys.
struct KeyList {
    std::uint64_t count = 0;
    std::vector<std::string> keys;
    void add(std::string key);
};

// What the next cycle does about a table's differences by itself.
enum class NextCycle {
    Nothing,         // marked rows: only rows set pending again (--repair) are sent again
    RewritesRanges,  // the stock: rows that differ or are missing are rewritten; rows the ERP no longer
                     // selects stay in the app
    ReplacesWhole,   // the table is replaced whole
};

// One app table compared with the ERP rows carried into it.
struct TableReport {
    std::string table;           // the app table
    std::uint64_t compared = 0;  // ERP rows compared
    KeyList missing;             // ERP rows the app lacks
    KeyList differing;  // ERP rows whose app row holds something else (or a withdrawn row still there)
    KeyList extra;      // app rows no ERP row accounts for (tables compared whole only)
    NextCycle nextCycle = NextCycle::Nothing;
    std::uint64_t repaired = 0;  // ERP rows whose marker was set back to pending
    std::string error;           // why the table could not be compared; empty when it was

    bool matches() const { return error.empty() && missing.count + differing.count + extra.count == 0; }
};

// What --verify found: failures that stopped it (settings, connections) and each table.
struct VerifyReport {
    std::vector<std::string> failures;
    std::vector<TableReport> tables;
    bool repair = false;

    // 0 when the copy matches, 1 when it differs, 2 when something could not be compared.
    int exitCode() const;
    std::uint64_t repaired() const;
    // One line per table, then the totals.
    std::string text() const;
    // {"ok": ..., "tables": [{"table", "compared", "missing", "differing", "extra", "missing_keys",
    // "differing_keys", "extra_keys", "repaired", "next_cycle_repairs", "error"}], "repaired", "failures"}
    std::string json() const;
};

}  // namespace synchub::service::verify
