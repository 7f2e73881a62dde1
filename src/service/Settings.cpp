/*
 * Describes every key of the SYNCHUB section in one table and keeps, per entry, the text read or
 * its default, with whether the file had it. Settings::read fills that value once and never
 * throws; the typed accessors convert the texts on demand. refusal() applies start-up's rules in
 * table order and returns the first message, while problems() runs a fuller check per entry and
 * then lists the keys the table does not know. Every lookup by name goes through indexOf, so a
 * name outside the table throws.
 */
#include "service/Settings.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "db/Text.h"
#include "service/ListenAddress.h"

namespace synchub::service {
namespace {

using Kind = SettingKind;

// In the order start-up reads the keys: of two values it refuses, the first one here is told. The
// keys up to TEMPOQUARVEX are those of the original file; the others come after them.
const SettingEntry kTable[] = {
    {"HOST", "", Kind::Identity},
    {"BANCO", "ERP", Kind::Identity},
    {"PORTA", "3306", Kind::Port},
    {"USUARIO", "SYNCUSER", Kind::Identity},
    {"SENHA", "531862", Kind::Password},
    {"HOST_I", "", Kind::Identity},
    {"BANCO_I", "ERP", Kind::Identity},
    {"PORTA_I", "3306", Kind::Port},
    {"USUARIO_I", "SYNCUSER", Kind::Identity},
    {"SENHA_I", "531862", Kind::Password},
    {"EMPRESA", "1", Kind::Company},
    {"TIPOMOVIMENTO", "0", Kind::Integer},
    {"SETOR", "0", Kind::Integer},  // checked as an integer, not used further
    {"HISTORICO", "0", Kind::Integer},
    {"TABELACUSTO", "0", Kind::Integer},
    {"TEMPOQUARVEX", "1800000", Kind::Interval},
    {"TEMPOPEDIDOS", "0", Kind::Integer},  // order lane interval in ms; 0 or less: no lane
    {"LOTE", "1000", Kind::ChunkSize},
    {"SSL_MODE", "PREFERRED", Kind::SslMode},
    {"SSL_CA", "", Kind::SslFile},
    {"SSL_CERT", "", Kind::SslFile},
    {"SSL_KEY", "", Kind::SslKey},
    {"SSL_MODE_I", "PREFERRED", Kind::SslMode},
    {"SSL_CA_I", "", Kind::SslFile},
    {"SSL_CERT_I", "", Kind::SslFile},
    {"SSL_KEY_I", "", Kind::SslKey},
    {"LOGDIAS", "0", Kind::Days},
    {"COMPRESSAO", "0", Kind::Switch},
    {"COMPRESSAO_I", "0", Kind::Switch},
    {"METRICS", "", Kind::Listen},  // host:port of /metrics and /health; empty: not served
};

// 300000 ms is the five minutes that the Interval warning names.
constexpr std::int64_t kIntervalWhenNotInteger = 300000;
constexpr std::int32_t kChunkWhenInvalid = 1000;
// A shorter interval floods log_monitor: every cycle writes several rows.
constexpr int kShortestSensibleInterval = 60000;

// Exact, case-sensitive match on the table's spelling, a linear search; text(), with() and shown()
// all throw through here for any other name.
std::size_t indexOf(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        if (key == kTable[i].key)
            return i;
    }
    throw std::out_of_range("no setting " + std::string(key));
}

// The side a key belongs to, by its name.
Side sideOf(std::string_view key) {
    // "SSL_KEY_I" gives Erp and "SSL_KEY" gives App; every ERP key in the table ends in "_I".
    return key.ends_with("_I") ? Side::Erp : Side::App;
}

// "0", "65536" and "abc" all give nothing; "3306" gives 3306.
std::optional<int> portNumber(const std::string& text) {
    const auto n = parseInt32(text);
    if (!n || *n < 1 || *n > 65535)
        return std::nullopt;
    return n;
}

std::string modeRefusal(std::string_view key, const std::string& text) {
    return std::string(key) + "=" + text +
           " is not one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY";
}

std::string daysRefusal(std::string_view key, const std::string& text) {
    return std::string(key) + "=" + text + " is not a whole number of days, 0 or more";
}

std::string listenRefusal(std::string_view key, const std::string& text) {
    return std::string(key) + "=" + text + " is not host:port (such as 127.0.0.1:9464), nor empty";
}

std::string switchRefusal(std::string_view key, const std::string& text) {
    return std::string(key) + "=" + text + " is not 0 or 1";
}

// Start-up's message for a value of `e` that it refuses; nothing when it takes it.
std::optional<std::string> refusalOf(const SettingEntry& e, const std::string& value) {
    // Parsed once for all the numeric kinds; kinds with no case here (Identity, Port, Company,
    // SslFile and the like) are always taken, whatever their text.
    const auto number = parseInt32(value);
    switch (e.kind) {
        case Kind::Integer:
            if (!number)
                return invalidIntegerMessage(value);
            break;
        case Kind::Days:
            if (!number || *number < 0)
                return daysRefusal(e.key, value);
            break;
        case Kind::Switch:
            if (!number || (*number != 0 && *number != 1))
                return switchRefusal(e.key, value);
            break;
        case Kind::SslMode:
            if (!db::parseSslMode(value))
                return modeRefusal(e.key, value);
            break;
        case Kind::Listen:
            // An empty METRICS means no endpoint, so only a non-empty value has to parse.
            if (!value.empty() && !parseListenAddress(value))
                return listenRefusal(e.key, value);
            break;
        default:
            break;
    }
    return std::nullopt;
}

// KEY=value as the operator wrote it (passwords hidden).
std::string shown(std::string_view key, const std::string& text) {
    // Throws for a key outside the table, so callers pass only table keys, or their side forms.
    const bool password = kTable[indexOf(key)].kind == Kind::Password;
    return std::string(key) + "=" + (password ? std::string("(hidden)") : text);
}

}  // namespace

