#pragma once

#include <filesystem>
#include <string>

#include "service/check/Report.h"

namespace synchub::service::check {

// Everything --check looks at: the settings file and its values, both connections (TLS, server),
// the company, both schemas, and pending ERP rows that cannot be copied. Writes nothing to either
// database.
Report checkEverything(const std::filesystem::path& ini);

// --check: prints the report (text or JSON) and returns 0 when nothing failed, 1 otherwise.
int runCheck(const std::filesystem::path& ini, bool json);

// The settings part alone, as start-up runs it: what it found wrong or doubtful, one line each.
std::vector<std::string> settingWarnings(const std::filesystem::path& ini);

}  // namespace synchub::service::check
