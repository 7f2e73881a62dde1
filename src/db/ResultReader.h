#pragma once

#include <memory>
#include <string_view>

#include "db/ResultSet.h"

struct st_mysql_res;

// Inside the database layer: what the client library received, decoded into result sets.
namespace synchub::db {

struct ResultFree {
    void operator()(st_mysql_res* res) const noexcept;
};
// A result of the client library, freed when it goes.
using ClientResult = std::unique_ptr<st_mysql_res, ResultFree>;

// The columns of `res` (names, tables, kinds, positions by name), and no rows yet.
ResultSet columnsOf(st_mysql_res* res);
// Reads the next row of `res` into `into`: its values decoded by `into.fields`, its size added to
// `into.bytes`. False when no row is left or the link broke (the client tells which). A value that
// cannot be read throws db::Error naming its column and the statement `sql`.
bool readRow(st_mysql_res* res, ResultSet& into, std::string_view sql);
// The columns and every row of `res`.
ResultSet readAll(st_mysql_res* res, std::string_view sql);

}  // namespace synchub::db
