/*
 * Runs the verify command: it reads the settings, opens the ERP and app connections, then has
 * verifyTable compare each exported table and gathers everything into one VerifyReport. runVerify
 * prints that report and turns it into the process exit code. A setting or connection that fails
 * is recorded in report.failures and ends the run before any table is compared. A table whose
 * comparison throws still gets an entry that holds only its name and the error, and the remaining
 * tables are still compared.
 */
#include "service/verify/Verify.h"

#include <cstdio>

#include "db/Names.h"
#include "outbound/TableSource.h"
#include "service/ConnectionSetup.h"
#include "service/IniFile.h"
#include "service/Settings.h"
#include "service/verify/TableVerify.h"

namespace synchub::service::verify {
namespace {

// The tables a cycle exports, in its order; fotos in photo mode.
std::vector<outbound::TableSource> exportedTables() {
    using namespace names;
    std::vector<outbound::TableSource> sources;
    for (const char* tabela :
         {kUsuario, kParametros, kFormaPagto, kCondicao, kCliente, kCidade, kProduto, kEstoque, kItemsTabela})
        sources.push_back(outbound::tableSource(tabela));
    // The photo source goes last, after the nine plain table sources.
    sources.push_back(outbound::photoSource(kFotos));
    return sources;
}

// Opens a side's connection as start-up would; nothing, with the reason in `report`, when it cannot.
std::unique_ptr<db::Connection> open(const Settings& settings, Side side, VerifyReport& report) {
    // Every failure from this side begins with this prefix, so an operator can tell which
    // connection it came from.
    const std::string subject = std::string("connection ") + sideName(side) + ": ";
    auto c = connectionFor(settings, side);
    // connectionFor gives nothing when the settings for this side are not valid, so there is
    // nothing to connect.
    if (!c) {
        report.failures.push_back(subject + "its settings are not valid (see synchub --check)");
        return nullptr;
    }
    try {
        c->connect();
    } catch (const std::exception& e) {
        report.failures.push_back(subject + e.what());
        return nullptr;
    }
    return c;
}

}  // namespace

VerifyReport verifyCopy(const std::filesystem::path& ini, bool repair) {
    VerifyReport report;
    report.repair = repair;
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be checked is reported as
    // missing.
    if (!std::filesystem::exists(ini, ec)) {
        report.failures.push_back("settings: " + ini.string() + " does not exist");
        return report;
    }
    const Settings settings = Settings::read(IniFile::load(ini.string()));
    // Both sides are opened before either is checked, so when both fail the report names both
    // failures.
    auto erp = open(settings, Side::Erp, report);
    auto app = open(settings, Side::App, report);
    if (!erp || !app)
        return report;
    for (const outbound::TableSource& source : exportedTables()) {
        // Any exception is caught per table, so one table that cannot be read does not stop the
        // others from being compared.
        try {
            report.tables.push_back(verifyTable(*erp, *app, source, repair));
        } catch (const std::exception& e) {
            TableReport failed;
            failed.table = source.appTable;
            failed.error = e.what();
            report.tables.push_back(std::move(failed));
        }
    }
    return report;
}

int runVerify(const std::filesystem::path& ini, bool json, bool repair) {
    const VerifyReport report = verifyCopy(ini, repair);
    const std::string out = json ? report.json() : report.text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return report.exitCode();
}

}  // namespace synchub::service::verify
