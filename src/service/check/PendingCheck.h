#pragma once

#include "db/Connection.h"
#include "service/check/Report.h"
#include "service/check/SchemaCheck.h"

namespace synchub::service::check {

// Pending ERP rows that the app cannot take as they stand (text longer than the app column, NULL
// into a column that refuses it): WARN with the keys of a few of them, per table and column.
void checkPendingRows(db::Connection& erp, const Schema& erpSchema, const Schema& appSchema, Report& report);

}  // namespace synchub::service::check
