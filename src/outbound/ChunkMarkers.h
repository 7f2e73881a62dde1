#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The app codigo each customer of a chunk got (source codigo text, app codigo).
using CustomerKeys = std::vector<std::pair<std::string, std::int64_t>>;

// Marks a chunk's source rows carried over in the ERP: the rows' own table by its key (the default),
// `markTable` by codigo, or the customers' sincronizado with each one's app codigo in id_internet.
// A row is marked only while it still holds what was read (its marker aside): one edited since stays
// pending and the next cycle carries the new version. The marking is local and short: on a
// transactional table the rows are locked, read again and compared, and the unchanged ones marked,
// in one transaction of two statements that never waits for a row another session holds (that row
// stays pending); elsewhere one UPDATE carries the comparison itself. A larger chunk whose rows'
// table has no single-column key, or whose selection lacks it, throws NeedsReplay.
void markChunk(db::Connection& erp, const TableSource& source, const db::ResultSet& rows,
               const CustomerKeys& customerKeys);

// Sets the markers of `rows` (read by the carried selection) back to pending, guarded as markChunk
// guards them, so that the next cycle carries those rows again. Throws NeedsReplay as markChunk does.
void markPending(db::Connection& erp, const TableSource& source, const db::ResultSet& rows);

// Sets `assignments` on the rows of `table` that `rows` read, by their codigo, as markChunk marks.
void markByCodigo(db::Connection& erp, const db::ResultSet& rows, const std::string& table,
                  const std::string& assignments);

}  // namespace synchub::outbound
