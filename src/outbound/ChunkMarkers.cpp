/*
 * Marks a chunk's source rows in the ERP as carried over, or sets them back to pending, touching
 * only rows that still hold what was read. markChunk and markPending pick a Target from the
 * source's mark kind: a named table matched by codigo, or the rows' own table found through the
 * selection's sincronizado column and a single-column primary key. mark then branches on the
 * table's transactional flag. A transactional table is locked, read again, compared and updated in
 * one transaction. Any other table gets one UPDATE whose CASE holds the comparison. A source
 * without a usable key can be marked only when the chunk has one row.
 */
#include "outbound/ChunkMarkers.h"

#include <cstdio>
#include <optional>
#include <set>
#include <unordered_map>

#include "db/Literal.h"
#include "db/Names.h"
#include "db/RowVersion.h"
#include "db/TableInfo.h"
#include "db/Text.h"
#include "outbound/ChunkKeys.h"

namespace synchub::outbound {
namespace {

// Where a chunk's marker goes: the table, its marker column, its key column and the key's position
// in the selection.
struct Target {
    // database and table qualify every statement, key is the column of the IN list, and marker is
    // handed to the column helpers so the marker itself is left out of the comparison; keyColumn
    // indexes rows.fields.
    std::string database, table, marker, key;
    std::size_t keyColumn = 0;
};

// Returns the first field whose origin database and table match exactly and whose origin column
// matches by sameName; nothing when the selection did not read that column from that table.
std::optional<std::size_t> columnOf(const db::ResultSet& rows, const std::string& database,
                                    const std::string& table, const std::string& column) {
    for (std::size_t i = 0; i < rows.fields.size(); ++i) {
        const db::Field& f = rows.fields[i];
        if (f.orgTable == table && f.database == database && db::sameName(f.orgName, column))
            return i;
    }
    return std::nullopt;
}

std::string qualified(const Target& target) {
    return db::identifier(target.database) + "." + db::identifier(target.table);
}

// Whether the server can skip rows another session holds (MariaDB 10.6, MySQL 8.0).
bool skipsLocked(db::Connection& erp) {
    // sscanf reads the leading "major.minor" of the version text; text that does not start with
    // two numbers gives false, so SKIP LOCKED is left off and FOR UPDATE waits for held rows.
    const std::string version = erp.serverVersion();
    int major = 0, minor = 0;
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2)
        return false;
    // MariaDB needs major above 10, or 10 with minor 6 or more; any other server needs major 8 or
    // more.
    if (version.find("MariaDB") != std::string::npos)
        return major > 10 || (major == 10 && minor >= 6);
    return major >= 8;
}

// Transactional tables: lock the rows, read them again, mark those that still hold what was read.
void lockReadAndMark(db::Connection& erp, const db::ResultSet& rows, const Target& target,
                     const std::string& assignments) {
    // The current SELECT lists the key first and then these columns, so now[c + 1] lines up with
    // row[columns[c]].
    const std::vector<std::size_t> columns =
        db::columnsOfTable(rows.fields, target.database, target.table, target.marker);
    const std::string key = db::identifier(target.key);
    std::string select = "select " + key, keys;
    for (const std::size_t i : columns)
        select += ", " + db::identifier(rows.fields[i].orgName);
    // Keys are deduplicated by their text, so a chunk holding a key twice lists it once.
    std::set<std::string> listed;
    for (const auto& row : rows.rows) {
        if (listed.insert(row[target.keyColumn].asText()).second)
            keys += (keys.empty() ? "" : ", ") + erp.literal(row[target.keyColumn]);
    }
    // A row another session holds is not waited for: it stays pending, for the next cycle.
    select += " from " + qualified(target) + " where " + key + " in (" + keys + ") for update" +
              (skipsLocked(erp) ? " skip locked" : "");
    // The transaction starts before SELECT ... FOR UPDATE so the locks last until commit and the
    // UPDATE runs under them.
    erp.begin();
    try {
        const db::ResultSet current = erp.select(select);
        std::unordered_map<std::string, std::size_t> byKey;
        // emplace keeps the first current row per key text.
        for (std::size_t r = 0; r < current.rows.size(); ++r)
            byKey.emplace(current.rows[r][0].asText(), r);
        std::string unchanged;
        std::set<std::string> marked;
        for (const auto& row : rows.rows) {
            const std::string text = row[target.keyColumn].asText();
            const auto it = byKey.find(text);
            // A row that was not returned (deleted, or skipped because another session holds it)
            // stays pending; a key already marked is not listed twice.
            if (it == byKey.end() || marked.count(text) != 0)
                continue;
            const db::Row& now = current.rows[it->second];
            bool same = true;
            // Any column that differs from what was read means the row was edited since, and it
            // stays pending.
            for (std::size_t c = 0; c < columns.size() && same; ++c)
                same = row[columns[c]] == now[c + 1];
            if (!same)
                continue;
            marked.insert(text);
            unchanged += (unchanged.empty() ? "" : ", ") + erp.literal(row[target.keyColumn]);
        }
        // With nothing unchanged no UPDATE is sent, but the commit still runs and releases the
        // locks.
        if (!unchanged.empty())
            erp.execute("update " + qualified(target) + " set " + assignments + " where " + key + " in (" +
                        unchanged + ")");
        erp.commit();
    } catch (...) {
        // Any failure releases the locks by rollback and goes on to the caller.
        erp.rollback();
        throw;
    }
}

// Other tables (MyISAM): one UPDATE whose condition is the comparison,
// "where key in (...) and case key when k then <row k unchanged> ... end".
void guardedUpdate(db::Connection& erp, const db::ResultSet& rows, const Target& target,
                   const std::string& assignments) {
    std::string keys, cases;
    for (const auto& row : rows.rows) {
        const std::string key = erp.literal(row[target.keyColumn]);
        const std::string unchanged =
            db::unchangedSql(erp, rows.fields, row, target.database, target.table, target.marker);
        keys += (keys.empty() ? "" : ", ") + key;
        // unchangedSql's condition guards each key; an empty condition becomes 1, so that row is
        // marked unconditionally. Keys 7 and 9 give "where k in (7, 9) and case k when 7 then
        // (...) when 9 then (...) end".
        cases += " when " + key + " then " + (unchanged.empty() ? "1" : "(" + unchanged + ")");
    }
    const std::string column = db::identifier(target.key);
    erp.execute("update " + qualified(target) + " set " + assignments + " where " + column + " in (" + keys +
                ") and case " + column + cases + " end");
}

void mark(db::Connection& erp, const db::ResultSet& rows, const Target& target,
          const std::string& assignments) {
    // An empty chunk sends nothing, which also avoids an empty IN list.
    if (rows.rows.empty())
        return;
    if (erp.tableInfo(target.database, target.table).transactional)
        lockReadAndMark(erp, rows, target, assignments);
    else
        guardedUpdate(erp, rows, target, assignments);
}

// A marker by the source's codigo on `table` (produto, items_tabela, cliente, pedido).
Target byCodigo(db::Connection& erp, const db::ResultSet& rows, const std::string& table) {
    // The selection must hold codigo; the marker column is always kSincronizado.
    const auto codigo = rows.columns.find(names::kCodigo);
    if (!codigo)
        throw db::Error::unknownColumn(names::kCodigo);
    return {erp.database(), table, names::kSincronizado, names::kCodigo, *codigo};
}

// The default marker, set to `value`: the source rows' own table, found by the selection's marker column.
void markSourceRows(db::Connection& erp, const db::ResultSet& rows, const char* value) {
    const auto marker = rows.columns.find(names::kSincronizado);
    if (!marker)
        throw db::Error::unknownColumn(names::kSincronizado);
    const db::Field& field = rows.fields[*marker];
    // A marker column with no origin table (an expression) cannot be traced to a table.
    if (field.orgTable.empty())
        throw NeedsReplay("no marker column");
    // The marker value is converted to the column's own kind before it becomes a literal.
    const db::Value done = db::Value(value).convertedTo(field.kind, field.name);
    const std::string assignment = db::identifier(field.orgName) + " = " + erp.literal(done);
    const db::TableInfo& info = erp.tableInfo(field.database, field.orgTable);
    std::optional<std::size_t> key;
    // Only a single-column primary key that the selection also read is used; a composite or unread
    // key falls to the keyless path.
    if (info.primaryKey.size() == 1)
        key = columnOf(rows, field.database, field.orgTable, info.primaryKey[0]);
    if (key) {
        mark(erp, rows, {field.database, field.orgTable, field.orgName, info.primaryKey[0], *key},
             assignment);
        return;
    }
    // The keyless UPDATE can only tell one row apart, so a larger chunk throws NeedsReplay.
    if (rows.rows.size() != 1)
        throw NeedsReplay("no single-column key in the selection");
    // Without a key, the row is the one that holds every value that was read.
    erp.execute(
        "update " + db::identifier(field.database) + "." + db::identifier(field.orgTable) + " set " +
        assignment + " where " +
        db::unchangedSql(erp, rows.fields, rows.rows[0], field.database, field.orgTable, field.orgName) +
        " limit 1");
}

}  // namespace

