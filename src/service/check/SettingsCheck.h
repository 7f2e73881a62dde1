#pragma once

#include <filesystem>

#include "service/IniFile.h"
#include "service/Settings.h"
#include "service/check/Report.h"

namespace synchub::service::check {

// The file itself: present, and not readable by every user while it holds a password. Returns its
// contents (empty when it cannot be read).
IniFile checkSettingsFile(const std::filesystem::path& path, Report& report);

// Every value of the [SYNCHUB] section, as the settings table checks it: each problem on a line
// that names the key and the value. Passwords are never shown.
void checkSettingValues(const Settings& settings, Report& report);

}  // namespace synchub::service::check
