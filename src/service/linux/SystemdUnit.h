#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "service/Platform.h"

namespace synchub::service {

inline constexpr const char* kDefaultUnitDir = "/etc/systemd/system";

// Who the unit runs the program as, and where the program finds its settings.
struct UnitAccount {
    std::string user;              // empty: root, as -INSTALL registers it
    std::filesystem::path config;  // empty: MONITOR.INI beside the executable
};

// Text of the unit file that runs `exe` as the service: the one -INSTALL writes and the one the
// package ships, so both are hardened alike.
std::string unitText(const std::filesystem::path& exe, const UnitAccount& account = {});

// Writes the unit (in `unitDir`, or the system's folder), then reloads systemd and enables the
// unit where systemctl is available and the default folder is used. Returns the exit code.
int installUnit(const std::filesystem::path& exe, const std::optional<std::string>& unitDir, bool silent);
// Disables and removes the unit. Returns the exit code.
int uninstallUnit(const std::optional<std::string>& unitDir, bool silent);

}  // namespace synchub::service
