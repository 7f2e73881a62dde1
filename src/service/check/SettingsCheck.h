#pragma once

#include <filesystem>
#include <string>

#include "service/IniFile.h"
#include "service/check/Report.h"

namespace synchub::service::check {

// The file itself: present, and not readable by every user while it holds a password. Returns its
// contents (empty when it cannot be read).
IniFile checkSettingsFile(const std::filesystem::path& path, Report& report);

// True for an empty host (the local socket), localhost and loopback addresses.
bool isLocalHost(const std::string& host);

// Every value of the [SYNCHUB] section, each problem on a line that names the key and the value.
// Passwords are never shown.
void checkSettingValues(const IniFile& ini, Report& report);

}  // namespace synchub::service::check
