#pragma once

#include <string>
#include <vector>

#include "service/Side.h"

namespace synchub::service::check {

// What a column must hold for the statements of a cycle to work.
enum class Need { Any, Integer, Number, Text, Date, Time, DateTime };
const char* needName(Need need);

struct ColumnNeed {
    std::string column;
    Need need;
};

struct TableNeed {
    Side side;
    std::string table;
    std::vector<ColumnNeed> columns;
};

// Every table and column that a cycle names in its statements, on each side.
const std::vector<TableNeed>& schemaNeeds();

// A column whose values are copied into another: from (side, table, column) to (side, table, column).
struct CopiedColumn {
    Side fromSide;
    std::string fromTable, fromColumn;
    Side toSide;
    std::string toTable, toColumn;
    std::string onlyWhen;  // condition of the source rows it is copied from; empty: all
};

// Columns by which a cycle looks rows up, chunk after chunk: without an index that starts with one
// of them, every chunk scans the whole table.
struct LookupKey {
    Side side;
    std::string table;
    std::vector<std::string> columns;
};
const std::vector<LookupKey>& lookupKeys();

// Tables copied column by column (columns shared by name).
struct CopiedTable {
    Side fromSide;
    std::string fromTable;
    std::string toTable;
    std::string pending;  // condition of the source rows still to be copied; empty when not checked
};
const std::vector<CopiedTable>& copiedTables();
// Single columns copied under another name.
const std::vector<CopiedColumn>& renamedCopies();

}  // namespace synchub::service::check
