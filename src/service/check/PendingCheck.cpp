#include "service/check/PendingCheck.h"

#include <string>
#include <vector>

namespace synchub::service::check {
namespace {

constexpr int kKeysShown = 5;

struct Problem {
    std::string condition;  // SQL over the source row
    std::string what;       // what is wrong with those rows
    bool width = false;     // too long, rather than NULL
};

std::string targetName(const std::string& table, const ColumnInfo& c) {
    return "app " + table + "." + c.name;
}

// The problems a source column can give when copied into `to`.
std::vector<Problem> problems(const ColumnInfo& from, const std::string& toTable, const ColumnInfo& to) {
    std::vector<Problem> out;
    if (to.chars && from.chars && *to.chars < *from.chars) {
        out.push_back({"char_length(" + db::identifier(from.name) + ") > " + std::to_string(*to.chars),
                       from.name + " longer than " + targetName(toTable, to) + " (" +
                           std::to_string(*to.chars) + " characters)",
                       true});
    }
    if (from.nullable && !to.nullable && !to.filledByServer) {
        out.push_back({db::identifier(from.name) + " is null",
                       from.name + " is NULL, which " + targetName(toTable, to) + " refuses"});
    }
    return out;
}

void report(db::Connection& erp, const std::string& table, const std::string& pending, const Problem& p,
            Report& out) {
    const auto rs = erp.select("select codigo from " + db::identifier(table) + " where " + pending + " and " +
                               p.condition + " order by codigo limit " + std::to_string(kKeysShown + 1));
    if (rs.rows.empty())
        return;
    std::string keys;
    for (std::size_t i = 0; i < rs.rows.size() && i < kKeysShown; ++i)
        keys += (i ? ", " : "") + rs.rows[i][0].asText();
    if (rs.rows.size() > kKeysShown)
        keys += " and more";
    out.warn("pending " + table, "rows " + keys + ": " + p.what + "; they cannot be copied as they stand");
}

}  // namespace

void checkPendingRows(db::Connection& erp, const Schema& erpSchema, const Schema& appSchema, Report& out) {
    for (const CopiedTable& t : copiedTables()) {
        if (t.fromSide != Side::Erp || t.pending.empty())
            continue;
        const auto from = erpSchema.find(t.fromTable);
        const auto to = appSchema.find(t.toTable);
        if (from == erpSchema.end() || to == appSchema.end() || !from->second.count("codigo"))
            continue;
        for (const auto& [name, source] : from->second) {
            const auto target = to->second.find(name);
            if (target == to->second.end())
                continue;
            for (const Problem& p : problems(source, t.toTable, target->second))
                report(erp, t.fromTable, t.pending, p, out);
        }
        for (const CopiedColumn& c : renamedCopies()) {
            if (c.fromSide != Side::Erp || c.fromTable != t.fromTable)
                continue;
            const ColumnInfo* source = findColumn(erpSchema, c.fromTable, c.fromColumn);
            const ColumnInfo* target = findColumn(appSchema, c.toTable, c.toColumn);
            if (!source || !target)
                continue;
            // Only the width: a derived value is never NULL.
            for (Problem p : problems(*source, c.toTable, *target)) {
                if (!p.width)
                    continue;
                if (!c.onlyWhen.empty())
                    p.condition = c.onlyWhen + " and " + p.condition;
                report(erp, t.fromTable, t.pending, p, out);
            }
        }
    }
}

}  // namespace synchub::service::check
