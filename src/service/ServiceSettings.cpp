#include "service/ServiceSettings.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "service/TcadQuarvex.h"

namespace synchub::service {
namespace {

// Where a key's value goes: a text member, an integer member, or nowhere (read and checked only).
using Target = std::variant<std::string TcadQuarvex::*, std::int32_t TcadQuarvex::*, std::monostate>;

struct Setting {
    const char* key;
    const char* def;
    Target target;
};

// In the order the keys are read: a failed conversion stops the reading right there.
const Setting kSettings[] = {
    {"HOST", "", &TcadQuarvex::host},
    {"BANCO", "ERP", &TcadQuarvex::banco},
    {"PORTA", "3306", &TcadQuarvex::porta},
    {"USUARIO", "SYNCUSER", &TcadQuarvex::usuario},
    {"SENHA", "531862", &TcadQuarvex::senha},
    {"HOST_I", "", &TcadQuarvex::hostint},
    {"BANCO_I", "ERP", &TcadQuarvex::bancoint},
    {"PORTA_I", "3306", &TcadQuarvex::portaint},
    {"USUARIO_I", "SYNCUSER", &TcadQuarvex::usuarioint},
    {"SENHA_I", "531862", &TcadQuarvex::senhaint},
    {"EMPRESA", "1", &TcadQuarvex::_empresa},
    {"TIPOMOVIMENTO", "0", &TcadQuarvex::_tipomovimento},
    {"SETOR", "0", std::monostate{}},  // checked as an integer, not used further
    {"HISTORICO", "0", &TcadQuarvex::_historico},
    {"TABELACUSTO", "0", &TcadQuarvex::_tabelacusto},
    {"TEMPOQUARVEX", "1800000", &TcadQuarvex::tempo},
};

}  // namespace

std::vector<SettingKey> settingKeys() {
    std::vector<SettingKey> keys;
    for (const Setting& s : kSettings)
        keys.push_back({s.key, s.def, !std::holds_alternative<std::string TcadQuarvex::*>(s.target)});
    return keys;
}

void readSettings(TcadQuarvex& module, const IniFile& ini) {
    for (const Setting& s : kSettings) {
        const std::string value = ini.readString(kIniSection, s.key, s.def);
        if (const auto* text = std::get_if<std::string TcadQuarvex::*>(&s.target)) {
            module.*(*text) = value;
        } else if (const auto* number = std::get_if<std::int32_t TcadQuarvex::*>(&s.target)) {
            module.*(*number) = toInt32(value);
        } else {
            (void)toInt32(value);
        }
    }
    // Not a setting of the original file: a bad value keeps the default instead of stopping the start.
    const auto lote = parseInt32(ini.readString(kIniSection, "LOTE", "1000"));
    module.lote = lote && *lote >= 1 ? *lote : 1000;
    module.tls = readTlsSettings(ini, "");
    module.tlsint = readTlsSettings(ini, "_I");
}

db::TlsSettings readTlsSettings(const IniFile& ini, std::string_view suffix) {
    const auto key = [&](const char* name) { return std::string(name) + std::string(suffix); };
    db::TlsSettings tls;
    const std::string mode = ini.readString(kIniSection, key("SSL_MODE"), "PREFERRED");
    const auto parsed = db::parseSslMode(mode);
    // A mistyped mode never falls back to a weaker one: the service does not start.
    if (!parsed) {
        throw std::runtime_error(key("SSL_MODE") + "=" + mode +
                                 " is not one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY");
    }
    tls.mode = *parsed;
    tls.ca = ini.readString(kIniSection, key("SSL_CA"), "");
    tls.cert = ini.readString(kIniSection, key("SSL_CERT"), "");
    tls.key = ini.readString(kIniSection, key("SSL_KEY"), "");
    return tls;
}

}  // namespace synchub::service
