/*
 * Runs the checks behind --check into one Report: the settings file and values, then each side's
 * connection, the company row, each schema with its indexes, and last the checks that compare both
 * schemas. Each check catches its own failure and records it, so one failing part does not stop
 * the others. A later check runs only when what it needs succeeded. runCheck prints the report and
 * turns it into an exit status, and settingWarnings runs only the settings part for start-up.
 */
#include "service/check/Check.h"

#include <cstdio>
#include <optional>

#include "db/Connection.h"
#include "service/ConnectionSetup.h"
#include "service/Settings.h"
#include "service/check/PendingCheck.h"
#include "service/check/SchemaCheck.h"
#include "service/check/SettingsCheck.h"

namespace synchub::service::check {
namespace {

// Opens the connection and tells how it is protected. Returns whether it is open.
bool checkConnection(db::Connection& c, Side side, Report& report) {
    const std::string subject = std::string("connection ") + sideName(side);
    // An empty host is shown as localhost.
    const std::string where = (c.host().empty() ? std::string("localhost") : c.host()) + ":" +
                              std::to_string(c.port()) + ", database " + c.database() + ", user " + c.user();
    try {
        c.connect();
        const db::TlsState tls = c.tlsState();
        const std::string server = c.serverVersion();
        // A cipher means the session is encrypted; without one, a local host still passes, and any
        // other host gives a warning.
        if (tls.cipher) {
            report.ok(subject, where + ": server " + server + ", TLS " + tls.version + " " + *tls.cipher +
                                   " (" + db::sslModeName(c.tls().mode) + ")");
        } else if (isLocalHost(c.host())) {
            report.ok(subject, where + ": server " + server + ", no TLS (on this machine)");
        } else {
            report.warn(subject, where + ": server " + server +
                                     ", no TLS: data and password cross the network "
                                     "in plain text");
        }
        return true;
    } catch (const std::exception& e) {
        report.fail(subject, where + ": " + e.what());
        return false;
    }
}

void checkCompany(db::Connection& erp, const Settings& settings, Report& report) {
    // An EMPRESA that does not parse as a 32-bit integer skips this check.
    const auto empresa = parseInt32(settings.empresa());
    if (!empresa)
        return;  // already a settings failure
    try {
        const auto rs =
            erp.select("select count(*) from parametros where empresa = " + std::to_string(*empresa));
        // count(*) returns one row; any count above zero passes.
        if (rs.rows.at(0).at(0).asInt() > 0)
            report.ok("company", "EMPRESA=" + std::to_string(*empresa) + " is in parametros");
        else
            report.fail("company", "EMPRESA=" + std::to_string(*empresa) + " has no row in parametros");
    } catch (const std::exception& e) {
        report.fail("company", std::string("parametros cannot be read: ") + e.what());
    }
}

std::optional<Schema> schemaOf(db::Connection& c, Side side, bool lane, Report& report) {
    try {
        Schema schema = readSchema(c);
        checkSchema(side, schema, report);
        const IndexLeads leads = readIndexLeads(c);
        checkLookupIndexes(side, schema, leads, report);
        // The lane's index checks run only when the order lane is enabled.
        if (lane)
            checkLaneIndexes(side, schema, leads, report);
        return schema;
    } catch (const std::exception& e) {
        report.fail(std::string("schema ") + sideName(side), std::string("cannot be read: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace

Report checkEverything(const std::filesystem::path& path) {
    Report report;
    const Settings settings = Settings::read(checkSettingsFile(path, report));
    checkSettingValues(settings, report);

    auto erp = connectionFor(settings, Side::Erp);
    auto app = connectionFor(settings, Side::App);
    for (const Side side : {Side::Erp, Side::App}) {
        // A side whose settings could not build a connection is reported as failed and is never
        // tried.
        if (!(side == Side::Erp ? erp : app))
            report.fail(std::string("connection ") + sideName(side), "not tried: its settings are not valid");
    }
    // The && skips the connection attempt when connectionFor gave nothing for that side.
    const bool erpOpen = erp && checkConnection(*erp, Side::Erp, report);
    const bool appOpen = app && checkConnection(*app, Side::App, report);
    if (erpOpen)
        checkCompany(*erp, settings, report);
    // The order lane polls its tables' markers every tick.
    bool lane = false;
    try {
        // orderLaneInterval throws on a bad value; the lane is then treated as off.
        lane = settings.orderLaneInterval() > 0;
    } catch (const std::exception&) {
        // already a settings failure
    }
    const auto erpSchema = erpOpen ? schemaOf(*erp, Side::Erp, lane, report) : std::nullopt;
    const auto appSchema = appOpen ? schemaOf(*app, Side::App, lane, report) : std::nullopt;
    // The width, charset and pending-row checks compare the two schemas, so they need both to have
    // been read.
    if (erpSchema && appSchema) {
        checkTextWidths(*erpSchema, *appSchema, report);
        checkErpCharsets(*erpSchema, *appSchema, report);
        try {
            checkPendingRows(*erp, *app, *erpSchema, *appSchema, report);
        } catch (const std::exception& e) {
            report.fail("pending rows", std::string("cannot be read: ") + e.what());
        }
    }
    return report;
}

int runCheck(const std::filesystem::path& ini, bool json) {
    const Report report = checkEverything(ini);
    const std::string out = json ? report.json() : report.text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // Exit status is 1 when any finding failed; warnings alone give 0.
    return report.failed() ? 1 : 0;
}

std::vector<std::string> settingWarnings(const std::filesystem::path& path) {
    Report report;
    checkSettingValues(Settings::read(checkSettingsFile(path, report)), report);
    std::vector<std::string> out;
    for (const Finding& f : report.findings()) {
        // Every finding other than Ok is kept, so both warnings and failures reach start-up.
        if (f.status != Status::Ok)
            out.push_back(std::string("Settings: ") + statusName(f.status) + " " + f.message);
    }
    return out;
}

}  // namespace synchub::service::check
