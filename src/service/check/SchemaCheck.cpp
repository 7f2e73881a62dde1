/*
 * Reads the MySQL information_schema of the connection's database into a Schema and an IndexLeads
 * map, then compares them with the tables from SchemaNeeds. A missing table or column, or a type
 * that does not fit, is a FAIL; a missing index, a text column narrower than its source, or an ERP
 * character set that lacks part of Unicode is a WARN. readSchema and readIndexLeads run once per
 * connection, and the check functions only read their maps and add to the Report. Names are
 * lowered in the queries, so the maps are keyed in lower case.
 */
#include "service/check/SchemaCheck.h"

#include <algorithm>
#include <set>

#include "db/Storable.h"
#include "db/Text.h"

namespace synchub::service::check {
namespace {

// Exact comparison: readSchema lowers data_type, so the lists here are written in lower case.
bool isOneOf(const std::string& type, std::initializer_list<const char*> types) {
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

// Only the base data_type is tested, not its length or sign. Integer and Number both accept every
// numeric type listed, decimal and float included, and Date and DateTime both accept date,
// datetime and timestamp.
bool fits(Need need, const std::string& type) {
    const bool number = isOneOf(type, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint",
                                       "decimal", "numeric", "float", "double", "real", "bit", "year"});
    const bool text = isOneOf(type, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum",
                                     "set", "binary", "varbinary"});
    switch (need) {
        case Need::Any:
            return true;
        case Need::Integer:
        case Need::Number:
            return number;
        case Need::Text:
            return text;
        case Need::Date:
        case Need::DateTime:
            return isOneOf(type, {"date", "datetime", "timestamp"});
        case Need::Time:
            return type == "time";
    }
    return false;
}

// A column counts as text only when it has a maximum length and is a char or text kind, so enum,
// set and binary columns are left out of the width and charset checks.
bool isText(const ColumnInfo& c) {
    return c.chars && isOneOf(c.dataType, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"});
}

const Schema& of(Side side, const Schema& erp, const Schema& app) {
    return side == Side::Erp ? erp : app;
}

void warnIfNarrower(Side fromSide, const std::string& fromTable, const ColumnInfo& from, Side toSide,
                    const std::string& toTable, const ColumnInfo& to, Report& report) {
    // Warns only when both ends are text and the target is strictly narrower: varchar(60) into
    // varchar(40) warns, while equal widths do not. isText guarantees that chars is set before it
    // is dereferenced.
    if (!isText(from) || !isText(to) || *to.chars >= *from.chars)
        return;
    report.warn(std::string("schema ") + sideName(toSide),
                std::string(sideName(toSide)) + " " + toTable + "." + to.name + " holds " +
                    std::to_string(*to.chars) + " characters, its source " + sideName(fromSide) + " " +
                    fromTable + "." + from.name + " up to " + std::to_string(*from.chars) +
                    ": a longer value cannot be copied");
}

}  // namespace

Schema readSchema(db::Connection& connection) {
    // The two comparisons come back as 0 or 1. filledByServer is set when the column has a default
    // or a non-empty extra, such as auto_increment.
    const auto rs = connection.select(
        "select lower(table_name), lower(column_name), lower(data_type), character_maximum_length, "
        "is_nullable = \"YES\", column_default is not null or extra <> \"\", lower(character_set_name) "
        "from information_schema.columns where table_schema = database()");
    Schema schema;
    for (const auto& row : rs.rows) {
        ColumnInfo c;
        c.name = row[1].asText();
        c.dataType = row[2].asText();
        // character_maximum_length is NULL for columns that are not text, which leaves chars
        // empty.
        if (!row[3].isNull())
            c.chars = static_cast<std::uint64_t>(std::stoull(row[3].asText()));
        c.nullable = row[4].asInt() != 0;
        c.filledByServer = row[5].asInt() != 0;
        c.charset = row[6].asText();
        // Keyed by table, then by column.
        schema[row[0].asText()][c.name] = c;
    }
    return schema;
}

IndexLeads readIndexLeads(db::Connection& connection) {
    // seq_in_index = 1 keeps only the leading column of each index: a composite index on (a, b) is
    // recorded under a alone.
    const auto rs = connection.select(
        "select lower(table_name), lower(column_name) from information_schema.STATISTICS "
        "where table_schema = database() and seq_in_index = 1");
    IndexLeads leads;
    for (const auto& row : rs.rows)
        leads[row[0].asText()].insert(row[1].asText());
    return leads;
}

void checkLookupIndexes(Side side, const Schema& schema, const IndexLeads& leads, Report& report) {
    for (const LookupKey& k : lookupKeys()) {
        // Keys of the other side and tables absent from this schema are skipped; checkSchema
        // reports the absent tables.
        if (k.side != side || !schema.count(k.table))
            continue;
        const auto it = leads.find(k.table);
        // One key column that leads any index is enough. For items_tabela (tabela, produto), an
        // index led by produto alone counts as fitting.
        const bool indexed =
            it != leads.end() && std::any_of(k.columns.begin(), k.columns.end(),
                                             [&](const auto& c) { return it->second.count(c) > 0; });
        if (indexed)
            continue;
        std::string columns;
        // Joins the key columns for the message, e.g. "tabela, produto".
        for (const auto& c : k.columns)
            columns += (columns.empty() ? "" : ", ") + c;
        report.warn(std::string("schema ") + sideName(side),
                    std::string(sideName(side)) + " " + k.table + " has no index on (" + columns +
                        "): each chunk is looked up with a scan of the whole table, so the time grows with "
                        "the square of its rows (CREATE INDEX ... ON " +
                        k.table + " (" + columns +
                        ") makes it a "
                        "lookup)");
    }
}

void checkLaneIndexes(Side side, const Schema& schema, const IndexLeads& leads, Report& report) {
    // Tables polled through sincronizado: cliente, cidade and pedido on the app side, only pedido
    // on the ERP side.
    const std::vector<const char*> polled = side == Side::App
                                                ? std::vector<const char*>{"cliente", "cidade", "pedido"}
                                                : std::vector<const char*>{"pedido"};
    for (const char* table : polled) {
        const auto it = leads.find(table);
        // Skipped when the table is absent, or when some index is led by sincronizado.
        if (!schema.count(table) || (it != leads.end() && it->second.count("sincronizado") > 0))
            continue;
        report.warn(std::string("schema ") + sideName(side),
                    std::string(sideName(side)) + " " + table +
                        " has no index on (sincronizado): every tick of the order lane (TEMPOPEDIDOS) reads "
                        "the whole table to find what is pending (CREATE INDEX ... ON " +
                        table + " (sincronizado) makes it a lookup)");
    }
}

const ColumnInfo* findColumn(const Schema& schema, const std::string& table, const std::string& column) {
    // Lowers both names, so callers may pass them in any case. The result points into `schema` and
    // stays valid only while that map lives unchanged.
    const auto t = schema.find(db::lowerAscii(table));
    if (t == schema.end())
        return nullptr;
    const auto c = t->second.find(db::lowerAscii(column));
    return c == t->second.end() ? nullptr : &c->second;
}

void checkSchema(Side side, const Schema& schema, Report& report) {
    const std::string subject = std::string("schema ") + sideName(side);
    // Comparing the count of findings before and after shows whether this side added any, so the
    // OK line appears only when this call found nothing, whatever earlier checks reported.
    const std::size_t before = report.findings().size();
    for (const TableNeed& t : schemaNeeds()) {
        if (t.side != side)
            continue;
        // A missing table gives a single FAIL, and its columns are not reported one by one.
        if (!schema.count(t.table)) {
            report.fail(subject, "table " + t.table + " is missing");
            continue;
        }
        for (const ColumnNeed& c : t.columns) {
            const ColumnInfo* info = findColumn(schema, t.table, c.column);
            if (!info) {
                report.fail(subject, "column " + t.table + "." + c.column + " is missing");
            } else if (!fits(c.need, info->dataType)) {
                report.fail(subject, "column " + t.table + "." + c.column + " is " + info->dataType +
                                         ", it must hold " + needName(c.need));
            }
        }
    }
    if (report.findings().size() == before)
        report.ok(subject, "every table and column a cycle uses is present");
}

void checkTextWidths(const Schema& erp, const Schema& app, Report& report) {
    for (const CopiedTable& t : copiedTables()) {
        // A copied table always goes to the side opposite its source.
        const Side toSide = t.fromSide == Side::Erp ? Side::App : Side::Erp;
        const auto from = of(t.fromSide, erp, app).find(t.fromTable);
        const auto to = of(toSide, erp, app).find(t.toTable);
        // Pairs whose table is missing on either side are skipped, since checkSchema fails those.
        if (from == of(t.fromSide, erp, app).end() || to == of(toSide, erp, app).end())
            continue;
        // Columns are paired by equal name only; a column present on just one side is ignored.
        for (const auto& [name, source] : from->second) {
            const auto target = to->second.find(name);
            if (target != to->second.end())
                warnIfNarrower(t.fromSide, t.fromTable, source, toSide, t.toTable, target->second, report);
        }
    }
    // Renamed copies name both columns explicitly and may cross tables, e.g. ERP bairro.nome into
    // app cliente.bairro.
    for (const CopiedColumn& c : renamedCopies()) {
        const ColumnInfo* from = findColumn(of(c.fromSide, erp, app), c.fromTable, c.fromColumn);
        const ColumnInfo* to = findColumn(of(c.toSide, erp, app), c.toTable, c.toColumn);
        if (from && to)
            warnIfNarrower(c.fromSide, c.fromTable, *from, c.toSide, c.toTable, *to, report);
    }
}

void checkErpCharsets(const Schema& erp, const Schema& app, Report& report) {
    // Holds the "table.column" pairs already warned about: an ERP column can be reached both by
    // name in a copied table and as a renamed copy, yet it is reported once.
    std::set<std::string> told;
    const auto warnIfNarrow = [&](const std::string& toTable, const ColumnInfo& to, const ColumnInfo& from) {
        // Skips ends that are not text, columns without a charset, and charsets that
        // db::holdsAllOfUnicode accepts.
        if (!isText(from) || !isText(to) || to.charset.empty() || db::holdsAllOfUnicode(to.charset))
            return;
        if (!told.insert(toTable + "." + to.name).second)
            return;
        report.warn("schema ERP",
                    "ERP " + toTable + "." + to.name + " is " + to.charset +
                        ": app text with characters it lacks (an emoji) arrives with \"?\" in their "
                        "place (utf8mb4 holds them all)");
    };
    for (const CopiedTable& t : copiedTables()) {
        // Only copies from the app into the ERP matter here.
        if (t.fromSide != Side::App)
            continue;
        const auto from = app.find(t.fromTable);
        const auto to = erp.find(t.toTable);
        if (from == app.end() || to == erp.end())
            continue;
        for (const auto& [name, source] : from->second) {
            if (const auto target = to->second.find(name); target != to->second.end())
                warnIfNarrow(t.toTable, target->second, source);
        }
    }
    for (const CopiedColumn& c : renamedCopies()) {
        // renamedCopies mixes both directions, so only entries running from app to ERP yield both
        // pointers.
        const ColumnInfo* from =
            c.fromSide == Side::App ? findColumn(app, c.fromTable, c.fromColumn) : nullptr;
        const ColumnInfo* to = c.toSide == Side::Erp ? findColumn(erp, c.toTable, c.toColumn) : nullptr;
        if (from && to)
            warnIfNarrow(c.toTable, *to, *from);
    }
}

}  // namespace synchub::service::check
