/*
 * Builds one UPDATE ... LIMIT 1 that writes the chosen values into a row read earlier. The row is
 * found in its table by key columns and the values it was read with.
 */
#include "db/RowUpdate.h"

#include <optional>

#include "db/Error.h"
#include "db/Text.h"

namespace synchub::db {

std::string updateRowSql(Connection& con, const std::vector<Field>& fields, const Row& original,
                         const std::vector<std::pair<std::size_t, Value>>& assigned) {
    if (assigned.empty())
        throw Error("Nothing to update");
    // The first assigned column names the table and database; the others are taken to belong to
    // it.
    const std::string& table = fields[assigned.front().first].orgTable;
    const std::string& database = fields[assigned.front().first].database;
    if (table.empty())
        throw Error("The column " + fields[assigned.front().first].name + " belongs to no table");
    const TableInfo& info = con.tableInfo(database, table);
    auto columnOf = [&](const std::string& column) -> std::optional<std::size_t> {
        // The lookup returns the first result column from this table and database whose base name
        // matches.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            if (f.orgTable == table && f.database == database && sameName(f.orgName, column))
                return i;
        }
        return std::nullopt;
    };
    // Identify the row by its primary key; without one (or without its columns in the result),
    // by every column of the table that the result holds, limited to one row.
    std::vector<std::size_t> keyColumns;
    for (const auto& pk : info.primaryKey) {
        const auto i = columnOf(pk);
        // If one primary-key column is missing from the result, the key is given up and the
        // statement falls back to all the table's columns.
        if (!i) {
            keyColumns.clear();
            break;
        }
        keyColumns.push_back(*i);
    }
    if (keyColumns.empty()) {
        for (const auto& column : info.columns) {
            if (const auto i = columnOf(column))
                keyColumns.push_back(*i);
        }
    }
    std::string assignments, where;
    for (const auto& [i, value] : assigned) {
        assignments +=
            (assignments.empty() ? "" : ", ") + identifier(fields[i].orgName) + " = " + con.literal(value);
    }
    for (const std::size_t i : keyColumns) {
        where += (where.empty() ? "" : " and ") + identifier(fields[i].orgName) + " <=> " +
                 con.literal(original[i]);
    }
    return "update " + identifier(database) + "." + identifier(table) + " set " + assignments + " where " +
           where + " limit 1";
}

}  // namespace synchub::db