void markByCodigo(db::Connection& erp, const db::ResultSet& rows, const std::string& table,
                  const std::string& assignments) {
    mark(erp, rows, byCodigo(erp, rows, table), assignments);
}

void markChunk(db::Connection& erp, const TableSource& source, const db::ResultSet& rows,
               const CustomerKeys& customerKeys) {
    switch (source.mark) {
        case Mark::Cliente: {
            // Each row's id_internet takes its app codigo.
            std::string cases;
            // Each customer key adds a WHEN branch; codigos not listed keep their id_internet
            // through ELSE, and with no keys only sincronizado is set. ("12", 305) gives
            // "id_internet = case codigo when 12 then 305 else id_internet end, sincronizado = 1".
            for (const auto& [codigo, appKey] : customerKeys)
                cases += " when " + codigo + " then " + std::to_string(appKey);
            markByCodigo(
                erp, rows, names::kCliente,
                (cases.empty() ? "" : "id_internet = case codigo" + cases + " else id_internet end, ") +
                    std::string("sincronizado = 1"));
            return;
        }
        case Mark::ByCodigo:
            markByCodigo(erp, rows, source.markTable, "sincronizado = \"S\"");
            return;
        case Mark::SourceRow:
            markSourceRows(erp, rows, names::kDoneText);
            return;
        case Mark::None:
            return;
    }
}

void markPending(db::Connection& erp, const TableSource& source, const db::ResultSet& rows) {
    // markPending mirrors markChunk with the pending values; for Cliente id_internet is left as it
    // is.
    const std::string pending = std::string("sincronizado = \"") + names::kPendingText + "\"";
    switch (source.mark) {
        case Mark::Cliente:
            markByCodigo(erp, rows, names::kCliente, std::string("sincronizado = ") + names::kClientePending);
            return;
        case Mark::ByCodigo:
            markByCodigo(erp, rows, source.markTable, pending);
            return;
        case Mark::SourceRow:
            markSourceRows(erp, rows, names::kPendingText);
            return;
        case Mark::None:
            return;
    }
}

}  // namespace synchub::outbound
