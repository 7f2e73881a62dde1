#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/ResultSet.h"

namespace synchub::db {

// The positions in `fields` of the columns of `database`.`table`, each once, but `except` (its marker):
// what a row of that table is compared by.
std::vector<std::size_t> columnsOfTable(const std::vector<Field>& fields, std::string_view database,
                                        std::string_view table, std::string_view except);

// The condition that a row of `database`.`table`, read as `row` of a result with columns `fields`,
// still holds what was read: every column of that table in the result but `except` (its marker).
// Each value is compared as the server renders it to the client, so that a change the client could
// not have seen (a float's digits beyond those sent) counts as none, and any change it could see
// (letter case, trailing blanks, an accent) counts. Empty when the result holds no such column.
std::string unchangedSql(Connection& con, const std::vector<Field>& fields, const Row& row,
                         std::string_view database, std::string_view table, std::string_view except);

}  // namespace synchub::db
