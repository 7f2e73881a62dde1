/*
 * Checks the settings file before its values are used: a missing or unreadable file is a FAIL. A
 * file holding any password key of the settings table is passed to settingsFileExposure, and any
 * advice it returns becomes a WARN. checkSettingValues turns each problem that Settings reports
 * into a FAIL or a WARN, or adds a single OK when there are none.
 */
#include "service/check/SettingsCheck.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "service/Platform.h"

namespace synchub::service::check {
namespace {

constexpr const char* kSubject = "settings";

}  // namespace

IniFile checkSettingsFile(const std::filesystem::path& path, Report& report) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // An error while reading the status is treated like a missing file; the empty IniFile returned
    // leaves every setting at its default.
    if (ec || !std::filesystem::exists(status)) {
        report.fail(kSubject, path.string() + " does not exist: every setting would take its default");
        return {};
    }
    // A separate open tells a present but unreadable file apart, since IniFile::load returns an
    // empty file in both cases.
    if (!std::ifstream(path).good()) {
        report.fail(kSubject, path.string() + " cannot be read");
        return {};
    }
    IniFile ini = IniFile::load(path.string());
    const auto table = settingTable();
    // Only password keys actually present in the section start the exposure test; a file without
    // them is never inspected.
    const bool password = std::any_of(table.begin(), table.end(), [&](const SettingEntry& e) {
        return e.kind == SettingKind::Password && ini.find(kIniSection, e.key);
    });
    if (const auto advice = password ? settingsFileExposure(path) : std::nullopt) {
        report.warn(kSubject, path.string() +
                                  " holds passwords and every user of this machine can read it; " + *advice);
    }
    return ini;
}

void checkSettingValues(const Settings& settings, Report& report) {
    const std::vector<SettingProblem> problems = settings.problems();
    for (const SettingProblem& p : problems) {
        if (p.fails)
            report.fail(kSubject, p.message);
        else
            report.warn(kSubject, p.message);
    }
    // OK only when there were no problems at all, warnings included.
    if (problems.empty())
        report.ok(kSubject, "every value is valid");
}

}  // namespace synchub::service::check