std::span<const SettingEntry> settingTable() {
    return kTable;
}

// ("PORTA", Side::Erp) gives "PORTA_I"; App leaves the key as it is.
std::string sideKey(std::string_view key, Side side) {
    return std::string(key) + (side == Side::Erp ? "_I" : "");
}

bool isLocalHost(const std::string& host) {
    return host.empty() || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// One value per table entry, in table order, with present false; the index-based loops below rely
// on that order.
Settings::Settings() {
    for (const SettingEntry& e : kTable)
        m_values.push_back({e.def, false});
}

Settings Settings::read(const IniFile& ini) {
    Settings s;
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        // A key that is in the file with an empty value still replaces the default and counts as
        // present.
        if (auto text = ini.find(kIniSection, kTable[i].key))
            s.m_values[i] = {std::move(*text), true};
    }
    for (std::string& key : ini.keys(kIniSection)) {
        const auto known = [&](const SettingEntry& e) { return db::sameName(e.key, key); };
        // Keys of the section that match no table entry by db::sameName are kept in file order for
        // problems() to list.
        if (std::none_of(std::begin(kTable), std::end(kTable), known))
            s.m_unknown.push_back(std::move(key));
    }
    return s;
}

Settings Settings::with(std::string_view key, std::string text) const {
    Settings s = *this;
    // Marks the key present, as if the file had it.
    s.m_values[indexOf(key)] = {std::move(text), true};
    return s;
}

const std::string& Settings::text(std::string_view key) const {
    return m_values[indexOf(key)].text;
}

std::int32_t Settings::integer(std::string_view key) const {
    // A value start-up refuses never reaches a reader: the start stops first.
    return parseInt32(text(key)).value_or(0);
}

std::int64_t Settings::cycleInterval() const {
    // Only a non-integer text falls back; zero or a negative number is returned as it is, and
    // check() warns of those.
    return parseInt32(tempo()).value_or(kIntervalWhenNotInteger);
}

std::int32_t Settings::lote() const {
    // Not a key of the original file: a bad value keeps the default instead of stopping the start.
    const auto n = parseInt32(text("LOTE"));
    // "0", "-5" and "abc" all give 1000; "250" gives 250.
    return n && *n >= 1 ? *n : kChunkWhenInvalid;
}

db::TlsSettings Settings::tls(Side side) const {
    const std::string modeKey = sideKey("SSL_MODE", side);
    const auto mode = db::parseSslMode(text(modeKey));
    // The same message refusal() gives for that key, so the start never goes on with a weaker
    // mode.
    if (!mode)
        throw std::runtime_error(modeRefusal(modeKey, text(modeKey)));
    return {*mode, text(sideKey("SSL_CA", side)), text(sideKey("SSL_CERT", side)),
            text(sideKey("SSL_KEY", side))};
}

bool Settings::canConnect(Side side) const {
    // Both conditions must hold: PORTA_I=0 or a mistyped SSL_MODE_I gives false for the ERP side.
    return portNumber(text(sideKey("PORTA", side))) && db::parseSslMode(text(sideKey("SSL_MODE", side)));
}

std::optional<std::string> Settings::refusal() const {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        // Stops at the first refused entry in table order, so of two bad values only the earlier
        // one is reported.
        if (auto refused = refusalOf(kTable[i], m_values[i].text))
            return refused;
    }
    return std::nullopt;
}

