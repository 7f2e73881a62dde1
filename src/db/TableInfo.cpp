/*
 * Reads a table's columns, primary key, auto-increment column, character sets and engine from
 * information_schema on the first request, and caches them per connection under "database.table".
 * Connection::tableInfo forwards to that cache.
 */
#include "db/TableInfo.h"

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Text.h"

namespace synchub::db {

const TableInfo& TableInfoCache::get(Connection& con, const std::string& database, const std::string& table) {
    const std::string key = database + "." + table;
    // std::map keeps references valid across later inserts, and nothing is erased, so a returned
    // reference stays good for the cache's life.
    if (const auto it = m_tables.find(key); it != m_tables.end())
        return it->second;
    const auto rs = con.select(
        "select COLUMN_NAME, COLUMN_KEY, EXTRA, CHARACTER_SET_NAME from information_schema.COLUMNS where "
        "TABLE_SCHEMA = " +
        con.quote(database) + " and TABLE_NAME = " + con.quote(table) + " order by ORDINAL_POSITION");
    // No column rows means no such table, and this check comes before the engine is read.
    if (rs.rows.empty())
        throw Error::unknownTable(key);
    TableInfo info;
    const auto engine = con.select("select ENGINE from information_schema.TABLES where TABLE_SCHEMA = " +
                                   con.quote(database) + " and TABLE_NAME = " + con.quote(table));
    // Without an ENGINE row, or with an engine not listed, transactional stays false.
    if (!engine.rows.empty()) {
        const std::string name = engine.rows[0][0].asText();
        info.transactional = name == "InnoDB" || name == "XtraDB" || name == "TokuDB" || name == "ROCKSDB";
    }
    for (const auto& row : rs.rows) {
        const std::string column = row[0].asText();
        info.columns.push_back(column);
        info.charsets.push_back(row[3].asText());
        // A composite key's columns land in ORDINAL_POSITION order, not in the key's own order.
        if (row[1].asText() == "PRI")
            info.primaryKey.push_back(column);
        if (row[2].asText().find("auto_increment") != std::string::npos)
            info.autoIncrement = column;
    }
    return m_tables.emplace(key, std::move(info)).first->second;
}

std::string_view TableInfo::charsetOf(std::string_view column) const {
    // Stops at the shorter of the two vectors, and the first case-insensitive match wins.
    for (std::size_t i = 0; i < columns.size() && i < charsets.size(); ++i) {
        if (sameName(columns[i], column))
            return charsets[i];
    }
    return {};
}

const TableInfo& Connection::tableInfo(const std::string& database, const std::string& table) {
    return m_tables.get(*this, database, table);
}

}  // namespace synchub::db
