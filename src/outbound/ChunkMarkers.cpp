#include "outbound/ChunkMarkers.h"

#include <optional>

#include "db/Names.h"
#include "db/Query.h"
#include "outbound/ChunkKeys.h"
#include "outbound/SourceColumns.h"

namespace synchub::outbound {
namespace {

std::string sourceCodes(const db::ResultSet& rows) {
    std::string codes;
    for (std::size_t r = 0; r < rows.rows.size(); ++r)
        codes += (codes.empty() ? "" : ", ") + integerText(SourceColumns(rows, r)(names::kCodigo));
    return codes;
}

// The default marker: the source rows' own table, by its key.
MarkerStatement sourceRowMarker(db::Connection& erp, const db::ResultSet& rows) {
    const auto marker = rows.columns.find(names::kSincronizado);
    if (!marker)
        throw db::Error::unknownColumn(names::kSincronizado);
    const db::Field& field = rows.fields[*marker];
    if (field.orgTable.empty())
        throw NeedsReplay("no marker column");
    const db::Value done = db::Value(names::kDoneText).convertedTo(field.kind, field.name);
    if (rows.rows.size() == 1) {
        // One row is updated by its key as the selection returned it, as an edited row is written back.
        return {field.database, field.orgTable,
                db::updateRowSql(erp, rows.fields, rows.rows[0], {{*marker, done}}), true};
    }
    const db::TableInfo& info = erp.tableInfo(field.database, field.orgTable);
    if (info.primaryKey.size() != 1)
        throw NeedsReplay("no single-column key");
    std::optional<std::size_t> key;
    for (std::size_t i = 0; i < rows.fields.size() && !key; ++i) {
        if (rows.fields[i].orgTable == field.orgTable && rows.fields[i].orgName == info.primaryKey[0])
            key = i;
    }
    if (!key)
        throw NeedsReplay("the key is not selected");
    std::string keys;
    for (const auto& row : rows.rows)
        keys += (keys.empty() ? "" : ", ") + erp.literal(row[*key]);
    return {field.database, field.orgTable,
            "update " + db::identifier(field.database) + "." + db::identifier(field.orgTable) + " set " +
                db::identifier(field.orgName) + " = " + erp.literal(done) + " where " +
                db::identifier(info.primaryKey[0]) + " in (" + keys + ")"};
}

}  // namespace

MarkerStatement chunkMarker(db::Connection& erp, const TableSource& source, const db::ResultSet& rows) {
    switch (source.mark) {
        case Mark::Cliente:
            return {erp.database(), names::kCliente,
                    "update cliente set sincronizado = 1 where codigo in (" + sourceCodes(rows) + ")",
                    rows.rows.size() == 1};
        case Mark::ByCodigo:
            return {erp.database(), source.markTable,
                    "update " + source.markTable + " set sincronizado = \"S\" where codigo in (" +
                        sourceCodes(rows) + ")"};
        case Mark::SourceRow:
            return sourceRowMarker(erp, rows);
        case Mark::None:
            break;
    }
    return {};
}

std::string clienteKeysMarker(const AppRowModel& model, const db::ResultSet& rows) {
    std::string cases;
    for (const auto& [text, sourceRows] : model.rowsOf()) {
        const std::int64_t appKey = model.appCodigo(text);
        for (const std::size_t r : sourceRows)
            cases += " when " + integerText(SourceColumns(rows, r)(names::kCodigo)) + " then " +
                     std::to_string(appKey);
    }
    return "update cliente set id_internet = case codigo" + cases +
           " end, sincronizado = 1 where codigo in (" + sourceCodes(rows) + ")";
}

}  // namespace synchub::outbound
