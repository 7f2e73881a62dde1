#include "service/check/SettingsCheck.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/Tls.h"
#include "service/Platform.h"
#include "service/ServiceSettings.h"

namespace synchub::service::check {
namespace {

constexpr const char* kSubject = "settings";
// A shorter interval floods log_monitor: every cycle writes several rows.
constexpr int kShortestSensibleInterval = 60000;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool isPassword(const std::string& key) {
    return key == "SENHA" || key == "SENHA_I";
}

// KEY=value as the operator wrote it (passwords hidden).
std::string shown(const std::string& key, const std::string& value) {
    return key + "=" + (isPassword(key) ? std::string("(hidden)") : value);
}

void checkTls(const IniFile& ini, const std::string& suffix, Report& report) {
    const auto key = [&](const char* name) { return std::string(name) + suffix; };
    // The settings as start-up reads them; a mode it refuses is reported in its words.
    std::optional<db::TlsSettings> tls;
    try {
        tls = readTlsSettings(ini, suffix);
    } catch (const std::exception& e) {
        report.fail(kSubject, e.what());
    }
    for (const char* file : {"SSL_CA", "SSL_CERT", "SSL_KEY"}) {
        const std::string path = ini.readString(kIniSection, key(file), "");
        if (!path.empty() && !std::ifstream(path).good())
            report.fail(kSubject, shown(key(file), path) + ": the file cannot be read");
    }
    const bool cert = !ini.readString(kIniSection, key("SSL_CERT"), "").empty();
    const bool pkey = !ini.readString(kIniSection, key("SSL_KEY"), "").empty();
    if (cert != pkey)
        report.fail(kSubject, key("SSL_CERT") + " and " + key("SSL_KEY") + " go together: only one is set");
    const std::string host = ini.readString(kIniSection, key("HOST"), "");
    if (tls && (tls->mode == db::SslMode::Disabled || tls->mode == db::SslMode::Preferred) &&
        !isLocalHost(host)) {
        report.warn(kSubject, shown(key("SSL_MODE"), db::sslModeName(tls->mode)) + " for " +
                                  shown(key("HOST"), host) +
                                  ": data and password may cross the network unencrypted or to an impostor; "
                                  "VERIFY_IDENTITY protects against both");
    }
}

}  // namespace

bool isLocalHost(const std::string& host) {
    return host.empty() || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

IniFile checkSettingsFile(const std::filesystem::path& path, Report& report) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        report.fail(kSubject, path.string() + " does not exist: every setting would take its default");
        return {};
    }
    if (!std::ifstream(path).good()) {
        report.fail(kSubject, path.string() + " cannot be read");
        return {};
    }
    IniFile ini = IniFile::load(path.string());
    const bool password = ini.find(kIniSection, "SENHA") || ini.find(kIniSection, "SENHA_I");
    if (const auto advice = password ? settingsFileExposure(path) : std::nullopt) {
        report.warn(kSubject, path.string() +
                                  " holds passwords and every user of this machine can read it; " + *advice);
    }
    return ini;
}

void checkSettingValues(const IniFile& ini, Report& report) {
    const std::size_t before = report.findings().size();
    std::vector<std::string> known = {"LOTE"};
    for (const SettingKey& s : settingKeys()) {
        known.push_back(s.key);
        const std::string key = s.key;
        const auto present = ini.find(kIniSection, key);
        const std::string value = present.value_or(s.def);
        const auto number = parseInt32(value);
        if (key == "PORTA" || key == "PORTA_I") {
            if (!number || *number < 1 || *number > 65535)
                report.fail(kSubject, shown(key, value) + " is not a port number (1 to 65535)");
        } else if (key == "TEMPOQUARVEX") {
            if (!number) {
                report.warn(kSubject,
                            shown(key, value) + " is not a whole number: a cycle runs every 5 minutes");
            } else if (*number <= 0) {
                report.warn(kSubject, shown(key, value) + ": the cycle never runs");
            } else if (*number < kShortestSensibleInterval) {
                report.warn(kSubject, shown(key, value) +
                                          " ms: a cycle starts this soon after the last one ended, "
                                          "and every cycle writes rows to log_monitor; at least " +
                                          std::to_string(kShortestSensibleInterval) + " is advised");
            }
        } else if (key == "EMPRESA") {
            if (!number)
                report.fail(kSubject,
                            shown(key, value) + " is not a whole number: every cycle would stop at once");
        } else if (s.integer && !number) {
            report.fail(kSubject, shown(key, value) + " is not a whole number: the service would not start");
        }
        if (!present && (key.rfind("HOST", 0) == 0 || key.rfind("BANCO", 0) == 0 ||
                         key.rfind("USUARIO", 0) == 0 || isPassword(key))) {
            report.warn(kSubject, key + " is not set: the default " +
                                      (isPassword(key) ? std::string("password") : "'" + value + "'") +
                                      " is used");
        }
    }
    if (const auto lote = ini.find(kIniSection, "LOTE")) {
        const auto n = parseInt32(*lote);
        if (!n || *n < 1)
            report.warn(kSubject,
                        shown("LOTE", *lote) + " is not a whole number of at least 1: 1000 is used");
    }
    for (const std::string suffix : {"", "_I"}) {
        for (const char* k : {"SSL_MODE", "SSL_CA", "SSL_CERT", "SSL_KEY"})
            known.push_back(k + suffix);
        checkTls(ini, suffix, report);
    }
    for (const std::string& key : ini.keys(kIniSection)) {
        if (std::find(known.begin(), known.end(), upper(key)) == known.end())
            report.warn(kSubject, "unknown key " + key + " (ignored)");
    }
    if (report.findings().size() == before)
        report.ok(kSubject, "every value is valid");
}

}  // namespace synchub::service::check
