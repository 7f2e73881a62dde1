#pragma once

#include <filesystem>

#include "service/verify/VerifyReport.h"

namespace synchub::service::verify {

// Compares every table the cycle exports (the receivables aside: they are rebuilt at each start)
// with its app copy, as the settings in `ini` name both databases. With `repair`, the ERP rows that
// are missing or differ in the app are set pending again; without it nothing is written to either
// database.
VerifyReport verifyCopy(const std::filesystem::path& ini, bool repair);

// --verify: prints the report (text or JSON); returns 0 when the copy matches, 1 when it differs,
// 2 when it could not be compared (settings, connections, a table that cannot be read).
int runVerify(const std::filesystem::path& ini, bool json, bool repair);

}  // namespace synchub::service::verify