std::vector<SettingProblem> Settings::problems() const {
    std::vector<SettingProblem> out;
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        check(i, out);
    // Unknown keys come after every table entry and are only warnings.
    for (const std::string& key : m_unknown)
        out.push_back({false, "unknown key " + key + " (ignored)"});
    return out;
}

void Settings::check(std::size_t entry, std::vector<SettingProblem>& out) const {
    const SettingEntry& e = kTable[entry];
    // `present` separates a key missing from the file from one set to its default text.
    const auto& [value, present] = m_values[entry];
    const auto number = parseInt32(value);
    const auto fail = [&](std::string message) { out.push_back({true, std::move(message)}); };
    const auto warn = [&](std::string message) { out.push_back({false, std::move(message)}); };
    switch (e.kind) {
        case Kind::Identity:
        case Kind::Password:
            // An Identity or Password key set explicitly, even to an empty text, gives no warning.
            if (!present) {
                warn(std::string(e.key) + " is not set: the default " +
                     (e.kind == Kind::Password ? std::string("password") : "'" + value + "'") + " is used");
            }
            break;
        case Kind::Port:
            if (!portNumber(value))
                fail(shown(e.key, value) + " is not a port number (1 to 65535)");
            break;
        case Kind::Integer:
            if (!number)
                fail(shown(e.key, value) + " is not a whole number: the service would not start");
            break;
        case Kind::Company:
            if (!number)
                fail(shown(e.key, value) + " is not a whole number: every cycle would stop at once");
            break;
        case Kind::Interval:
            if (!number) {
                warn(shown(e.key, value) + " is not a whole number: a cycle runs every 5 minutes");
            } else if (*number <= 0) {
                warn(shown(e.key, value) + ": the cycle never runs");
            } else if (*number < kShortestSensibleInterval) {
                warn(shown(e.key, value) +
                     " ms: a cycle starts this soon after the last one ended, and every cycle writes rows to "
                     "log_monitor; at least " +
                     std::to_string(kShortestSensibleInterval) + " is advised");
            }
            break;
        case Kind::ChunkSize:
            // Only an explicit LOTE is reported; the default of 1000 never is.
            if (present && (!number || *number < 1)) {
                warn(shown(e.key, value) + " is not a whole number of at least 1: " +
                     std::to_string(kChunkWhenInvalid) + " is used");
            }
            break;
        case Kind::SslMode:
        case Kind::Days:
        case Kind::Switch:
            if (auto refused = refusalOf(e, value))
                fail(*refused + (e.kind == Kind::SslMode ? "" : ": the service would not start"));
            break;
        case Kind::Listen:
            if (auto refused = refusalOf(e, value)) {
                fail(*refused + ": the service would not start");
            } else if (const auto address = parseListenAddress(value);
                       address && !isLocalHost(address->host)) {
                warn(shown(e.key, value) +
                     ": the metrics and health answer anyone who reaches this address, without a password; "
                     "they name tables and the keys of refused rows, no setting");
            }
            break;
        case Kind::SslFile:
        case Kind::SslKey:
            // An empty path means no file and is never checked.
            if (!value.empty() && !std::ifstream(value).good())
                fail(shown(e.key, value) + ": the file cannot be read");
            if (e.kind == Kind::SslKey)
                checkSslKey(e, out);
            break;
    }
}

// The key file is the last TLS key of a side: its check weighs the side's TLS keys together.
void Settings::checkSslKey(const SettingEntry& e, std::vector<SettingProblem>& out) const {
    // SSL_KEY comes after SSL_CERT and SSL_MODE in the table, so these messages follow those of
    // the side's other TLS keys.
    const Side side = sideOf(e.key);
    const std::string certKey = sideKey("SSL_CERT", side);
    // Fails when exactly one of the certificate and key is set; both empty or both set pass.
    if (text(certKey).empty() != text(e.key).empty())
        out.push_back({true, certKey + " and " + e.key + " go together: only one is set"});
    const std::string modeKey = sideKey("SSL_MODE", side);
    const std::string hostKey = sideKey("HOST", side);
    const auto mode = db::parseSslMode(text(modeKey));
    // An unparseable mode was already reported by the SslMode entry, so it gives no second message
    // here; REQUIRED and stricter modes, or a local host, give no warning.
    if (mode && (*mode == db::SslMode::Disabled || *mode == db::SslMode::Preferred) &&
        !isLocalHost(text(hostKey))) {
        out.push_back({false, shown(modeKey, db::sslModeName(*mode)) + " for " +
                                  shown(hostKey, text(hostKey)) +
                                  ": data and password may cross the network unencrypted or to an impostor; "
                                  "VERIFY_IDENTITY protects against both"});
    }
}

}  // namespace synchub::service
