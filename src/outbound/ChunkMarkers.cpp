#include "outbound/ChunkMarkers.h"

#include <optional>

#include "db/Literal.h"
#include "db/Names.h"
#include "db/RowVersion.h"
#include "db/TableInfo.h"
#include "db/Text.h"
#include "outbound/ChunkKeys.h"
#include "outbound/SourceColumns.h"

namespace synchub::outbound {
namespace {

// Where a chunk's marker goes: the table, its marker column, its key column and the key's position
// in the selection.
struct Target {
    std::string database, table, marker, key;
    std::size_t keyColumn = 0;
};

std::optional<std::size_t> columnOf(const db::ResultSet& rows, const std::string& database,
                                    const std::string& table, const std::string& column) {
    for (std::size_t i = 0; i < rows.fields.size(); ++i) {
        const db::Field& f = rows.fields[i];
        if (f.orgTable == table && f.database == database && db::sameName(f.orgName, column))
            return i;
    }
    return std::nullopt;
}

// "update ... set <assignments> where key in (...) and case key when k then <unchanged> ... end".
std::string guardedUpdate(db::Connection& erp, const db::ResultSet& rows, const Target& target,
                          const std::string& assignments) {
    std::string keys, cases;
    for (const auto& row : rows.rows) {
        const std::string key = erp.literal(row[target.keyColumn]);
        std::string unchanged =
            db::unchangedSql(erp, rows.fields, row, target.database, target.table, target.marker);
        keys += (keys.empty() ? "" : ", ") + key;
        cases += " when " + key + " then " + (unchanged.empty() ? "1" : "(" + unchanged + ")");
    }
    const std::string column = db::identifier(target.key);
    return "update " + db::identifier(target.database) + "." + db::identifier(target.table) + " set " +
           assignments + " where " + column + " in (" + keys + ") and case " + column + cases + " end";
}

// The default marker: the source rows' own table, found by the selection's marker column.
MarkerStatement sourceRowMarker(db::Connection& erp, const db::ResultSet& rows) {
    const auto marker = rows.columns.find(names::kSincronizado);
    if (!marker)
        throw db::Error::unknownColumn(names::kSincronizado);
    const db::Field& field = rows.fields[*marker];
    if (field.orgTable.empty())
        throw NeedsReplay("no marker column");
    const db::Value done = db::Value(names::kDoneText).convertedTo(field.kind, field.name);
    const std::string assignment = db::identifier(field.orgName) + " = " + erp.literal(done);
    const db::TableInfo& info = erp.tableInfo(field.database, field.orgTable);
    std::optional<std::size_t> key;
    if (info.primaryKey.size() == 1)
        key = columnOf(rows, field.database, field.orgTable, info.primaryKey[0]);
    if (key) {
        const Target target{field.database, field.orgTable, field.orgName, info.primaryKey[0], *key};
        return {field.database, field.orgTable, guardedUpdate(erp, rows, target, assignment)};
    }
    if (rows.rows.size() != 1)
        throw NeedsReplay("no single-column key in the selection");
    // Without a key, the row is the one that holds every value that was read.
    const std::string unchanged =
        db::unchangedSql(erp, rows.fields, rows.rows[0], field.database, field.orgTable, field.orgName);
    return {field.database, field.orgTable,
            "update " + db::identifier(field.database) + "." + db::identifier(field.orgTable) + " set " +
                assignment + " where " + unchanged + " limit 1"};
}

// A marker by the source's codigo on `table` (produto, items_tabela, cliente).
Target byCodigo(db::Connection& erp, const db::ResultSet& rows, const std::string& table) {
    const auto codigo = rows.columns.find(names::kCodigo);
    if (!codigo)
        throw db::Error::unknownColumn(names::kCodigo);
    return {erp.database(), table, names::kSincronizado, names::kCodigo, *codigo};
}

}  // namespace

std::string guardedByCodigo(db::Connection& erp, const db::ResultSet& rows, const std::string& table,
                            const std::string& assignments) {
    return guardedUpdate(erp, rows, byCodigo(erp, rows, table), assignments);
}

MarkerStatement chunkMarker(db::Connection& erp, const TableSource& source, const db::ResultSet& rows,
                            const AppRowModel& model) {
    switch (source.mark) {
        case Mark::Cliente: {
            // Each row's id_internet takes its app codigo.
            std::string cases;
            for (const auto& [text, sourceRows] : model.rowsOf()) {
                const std::int64_t appKey = model.appCodigo(text);
                for (const std::size_t r : sourceRows)
                    cases += " when " + integerText(SourceColumns(rows, r)(names::kCodigo)) + " then " +
                             std::to_string(appKey);
            }
            const std::string assignments =
                (cases.empty() ? "" : "id_internet = case codigo" + cases + " else id_internet end, ") +
                std::string("sincronizado = 1");
            return {erp.database(), names::kCliente,
                    guardedByCodigo(erp, rows, names::kCliente, assignments)};
        }
        case Mark::ByCodigo:
            return {erp.database(), source.markTable,
                    guardedByCodigo(erp, rows, source.markTable, "sincronizado = \"S\"")};
        case Mark::SourceRow:
            return sourceRowMarker(erp, rows);
        case Mark::None:
            break;
    }
    return {};
}

}  // namespace synchub::outbound
