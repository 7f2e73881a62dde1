#pragma once

#include <string>

#include "db/Connection.h"
#include "outbound/AppRowModel.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The ERP statement that marks a chunk's source rows carried over, with the table it writes.
struct MarkerStatement {
    std::string database, table, sql;
    bool mustFind = false;  // a chunk of one row: the row must still be there
};

// The chunk's marker, in one statement: the rows' own table by its key (the default), `markTable`
// by codigo, or the customers' sincronizado. A larger chunk whose rows' table has no single-column
// key, or whose selection lacks it, throws NeedsReplay: its rows are marked one by one.
MarkerStatement chunkMarker(db::Connection& erp, const TableSource& source, const db::ResultSet& rows);

// cliente: each row's id_internet takes its app codigo, in one statement.
std::string clienteKeysMarker(const AppRowModel& model, const db::ResultSet& rows);

}  // namespace synchub::outbound
