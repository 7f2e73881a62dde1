#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/Tls.h"
#include "service/IniFile.h"
#include "service/Side.h"

namespace synchub::service {

// Section of MONITOR.INI that holds every key.
inline constexpr const char* kIniSection = "SYNCHUB";

// What a key holds: how start-up converts it and what --check says of it.
enum class SettingKind {
    Identity,   // host, database or user: text; --check warns when it is missing
    Password,   // text, never shown; --check warns when it is missing
    Port,       // text; an integer when its connection is set up (--check wants 1 to 65535)
    Integer,    // an integer as it is read: anything else stops the start
    Company,    // text; an integer at each cycle's parameters check
    Interval,   // cycle interval in ms; 300000 when it is not an integer
    ChunkSize,  // rows per chunk; 1000 when it is not an integer of at least 1
    SslMode,    // one of the five TLS modes: anything else stops the start
    SslFile,    // a file the client reads (CA, certificate)
    SslKey,     // the client's key file, which goes with the certificate
    Days,       // a whole number of days, 0 or more: anything else stops the start
    Switch,     // 0 or 1: anything else stops the start
    Listen,     // empty, or host:port where a server listens: anything else stops the start
};

// One key of the section.
struct SettingEntry {
    const char* key;
    const char* def;  // when the file, the section or the key is missing
    SettingKind kind;
};

// Every key of the section, in the fixed order start-up reads them.
std::span<const SettingEntry> settingTable();

// A side's name for a key: "_I" appended for the ERP's.
std::string sideKey(std::string_view key, Side side);

// What --check says of a value; passwords are never shown.
struct SettingProblem {
    bool fails;  // otherwise a warning
    std::string message;
};

// The settings of MONITOR.INI, read once by start-up (and by --check) through the table: an
// immutable value that start-up, the cycle and --check all read. It holds each key's text as read,
// or its default; the typed accessors convert it as start-up does.
class Settings {
  public:
    // The defaults, as without MONITOR.INI.
    Settings();
    // Reads every key of the table. Never throws: a value start-up refuses is kept and told by
    // refusal(), so that --check can go on with the others.
    static Settings read(const IniFile& ini);
    // This value with `key` read as `text` (for tests). Throws std::out_of_range for a key that is
    // not in the table.
    Settings with(std::string_view key, std::string text) const;

    // Start-up's message for the first value in reading order that stops the start (an Integer key
    // that is not one, an SSL_MODE that is not a mode); nothing when it may start.
    std::optional<std::string> refusal() const;
    // What --check reports on the values, in reading order, then the keys the table does not know.
    std::vector<SettingProblem> problems() const;

    // A key's text as read, or its default. Throws std::out_of_range for a key not in the table.
    const std::string& text(std::string_view key) const;
    // EMPRESA as configured (a company code, converted where it is used).
    const std::string& empresa() const { return text("EMPRESA"); }
    std::int32_t tipomovimento() const { return integer("TIPOMOVIMENTO"); }
    std::int32_t historico() const { return integer("HISTORICO"); }
    std::int32_t tabelacusto() const { return integer("TABELACUSTO"); }
    // The order lane's interval in ms; 0 or less: no lane.
    std::int32_t orderLaneInterval() const { return integer("TEMPOPEDIDOS"); }
    // TEMPOQUARVEX as read, and the cycle interval in ms it gives.
    const std::string& tempo() const { return text("TEMPOQUARVEX"); }
    std::int64_t cycleInterval() const;
    // LOTE: rows per chunk of the set-based synchronisation; 1 runs every step row by row.
    std::int32_t lote() const;
    // LOGDIAS: days of log_monitor kept; 0 keeps every row.
    std::int32_t logDias() const { return integer("LOGDIAS"); }
    // COMPRESSAO / COMPRESSAO_I: whether a side's sessions compress the client protocol.
    bool compression(Side side) const { return integer(sideKey("COMPRESSAO", side)) == 1; }
    // METRICS: host:port of the metrics and health endpoint; empty: none.
    const std::string& metrics() const { return text("METRICS"); }
    // The TLS settings of a side's connection. Throws the refusal when its SSL_MODE is not a mode:
    // a mistyped mode never falls back to a weaker one.
    db::TlsSettings tls(Side side) const;
    // Whether a side's port and TLS mode can make a connection at all.
    bool canConnect(Side side) const;

  private:
    struct Value {
        std::string text;
        bool present = false;  // in the file, even if empty
    };
    std::int32_t integer(std::string_view key) const;
    void check(std::size_t entry, std::vector<SettingProblem>& out) const;
    void checkSslKey(const SettingEntry& entry, std::vector<SettingProblem>& out) const;

    std::vector<Value> m_values;         // one per table entry, in its order
    std::vector<std::string> m_unknown;  // keys of the section that the table does not know
};

// True for an empty host (the local socket), localhost and loopback addresses.
bool isLocalHost(const std::string& host);

}  // namespace synchub::service
