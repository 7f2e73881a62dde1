/*
 * Turns verify results into text and JSON and into an exit code. KeyList counts every key it is
 * given but keeps only the first kKeysNamed of them. The rendering helpers join those kept keys
 * and add how many more there were. outlook tells the operator what the next cycle will do about a
 * table's differences.
 */
#include "service/verify/VerifyReport.h"

#include <algorithm>

#include "service/JsonText.h"
#include "service/check/Report.h"

namespace synchub::service::verify {
namespace {

// Example: keys {a, b} with count 25 gives "a, b and 23 more". When no keys were dropped the tail
// is left off.
std::string joined(const std::vector<std::string>& keys, std::uint64_t count) {
    std::string out;
    for (const std::string& key : keys)
        out += (out.empty() ? "" : ", ") + key;
    if (count > keys.size())
        out += " and " + std::to_string(count - keys.size()) + " more";
    return out;
}

std::string part(const KeyList& list, const char* what) {
    // A list with no rows adds nothing, so a matching category is not shown in the line at all.
    if (list.count == 0)
        return {};
    // For example, count 3 gives "; 3 differing: k1, k2, k3".
    return "; " + std::to_string(list.count) + " " + what + ": " + joined(list.keys, list.count);
}

std::string jsonKeys(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i)
        out += (i ? ", " : "") + jsonString(keys[i]);
    return out + "]";
}

// What becomes of the differences of `t`, for the operator.
std::string outlook(const TableReport& t, bool repair) {
    switch (t.nextCycle) {
        case NextCycle::ReplacesWhole:
            return "; the next cycle replaces the table whole";
        case NextCycle::RewritesRanges:
            // The rows found only in the app are mentioned here only when rows are also missing or
            // differing. When the extra rows are the only difference, the other message says they
            // stay.
            return t.missing.count + t.differing.count > 0
                       ? std::string("; the next cycle rewrites the rows that differ or are missing") +
                             (t.extra.count > 0 ? " (rows only in the app stay)" : "")
                       : std::string("; the cycles leave rows only in the app as they are");
        case NextCycle::Nothing:
            // With repair, the count is what verifyTable set back to pending. Without it, the
            // message points to the repair switch.
            if (repair)
                return "; " + std::to_string(t.repaired) +
                       " ERP rows set pending: the next cycle sends them again";
            return "; synchub --verify --repair has the next cycle send them again";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

}  // namespace

void KeyList::add(std::string key) {
    // count always goes up, but a key is stored only while fewer than kKeysNamed are kept. After
    // 25 adds, count is 25 and 20 keys are kept.
    ++count;
    if (keys.size() < kKeysNamed)
        keys.push_back(std::move(key));
}

int VerifyReport::exitCode() const {
    // Errors come before differences: any failure or any table error gives 2, even when other
    // tables differ.
    const bool error =
        !failures.empty() ||
        std::any_of(tables.begin(), tables.end(), [](const TableReport& t) { return !t.error.empty(); });
    if (error)
        return 2;
    // all_of is true for an empty list, so a run with no failures and no tables gives 0.
    return std::all_of(tables.begin(), tables.end(), [](const TableReport& t) { return t.matches(); }) ? 0
                                                                                                       : 1;
}

std::uint64_t VerifyReport::repaired() const {
    std::uint64_t n = 0;
    for (const TableReport& t : tables)
        n += t.repaired;
    return n;
}

std::string VerifyReport::text() const {
    std::string out;
    for (const std::string& f : failures)
        out += "FAIL " + f + "\n";
    // A table that could not be compared prints only its error, never its counts, because they
    // would stay at zero and mislead.
    for (const TableReport& t : tables) {
        if (!t.error.empty()) {
            out += "FAIL " + t.table + ": cannot be compared: " + t.error + "\n";
            continue;
        }
        out += std::string(t.matches() ? "OK   " : "DIFF ") + t.table + ": " + std::to_string(t.compared) +
               " ERP rows compared";
        if (!t.matches()) {
            out += part(t.missing, "missing in the app") + part(t.differing, "differing") +
                   part(t.extra, "only in the app") + outlook(t, repair);
        }
        out += "\n";
    }
    // The closing sentence follows the exit code, so the text and the process result always agree.
    const int code = exitCode();
    out += code == 0   ? "The app holds what synchub carried over.\n"
           : code == 1 ? "The app differs from what synchub carried over.\n"
                       : "The copy could not be compared whole.\n";
    return out;
}

std::string VerifyReport::json() const {
    // ok is true only when the exit code is 0, so it is also false when something could not be
    // compared.
    std::string out = std::string("{\"ok\": ") + (exitCode() == 0 ? "true" : "false") + ", \"tables\": [";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TableReport& t = tables[i];
        out += (i ? ",\n  " : "\n  ");
        out += "{\"table\": " + jsonString(t.table) + ", \"compared\": " + std::to_string(t.compared) +
               ", \"missing\": " + std::to_string(t.missing.count) +
               ", \"differing\": " + std::to_string(t.differing.count) +
               ", \"extra\": " + std::to_string(t.extra.count) +
               ", \"missing_keys\": " + jsonKeys(t.missing.keys) +
               ", \"differing_keys\": " + jsonKeys(t.differing.keys) +
               ", \"extra_keys\": " + jsonKeys(t.extra.keys) +
               ", \"repaired\": " + std::to_string(t.repaired) +
               ", \"next_cycle_repairs\": " + (t.nextCycle == NextCycle::Nothing ? "false" : "true");
        // The error member appears only for a table that failed, so consumers must treat it as
        // optional.
        if (!t.error.empty())
            out += ", \"error\": " + jsonString(t.error);
        out += "}";
    }
    // The closing bracket gets its own line only when there were entries, so an empty list prints
    // as [].
    out += std::string(tables.empty() ? "]" : "\n]") + ", \"repaired\": " + std::to_string(repaired()) +
           ", \"failures\": " + jsonKeys(failures) + "}\n";
    return out;
}

}  // namespace synchub::service::verify
