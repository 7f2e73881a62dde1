#pragma once

#include <string_view>
#include <vector>

#include "db/Tls.h"
#include "service/IniFile.h"

namespace synchub::service {

class TcadQuarvex;

// Section of MONITOR.INI that holds every key.
inline constexpr const char* kIniSection = "SYNCHUB";

// A key of the original file, in reading order.
struct SettingKey {
    const char* key;
    const char* def;
    bool integer;  // converted as it is read: a bad value stops the start
};
std::vector<SettingKey> settingKeys();

// Reads the keys of MONITOR.INI, in their fixed order, into the module's settings. Integer keys
// are converted as they are read; the first one that is not an integer throws, and the settings
// read before it stay.
void readSettings(TcadQuarvex& module, const IniFile& ini);

// SSL_MODE, SSL_CA, SSL_CERT and SSL_KEY, each with `suffix` ("" for the app, "_I" for the ERP).
// A mode that is not one of the five names throws.
db::TlsSettings readTlsSettings(const IniFile& ini, std::string_view suffix);

}  // namespace synchub::service
