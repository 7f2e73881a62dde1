#pragma once

#include "db/Connection.h"
#include "outbound/TableSource.h"
#include "service/verify/VerifyReport.h"

namespace synchub::service::verify {

// Compares the ERP rows `source` carried over (its carriedSql) with the app table, column by column
// as the export would write them (the shared columns and the customer's derived ones; the marker and
// values made up as the selection reads left out). The app's rows are compared by the checksums of
// key ranges (outbound::RangeSums); only the rows of ranges that differ are read, on both sides. With
// `repair`, the ERP markers of the rows that are missing or differ are set back to pending; without
// it nothing is written. A failure of the environment leaves as an exception.
TableReport verifyTable(db::Connection& erp, db::Connection& app, const outbound::TableSource& source,
                        bool repair);

}  // namespace synchub::service::verify
