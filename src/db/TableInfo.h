#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace synchub::db {

class Connection;

// What the layer needs to know about a base table to update or insert single rows.
struct TableInfo {
    std::vector<std::string> columns;     // in table order
    std::vector<std::string> charsets;    // each column's character set; empty when it holds no text
    std::vector<std::string> primaryKey;  // empty when the table has none
    std::string autoIncrement;            // column filled by the server on insert, or empty
    bool transactional = false;           // its engine can roll a transaction back (InnoDB)

    // The character set of `column` (letter case ignored); empty for a column without one or unknown.
    std::string_view charsetOf(std::string_view column) const;
};

// The TableInfo of each table a connection asked about, read from information_schema once and kept
// for the connection's life (a table altered meanwhile is not read again).
class TableInfoCache {
  public:
    // Throws db::Error (numbered as the server's unknown table) when `database`.`table` does not exist.
    const TableInfo& get(Connection& con, const std::string& database, const std::string& table);

  private:
    std::map<std::string, TableInfo> m_tables;  // by "database.table"
};

}  // namespace synchub::db
