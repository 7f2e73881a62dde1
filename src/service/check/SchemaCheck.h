#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "db/Connection.h"
#include "service/check/Report.h"
#include "service/check/SchemaNeeds.h"

namespace synchub::service::check {

struct ColumnInfo {
    std::string name;
    std::string dataType;                // "varchar", "int" ...
    std::optional<std::uint64_t> chars;  // maximum length of a text column
    bool nullable = true;
    bool filledByServer = false;  // has a default or is generated
    std::string charset;          // character set of a text column, lower case; empty otherwise
};

// Tables of one database by lower-case name, their columns by lower-case name.
using Schema = std::map<std::string, std::map<std::string, ColumnInfo>>;

// Reads the columns of the connection's database (one statement).
Schema readSchema(db::Connection& connection);

// The first column of each index, by table (lower case).
using IndexLeads = std::map<std::string, std::set<std::string>>;
IndexLeads readIndexLeads(db::Connection& connection);

// A table looked up chunk by chunk without a fitting index: WARN with the index that would help.
void checkLookupIndexes(Side side, const Schema& schema, const IndexLeads& leads, Report& report);
// WARN for each table the order lane polls on `side` without an index led by its marker.
void checkLaneIndexes(Side side, const Schema& schema, const IndexLeads& leads, Report& report);

const ColumnInfo* findColumn(const Schema& schema, const std::string& table, const std::string& column);

// Every table and column a cycle names is present with a type that fits: FAIL naming table.column.
void checkSchema(Side side, const Schema& schema, Report& report);

// Text copied into a narrower column cannot be written whole: WARN naming both columns.
void checkTextWidths(const Schema& erp, const Schema& app, Report& report);

// ERP text columns that receive app text in a character set that lacks part of Unicode: what they
// lack arrives as "?". WARN once per column.
void checkErpCharsets(const Schema& erp, const Schema& app, Report& report);

}  // namespace synchub::service::check
