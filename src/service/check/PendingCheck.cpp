/*
 * Looks, for each copied table that has a pending condition, for pending source rows that a target
 * column would refuse: text longer than the target's width, or NULL where the target is NOT NULL
 * and not filled by the server. Each problem becomes an SQL condition, run against the source
 * table together with the pending condition, and up to five matching codigo keys are named in a
 * warning. Columns copied under another name are checked for width only, with their own condition
 * put in front.
 */
#include "service/check/PendingCheck.h"

#include <string>
#include <vector>

#include "inbound/ImportState.h"

namespace synchub::service::check {
namespace {

// One row more than this is fetched, to know whether to add "and more".
constexpr int kKeysShown = 5;

struct Problem {
    std::string condition;  // SQL over the source row
    std::string what;       // what is wrong with those rows
    bool width = false;     // too long, rather than NULL
};

std::string targetName(Side side, const std::string& table, const ColumnInfo& c) {
    return std::string(sideName(side)) + " " + table + "." + c.name;
}

// The problems a source column can give when copied into `to` on side `toSide`.
std::vector<Problem> problems(const ColumnInfo& from, Side toSide, const std::string& toTable,
                              const ColumnInfo& to) {
    std::vector<Problem> out;
    // Both widths must be known. Example: a 60-character source into a 40-character target gives
    // the condition char_length(name) > 40.
    if (to.chars && from.chars && *to.chars < *from.chars) {
        out.push_back({"char_length(" + db::identifier(from.name) + ") > " + std::to_string(*to.chars),
                       from.name + " longer than " + targetName(toSide, toTable, to) + " (" +
                           std::to_string(*to.chars) + " characters)",
                       true});
    }
    // Both checks can match, so one column may give two problems.
    if (from.nullable && !to.nullable && !to.filledByServer) {
        out.push_back({db::identifier(from.name) + " is null",
                       from.name + " is NULL, which " + targetName(toSide, toTable, to) + " refuses"});
    }
    return out;
}

// `subject` names the source rows ("pending cliente", "pending app cliente").
void report(db::Connection& source, const std::string& subject, const std::string& table,
            const std::string& pending, const Problem& p, Report& out) {
    const auto rs =
        source.select("select codigo from " + db::identifier(table) + " where " + pending + " and " +
                      p.condition + " order by codigo limit " + std::to_string(kKeysShown + 1));
    if (rs.rows.empty())
        return;
    std::string keys;
    for (std::size_t i = 0; i < rs.rows.size() && i < kKeysShown; ++i)
        keys += (i ? ", " : "") + rs.rows[i][0].asText();
    // Example: with 6 rows found, the first 5 keys are shown followed by "and more".
    if (rs.rows.size() > kKeysShown)
        keys += " and more";
    out.warn(subject, "rows " + keys + ": " + p.what + "; they cannot be copied as they stand");
}

}  // namespace

void checkPendingRows(db::Connection& erp, db::Connection& app, const Schema& erpSchema,
                      const Schema& appSchema, Report& out) {
    for (const CopiedTable& t : copiedTables()) {
        if (t.pending.empty())
            continue;
        const bool fromErp = t.fromSide == Side::Erp;
        const Side toSide = fromErp ? Side::App : Side::Erp;
        const Schema& fromSchema = fromErp ? erpSchema : appSchema;
        const Schema& toSchema = fromErp ? appSchema : erpSchema;
        db::Connection& source = fromErp ? erp : app;
        // The ERP's own rows keep the subject they always had; the app's are named as such.
        const std::string subject = fromErp ? "pending " + t.fromTable : "pending app " + t.fromTable;
        const auto from = fromSchema.find(t.fromTable);
        const auto to = toSchema.find(t.toTable);
        // A table missing on either side, or a source without a codigo column, is skipped, since
        // report selects and orders the rows by codigo.
        if (from == fromSchema.end() || to == toSchema.end() || !from->second.count("codigo"))
            continue;
        for (const auto& [name, column] : from->second) {
            // Columns an imported row never takes from the app row.
            if (!fromErp && inbound::skipRowColumn(name))
                continue;
            const auto target = to->second.find(name);
            // Only columns present under the same name in the target are checked here.
            if (target == to->second.end())
                continue;
            for (const Problem& p : problems(column, toSide, t.toTable, target->second))
                report(source, subject, t.fromTable, t.pending, p, out);
        }
        for (const CopiedColumn& c : renamedCopies()) {
            if (c.fromSide != t.fromSide || c.fromTable != t.fromTable)
                continue;
            const ColumnInfo* sourceColumn = findColumn(fromSchema, c.fromTable, c.fromColumn);
            const ColumnInfo* target = findColumn(toSchema, c.toTable, c.toColumn);
            if (!sourceColumn || !target)
                continue;
            // Only the width: a derived value is never NULL.
            for (Problem p : problems(*sourceColumn, c.toSide, c.toTable, *target)) {
                if (!p.width)
                    continue;
                if (!c.onlyWhen.empty())
                    p.condition = c.onlyWhen + " and " + p.condition;
                report(source, subject, t.fromTable, t.pending, p, out);
            }
        }
    }
}

}  // namespace synchub::service::check
