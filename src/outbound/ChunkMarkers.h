#pragma once

#include <string>

#include "db/Connection.h"
#include "outbound/AppRowModel.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The ERP statement that marks a chunk's source rows carried over, with the table it writes.
struct MarkerStatement {
    std::string database, table, sql;
};

// The chunk's marker, in one statement: the rows' own table by its key (the default), `markTable`
// by codigo, or the customers' sincronizado with each one's app codigo in id_internet. It marks a
// row only while the row still holds what was read (its marker aside): a row edited since stays
// pending and the next cycle carries the new version. A larger chunk whose rows' table has no
// single-column key, or whose selection lacks it, throws NeedsReplay: its rows are marked one by one.
MarkerStatement chunkMarker(db::Connection& erp, const TableSource& source, const db::ResultSet& rows,
                            const AppRowModel& model);

// "update `table` set `assignments`" for the rows of `rows` by their codigo, each only while it still
// holds what was read (its sincronizado aside).
std::string guardedByCodigo(db::Connection& erp, const db::ResultSet& rows, const std::string& table,
                            const std::string& assignments);

}  // namespace synchub::outbound
