#pragma once

#include "db/Connection.h"
#include "service/check/Report.h"
#include "service/check/SchemaCheck.h"

namespace synchub::service::check {

// Pending rows that the other side cannot take as they stand (text longer than its column, NULL
// into a column that refuses it): ERP rows the app cannot take, and app customers, cities and orders
// the ERP cannot. WARN with the keys of a few of them, per table and column.
void checkPendingRows(db::Connection& erp, db::Connection& app, const Schema& erpSchema,
                      const Schema& appSchema, Report& report);

}  // namespace synchub::service::check
