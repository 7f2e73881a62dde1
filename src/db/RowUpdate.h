#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/ResultSet.h"
#include "db/Value.h"

namespace synchub::db {

// The UPDATE that writes `assigned` (column positions in `fields`, with their new values) into the
// row that was read as `original`: identified by its table's primary key or, when the table has none
// or the result lacks one of its columns, by the old values of all the table's columns that the
// result holds; one row at most. The columns must belong to one table.
std::string updateRowSql(Connection& con, const std::vector<Field>& fields, const Row& original,
                         const std::vector<std::pair<std::size_t, Value>>& assigned);

}  // namespace synchub::db
