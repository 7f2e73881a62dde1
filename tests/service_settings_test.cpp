/*
 * Tests the settings reader and what start-up does with it. Two tables drive most tests: kKeys
 * holds one good value per key and kBad holds bad values or left-out keys. Each case is turned
 * into an INI text by iniWith, parsed by IniFile::parse and read by Settings::read. The result is
 * then checked three ways: through reading(), which takes connection keys from a configured
 * connection, through refusal(), and through the FAIL/WARN lines that findings() builds from
 * problems(). EveryKeyOfTheTableHasItsCases ties both tables to settingTable, so a key added there
 * without cases fails. The fixture tests then start the module and check the timer, the step
 * settings and each session's compression.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/Text.h"
#include "service/ConnectionSetup.h"
#include "service/Settings.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

using service::IniFile;
using service::SettingKind;
using service::Settings;
using service::Side;
using Lines = std::vector<std::string>;

// A file every test can read, for the TLS keys that name one.
const std::string kReadable = SYNCHUB_SAMPLE_DIR "/erp.sql";
// Shared tail of the SSL_MODE refusal, reading exception and FAIL finding; each case prefixes
// "KEY=value", for example "SSL_MODE=ON" + kModeRefusal.
const std::string kModeRefusal = " is not one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY";
// Tail of the WARN given when the ERP side's mode is DISABLED or PREFERRED while HOST_I names
// another machine.
const std::string kWeakTls =
    ": data and password may cross the network unencrypted or to an impostor; VERIFY_IDENTITY protects "
    "against both";

// Each key of the table: how its default reads, and a value that is taken as it is.
struct Key {
    // Spelt exactly as in settingTable; the coverage test counts it there once, and iniWith leaves
    // it out by this spelling.
    const char* key;
    // What reading() returns when the file lacks the key, and also for a default-built Settings.
    std::string defaultReads;
    // Written verbatim after "KEY=", so surrounding spaces and a sign reach the parser, as in "
    // +3308 ".
    std::string good;
    // How good reads back after conversion: " +3308 " gives "3308" and "required" gives
    // "REQUIRED".
    std::string goodReads;
};

// One entry per table key, with no extras, as EveryKeyOfTheTableHasItsCases checks. iniWith writes
// all of these good values, so each bad case differs from an otherwise clean file in one key only.
const Key kKeys[] = {
    {"HOST", "", "127.0.0.1", "127.0.0.1"},
    {"BANCO", "ERP", "app", "app"},
    {"PORTA", "3306", "3307", "3307"},
    {"USUARIO", "SYNCUSER", "synchub", "synchub"},
    {"SENHA", "531862", "s3cret", "s3cret"},
    {"HOST_I", "", "db.example", "db.example"},  // not this machine: TLS matters
    {"BANCO_I", "ERP", "erp", "erp"},
    {"PORTA_I", "3306", " +3308 ", "3308"},
    {"USUARIO_I", "SYNCUSER", "synchub_i", "synchub_i"},
    {"SENHA_I", "531862", "s3cret_i", "s3cret_i"},
    {"EMPRESA", "1", "7", "7"},
    {"TIPOMOVIMENTO", "0", "3", "3"},
    {"SETOR", "0", "2", "2"},
    {"HISTORICO", "0", "-4", "-4"},
    {"TABELACUSTO", "0", "2", "2"},
    {"TEMPOQUARVEX", "1800000", "60000", "60000"},
    {"TEMPOPEDIDOS", "0", "2000", "2000"},
    {"LOTE", "1000", "5", "5"},
    {"SSL_MODE", "PREFERRED", "required", "REQUIRED"},
    {"SSL_CA", "", kReadable, kReadable},
    {"SSL_CERT", "", kReadable, kReadable},
    {"SSL_KEY", "", kReadable, kReadable},
    {"SSL_MODE_I", "PREFERRED", "Verify_Identity", "VERIFY_IDENTITY"},
    {"SSL_CA_I", "", kReadable, kReadable},
    {"SSL_CERT_I", "", kReadable, kReadable},
    {"SSL_KEY_I", "", kReadable, kReadable},
    {"LOGDIAS", "0", " 90 ", "90"},
    {"COMPRESSAO", "0", "1", "1"},
    {"COMPRESSAO_I", "0", "1", "1"},
    {"METRICS", "", "127.0.0.1:9464", "127.0.0.1:9464"},
};

// A value of one key (or the key left out) among the good values of all the others: how it reads,
// whether start-up refuses it, and what --check says.
struct Bad {
    // When value is nothing, this key is also the one iniWith omits, so its default applies.
    const char* key;
    std::optional<std::string> value;  // nothing: the key is left out
    std::optional<std::string> reads;  // "throws: " + message when reading fails; nothing: not read
    std::string refusal;               // start-up's message; empty: start-up goes on
    Lines findings;                    // "FAIL ..." or "WARN ..."
};

// Every entry whose reads is nothing has a non-empty refusal, so the start fixture only calls
// reads.value() on entries that have one. Values that look alike can read differently:
// TEMPOQUARVEX=abc reads 300000 while a missing TEMPOQUARVEX reads 1800000, and LOTE=0 falls back
// to 1000.
const Bad kBad[] = {
    {"HOST", std::nullopt, "", "", {"WARN HOST is not set: the default '' is used"}},
    {"BANCO", std::nullopt, "ERP", "", {"WARN BANCO is not set: the default 'ERP' is used"}},
    {"PORTA",
     "abc",
     "throws: 'abc' is not a valid integer value",
     "",
     {"FAIL PORTA=abc is not a port number (1 to 65535)"}},
    {"PORTA", "0", "0", "", {"FAIL PORTA=0 is not a port number (1 to 65535)"}},
    {"USUARIO", std::nullopt, "SYNCUSER", "", {"WARN USUARIO is not set: the default 'SYNCUSER' is used"}},
    {"SENHA", std::nullopt, "531862", "", {"WARN SENHA is not set: the default password is used"}},
    {"HOST_I", std::nullopt, "", "", {"WARN HOST_I is not set: the default '' is used"}},
    {"BANCO_I", std::nullopt, "ERP", "", {"WARN BANCO_I is not set: the default 'ERP' is used"}},
    {"PORTA_I", "65536", "65536", "", {"FAIL PORTA_I=65536 is not a port number (1 to 65535)"}},
    {"PORTA_I",
     "",
     "throws: '' is not a valid integer value",
     "",
     {"FAIL PORTA_I= is not a port number (1 to 65535)"}},
    {"USUARIO_I",
     std::nullopt,
     "SYNCUSER",
     "",
     {"WARN USUARIO_I is not set: the default 'SYNCUSER' is used"}},
    {"SENHA_I", std::nullopt, "531862", "", {"WARN SENHA_I is not set: the default password is used"}},
    {"EMPRESA", "abc", "abc", "", {"FAIL EMPRESA=abc is not a whole number: every cycle would stop at once"}},
    {"TIPOMOVIMENTO",
     "1.5",
     std::nullopt,
     "'1.5' is not a valid integer value",
     {"FAIL TIPOMOVIMENTO=1.5 is not a whole number: the service would not start"}},
    {"SETOR",
     "x",
     std::nullopt,
     "'x' is not a valid integer value",
     {"FAIL SETOR=x is not a whole number: the service would not start"}},
    {"HISTORICO",
     "",
     std::nullopt,
     "'' is not a valid integer value",
     {"FAIL HISTORICO= is not a whole number: the service would not start"}},
    {"TEMPOPEDIDOS",
     "2s",
     std::nullopt,
     "'2s' is not a valid integer value",
     {"FAIL TEMPOPEDIDOS=2s is not a whole number: the service would not start"}},
    {"TABELACUSTO",
     "9999999999",
     std::nullopt,
     "'9999999999' is not a valid integer value",
     {"FAIL TABELACUSTO=9999999999 is not a whole number: the service would not start"}},
    {"TEMPOQUARVEX",
     "abc",
     "300000",
     "",
     {"WARN TEMPOQUARVEX=abc is not a whole number: a cycle runs every 5 minutes"}},
    {"TEMPOQUARVEX",
     "",
     "300000",
     "",
     {"WARN TEMPOQUARVEX= is not a whole number: a cycle runs every 5 minutes"}},
    {"TEMPOQUARVEX", "0", "0", "", {"WARN TEMPOQUARVEX=0: the cycle never runs"}},
    {"TEMPOQUARVEX",
     "1",
     "1",
     "",
     {"WARN TEMPOQUARVEX=1 ms: a cycle starts this soon after the last one ended, and every cycle writes "
      "rows "
      "to log_monitor; at least 60000 is advised"}},
    {"LOTE", "zero", "1000", "", {"WARN LOTE=zero is not a whole number of at least 1: 1000 is used"}},
    {"LOTE", "0", "1000", "", {"WARN LOTE=0 is not a whole number of at least 1: 1000 is used"}},
    {"LOTE", std::nullopt, "1000", "", {}},
    {"SSL_MODE",
     "ON",
     "throws: SSL_MODE=ON" + kModeRefusal,
     "SSL_MODE=ON" + kModeRefusal,
     {"FAIL SSL_MODE=ON" + kModeRefusal}},
    {"SSL_CA",
     "/nonexistent/ca.pem",
     "/nonexistent/ca.pem",
     "",
     {"FAIL SSL_CA=/nonexistent/ca.pem: the file cannot be read"}},
    {"SSL_CERT", std::nullopt, "", "", {"FAIL SSL_CERT and SSL_KEY go together: only one is set"}},
    {"SSL_KEY",
     "/nonexistent/key.pem",
     "/nonexistent/key.pem",
     "",
     {"FAIL SSL_KEY=/nonexistent/key.pem: the file cannot be read"}},
    {"SSL_MODE_I", "DISABLED", "DISABLED", "", {"WARN SSL_MODE_I=DISABLED for HOST_I=db.example" + kWeakTls}},
    {"SSL_MODE_I",
     std::nullopt,
     "PREFERRED",
     "",
     {"WARN SSL_MODE_I=PREFERRED for HOST_I=db.example" + kWeakTls}},
    {"SSL_MODE_I",
     "",
     "throws: SSL_MODE_I=" + kModeRefusal,
     "SSL_MODE_I=" + kModeRefusal,
     {"FAIL SSL_MODE_I=" + kModeRefusal}},
    {"SSL_CA_I",
     "/nonexistent/ca.pem",
     "/nonexistent/ca.pem",
     "",
     {"FAIL SSL_CA_I=/nonexistent/ca.pem: the file cannot be read"}},
    {"SSL_CERT_I",
     "/nonexistent/cert.pem",
     "/nonexistent/cert.pem",
     "",
     {"FAIL SSL_CERT_I=/nonexistent/cert.pem: the file cannot be read"}},
    {"SSL_KEY_I", std::nullopt, "", "", {"FAIL SSL_CERT_I and SSL_KEY_I go together: only one is set"}},
    {"LOGDIAS",
     "-1",
     std::nullopt,
     "LOGDIAS=-1 is not a whole number of days, 0 or more",
     {"FAIL LOGDIAS=-1 is not a whole number of days, 0 or more: the service would not start"}},
    {"LOGDIAS",
     "30d",
     std::nullopt,
     "LOGDIAS=30d is not a whole number of days, 0 or more",
     {"FAIL LOGDIAS=30d is not a whole number of days, 0 or more: the service would not start"}},
    {"LOGDIAS", "0", "0", "", {}},
    {"COMPRESSAO",
     "2",
     std::nullopt,
     "COMPRESSAO=2 is not 0 or 1",
     {"FAIL COMPRESSAO=2 is not 0 or 1: the service would not start"}},
    {"COMPRESSAO", "0", "0", "", {}},
    {"COMPRESSAO_I",
     "yes",
     std::nullopt,
     "COMPRESSAO_I=yes is not 0 or 1",
     {"FAIL COMPRESSAO_I=yes is not 0 or 1: the service would not start"}},
    {"COMPRESSAO_I", std::nullopt, "0", "", {}},
    {"METRICS", "", "", "", {}},
    {"METRICS", "[::1]:9464", "[::1]:9464", "", {}},
    {"METRICS",
     "9464",
     std::nullopt,
     "METRICS=9464 is not host:port (such as 127.0.0.1:9464), nor empty",
     {"FAIL METRICS=9464 is not host:port (such as 127.0.0.1:9464), nor empty: the service would not start"}},
    {"METRICS",
     "localhost:0",
     std::nullopt,
     "METRICS=localhost:0 is not host:port (such as 127.0.0.1:9464), nor empty",
     {"FAIL METRICS=localhost:0 is not host:port (such as 127.0.0.1:9464), nor empty: the service would not "
      "start"}},
    {"METRICS",
     "::1:9464",
     std::nullopt,
     "METRICS=::1:9464 is not host:port (such as 127.0.0.1:9464), nor empty",
     {"FAIL METRICS=::1:9464 is not host:port (such as 127.0.0.1:9464), nor empty: the service would not "
      "start"}},
    {"METRICS",
     "0.0.0.0:9464",
     "0.0.0.0:9464",
     "",
     {"WARN METRICS=0.0.0.0:9464: the metrics and health answer anyone who reaches this address, without a "
      "password; they name tables and the keys of refused rows, no setting"}},
};

// Returns the kind of the settingTable entry whose key matches exactly; callers pass keys of kBad.
SettingKind kindOf(std::string_view key) {
    const auto table = service::settingTable();
    return std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.key == key; })->kind;
}

// What a key gives its readers: the connections take theirs from the connection factory.
std::string reading(const Settings& s, std::string_view key) {
    try {
        // A key ending in "_I" is read as the ERP side and any other as the App side; is()
        // compares the key with sideKey's form of a base name for that side.
        const Side side = key.ends_with("_I") ? Side::Erp : Side::App;
        const auto is = [&](const char* name) { return key == service::sideKey(name, side); };
        // A probe connection that is never opened; only the fields configureConnection sets on it
        // are read.
        db::Connection c("probe");
        // Only connection keys go through configureConnection, so its exceptions show up only for
        // them. PORTA=abc, for example, reads "throws: 'abc' is not a valid integer value", while
        // the other keys are read straight from Settings.
        if (is("HOST") || is("BANCO") || is("PORTA") || is("USUARIO") || key.starts_with("SSL_") ||
            is("COMPRESSAO"))
            service::configureConnection(c, s, side);
        if (is("HOST"))
            return c.host();
        if (is("BANCO"))
            return c.database();
        if (is("PORTA"))
            return std::to_string(c.port());
        if (is("USUARIO"))
            return c.user();
        if (is("SSL_MODE"))
            return db::sslModeName(c.tls().mode);
        if (is("SSL_CA"))
            return c.tls().ca;
        if (is("SSL_CERT"))
            return c.tls().cert;
        if (is("SSL_KEY"))
            return c.tls().key;
        if (is("COMPRESSAO"))
            return c.compression() ? "1" : "0";
        if (key == "LOGDIAS")
            return std::to_string(s.logDias());
        if (key == "TIPOMOVIMENTO")
            return std::to_string(s.tipomovimento());
        if (key == "HISTORICO")
            return std::to_string(s.historico());
        if (key == "TABELACUSTO")
            return std::to_string(s.tabelacusto());
        // The converted interval, not the file text, so TEMPOQUARVEX=abc reads "300000".
        if (key == "TEMPOQUARVEX")
            return std::to_string(s.cycleInterval());
        if (key == "LOTE")
            return std::to_string(s.lote());
        if (key == "EMPRESA")
            return s.empresa();
        if (key == "METRICS")
            return s.metrics();
        return s.text(key);  // the passwords, and SETOR, which nothing reads
    } catch (const std::exception& e) {
        return std::string("throws: ") + e.what();
    }
}

// MONITOR.INI with `first` (when given) and then the good value of every key but `except`.
std::string iniWith(const std::string& first, std::string_view except = {}) {
    // The section header comes first, then `first`, then the good values. Because the first
    // occurrence of a key counts, a bad line in `first` wins over the good value written after it.
    std::string text = "[SYNCHUB]\n" + first;
    for (const Key& k : kKeys) {
        if (k.key != except)
            text += std::string(k.key) + "=" + k.good + "\n";
    }
    return text;
}

std::string lineOf(const Bad& b) {
    // A left-out key gives no line; iniWith's `except` then keeps its good value out as well.
    return b.value ? std::string(b.key) + "=" + *b.value + "\n" : "";
}

// Keeps problems() in its own order, prefixing FAIL for failing problems and WARN otherwise.
Lines findings(const Settings& s) {
    Lines out;
    for (const auto& p : s.problems())
        out.push_back((p.fails ? "FAIL " : "WARN ") + p.message);
    return out;
}

// The two count checks cover each table key, and the size check ensures kKeys holds no key the
// table lacks.
TEST(ServiceSettings, EveryKeyOfTheTableHasItsCases) {
    for (const auto& e : service::settingTable()) {
        SCOPED_TRACE(e.key);
        const auto sameKey = [&](const auto& c) { return std::string_view(c.key) == e.key; };
        EXPECT_EQ(std::count_if(std::begin(kKeys), std::end(kKeys), sameKey), 1);
        EXPECT_GE(std::count_if(std::begin(kBad), std::end(kBad), sameKey), 1);
    }
    EXPECT_EQ(std::size(kKeys), service::settingTable().size());
}

TEST(ServiceSettings, EachKeyReadsItsDefaultAndAGoodValue) {
    // The all-good file is the baseline: no refusal and no findings, so each later difference
    // comes from one key.
    const Settings good = Settings::read(IniFile::parse(iniWith("")));
    EXPECT_EQ(good.refusal(), std::nullopt);
    EXPECT_EQ(findings(good), Lines{});
    for (const Key& k : kKeys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(reading(good, k.key), k.goodReads);
        // Dropping just this key from the file must give the same reading as a Settings with no
        // file at all.
        EXPECT_EQ(reading(Settings::read(IniFile::parse(iniWith("", k.key))), k.key), k.defaultReads);
        // The values with no file at all, and a file's letter case.
        EXPECT_EQ(reading(Settings(), k.key), k.defaultReads);
        // Both the section name and the key are written in lower case, yet the value still
        // applies.
        const std::string lowerLine = db::lowerAscii(k.key) + "=" + k.good + "\n";
        EXPECT_EQ(reading(Settings::read(IniFile::parse("[synchub]\n" + lowerLine)), k.key), k.goodReads);
    }
}

TEST(ServiceSettings, EachBadValueIsRefusedByStartUpOrNamedByCheck) {
    for (const Bad& b : kBad) {
        SCOPED_TRACE(std::string(b.key) + (b.value ? "=" + *b.value : " left out"));
        // With a value, `except` is empty and the good line follows the bad one; with no value,
        // lineOf is empty and `except` drops the key.
        const Settings s = Settings::read(IniFile::parse(iniWith(lineOf(b), b.value ? "" : b.key)));
        if (b.reads) {
            EXPECT_EQ(reading(s, b.key), *b.reads);
        }
        // value_or("") maps "no refusal" onto the table's empty string.
        EXPECT_EQ(s.refusal().value_or(""), b.refusal);
        EXPECT_EQ(findings(s), b.findings);
        // A value substituted by with() is the same as that value in the file.
        if (b.value) {
            // with() applied to the all-good settings must give the same refusal and findings as
            // the same value read from a file.
            const Settings substituted = Settings::read(IniFile::parse(iniWith(""))).with(b.key, *b.value);
            EXPECT_EQ(substituted.refusal().value_or(""), b.refusal);
            EXPECT_EQ(findings(substituted), b.findings);
        }
    }
}

// The file lists SSL_MODE first, yet the refusal names TIPOMOVIMENTO's value. The findings run
// TIPOMOVIMENTO, SETOR, SSL_MODE, following the order Settings reads keys rather than the order of
// the lines.
TEST(ServiceSettings, StartUpRefusesTheFirstBadValueInReadingOrder) {
    const Settings s = Settings::read(IniFile::parse(iniWith("SSL_MODE=ON\nSETOR=x\nTIPOMOVIMENTO=y\n")));
    EXPECT_EQ(s.refusal(), "'y' is not a valid integer value");
    EXPECT_EQ(findings(s), (Lines{"FAIL TIPOMOVIMENTO=y is not a whole number: the service would not start",
                                  "FAIL SETOR=x is not a whole number: the service would not start",
                                  "FAIL SSL_MODE=ON" + kModeRefusal}));
}

// A misspelt key is reported as written, the lower-case "lote" still applies as LOTE, and keys in
// another section give no finding. with() and text() reject an unknown key with out_of_range.
TEST(ServiceSettings, UnknownKeysAreNamedAsSpelt) {
    const Settings s =
        Settings::read(IniFile::parse(iniWith("TempoQuarvx=60000\nlote=3\n") + "[OTHER]\nFOO=1\n"));
    EXPECT_EQ(findings(s), Lines{"WARN unknown key TempoQuarvx (ignored)"});
    EXPECT_EQ(s.lote(), 3);
    EXPECT_THROW((void)s.with("TEMPOQUARVX", "1"), std::out_of_range);
    EXPECT_THROW((void)s.text("TEMPOQUARVX"), std::out_of_range);
}

// connectionFor yields null for a side whose own keys fail to convert. SETOR=x still yields both
// connections, since SETOR is no connection key even though start-up refuses it.
TEST(ServiceSettings, CheckConnectsOnlyWhatStartUpCouldOpen) {
    struct Case {
        std::string line;
        bool erp, app;
    };
    const Case cases[] = {{"", true, true},
                          {"PORTA_I=abc\n", false, true},
                          {"PORTA=0\n", true, false},
                          {"SSL_MODE=ON\n", true, false},
                          {"SSL_MODE_I=\n", false, true},
                          {"SETOR=x\n", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Settings s = Settings::read(IniFile::parse(iniWith(c.line)));
        const auto erp = service::connectionFor(s, Side::Erp);
        const auto app = service::connectionFor(s, Side::App);
        // ASSERT ends the case here, so the dereferences below only run for connections the case
        // expects to exist.
        ASSERT_EQ(erp != nullptr, c.erp);
        ASSERT_EQ(app != nullptr, c.app);
        if (erp) {
            EXPECT_EQ(erp->name(), "con");
            EXPECT_EQ(erp->host(), "db.example");
            EXPECT_EQ(erp->port(), 3308);
            EXPECT_EQ(erp->tls().mode, db::SslMode::VerifyIdentity);
        }
        if (app) {
            EXPECT_EQ(app->name(), "con_externo");
            EXPECT_EQ(app->database(), "app");
            // connectionFor only builds and configures the connection; nothing is opened.
            EXPECT_FALSE(app->connected());
        }
    }
}

// Start-up with each bad value of a key that no connection reads: it stops with the refusal before
// touching either database, or it starts and the steps and the timer read the value as the table
// converts it.
class ServiceSettingsAtStart : public SyncFixture {};

// Cases are skipped when start-up goes on and the key is not of a kind the cycle reads (company,
// interval or chunk size). Each remaining case either checks the refusal or checks the value
// reaching the timer and the step settings.
TEST_F(ServiceSettingsAtStart, BadValuesStopTheStartOrReachTheReaders) {
    for (const Bad& b : kBad) {
        const SettingKind kind = kindOf(b.key);
        const bool readByCycle =
            kind == SettingKind::Company || kind == SettingKind::Interval || kind == SettingKind::ChunkSize;
        if (b.refusal.empty() && !readByCycle)
            continue;
        SCOPED_TRACE(std::string(b.key) + (b.value ? "=" + *b.value : " left out"));
        // Clearing the log and disabling the timer first keeps the previous case's state from
        // satisfying this case's checks.
        erp.exec("delete from log_monitor");
        module->Timer.setEnabled(false);
        std::string escaped;
        // substr(10) drops the leading "[SYNCHUB]\n" (ten characters), so the case's line sits
        // right after a fresh header and is the first occurrence of its key.
        const auto started = start("[SYNCHUB]\n" + lineOf(b) + iniFor().substr(10), &escaped);
        if (!b.refusal.empty()) {
            EXPECT_EQ(started, std::nullopt);
            EXPECT_EQ(escaped, b.refusal);
            // A refused start writes no monitor log line and leaves the timer off, so it stopped
            // before touching either database.
            EXPECT_TRUE(logLines().empty());
            EXPECT_FALSE(module->Timer.enabled());
            continue;
        }
        ASSERT_EQ(started, true) << module->startFailure();
        const Settings& s = module->serviceSettings();
        EXPECT_EQ(reading(s, b.key), b.reads.value());
        EXPECT_TRUE(module->Timer.enabled());
        // The timer and the steps must carry the converted value, for example 300000 for
        // TEMPOQUARVEX=abc.
        EXPECT_EQ(module->Timer.interval(), s.cycleInterval());
        EXPECT_EQ(module->settings().empresa, s.empresa());
        EXPECT_EQ(module->settings().lote, s.lote());
    }
}

// Each side's sessions, the reading ones too, compress when its key asks.
TEST_F(ServiceSettingsAtStart, CompressionReachesEverySessionOfItsSide) {
    struct Case {
        const char* ini;
        bool erp, app;
    };
    const Case cases[] = {
        {"COMPRESSAO_I=1\n", true, false}, {"COMPRESSAO=1\n", false, true}, {"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        ASSERT_EQ(start(iniFor(c.ini)), true) << module->startFailure();
        // Reads the second column of the first row of the server's 'Compression' session status;
        // only "ON" counts as compressed.
        const auto compressed = [](db::Connection& con) {
            return con.select("show session status like 'Compression'").rows.at(0).at(1).asText() == "ON";
        };
        // The ERP side follows COMPRESSAO_I and the App side follows COMPRESSAO, for the reading
        // sessions too.
        EXPECT_EQ(compressed(module->erp()), c.erp);
        EXPECT_EQ(compressed(module->erpReader()), c.erp);
        EXPECT_EQ(compressed(module->erpReadAhead()), c.erp);
        EXPECT_EQ(compressed(module->app()), c.app);
        EXPECT_EQ(compressed(module->appReader()), c.app);
    }
}

}  // namespace
}  // namespace synchub::test
