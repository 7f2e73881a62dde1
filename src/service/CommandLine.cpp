/*
 * Turns the program's arguments into a CommandLine and runs what it asks for. parseCommandLine
 * reads the arguments left to right, setting flags and options, then checks which modes were
 * combined and picks one action. usageText builds the help from fixed lines and the platform's
 * install and service lines. runProgram parses, reports a refused command line with exit 64, and
 * otherwise hands off to help, version, the service installer or one of the modes that read a
 * settings file.
 */
#include "service/CommandLine.h"

#include <cstdio>
#include <filesystem>

#include "db/Text.h"
#include "service/Platform.h"
#include "service/ServiceRun.h"
#include "service/check/Check.h"
#include "service/status/StatusReport.h"
#include "service/verify/Verify.h"

namespace synchub::service {

// Reading stops at the first error, --help or --version, so "--help --bogus" prints help while
// "--bogus --help" fails on --bogus.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    bool install = false, uninstall = false, once = false, check = false, status = false, verify = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value whatever it looks like, and moves i past
        // it: "--config --once" makes "--once" the file name. With no next argument it records the
        // error and yields nothing.
        auto value = [&](const char* option) -> std::optional<std::string> {
            if (i + 1 < args.size())
                return args[++i];
            cl.error = std::string(option) + " needs a value";
            return std::nullopt;
        };
        if (a == "--config") {
            cl.config = value("--config");
        } else if (a == "--unit-dir") {
            cl.unitDir = value("--unit-dir");
        } else if (a == "--once") {
            once = true;
        } else if (a == "--check") {
            check = true;
        } else if (a == "--status") {
            status = true;
        } else if (a == "--verify") {
            verify = true;
        } else if (a == "--repair") {
            cl.repair = true;
        } else if (a == "--json") {
            cl.json = true;
        } else if (a == "--help" || a == "-h") {
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (a == "--version") {
            cl.action = CommandLine::Action::Version;
            return cl;
        } else if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && a[1] != '-') {
            const std::string sw = db::upperAscii(a.substr(1));
            if (sw == "INSTALL") {
                install = true;
            } else if (sw == "UNINSTALL") {
                uninstall = true;
            } else if (sw == "SILENT") {
                cl.silent = true;
            } else {
                cl.error = "unknown switch " + a;
            }
        } else {
            cl.error = "unknown argument " + a;
        }
        if (!cl.error.empty())
            return cl;
    }
    // Each flag adds 0 or 1, so any two modes, such as --once with --check, sum to 2 and are
    // refused. This check runs before the --json and --repair checks, so their messages appear
    // only for a single mode or none.
    if (install + uninstall + once + check + status + verify > 1) {
        cl.error = "INSTALL, UNINSTALL, --once, --check, --status and --verify exclude each other";
    } else if (cl.json && !check && !status && !verify) {
        cl.error = "--json goes with --check, --status or --verify";
    } else if (cl.repair && !verify) {
        cl.error = "--repair goes with --verify";
    } else if (install) {
        cl.action = CommandLine::Action::Install;
    } else if (uninstall) {
        cl.action = CommandLine::Action::Uninstall;
    } else if (once) {
        cl.action = CommandLine::Action::Once;
    } else if (check) {
        cl.action = CommandLine::Action::Check;
    } else if (status) {
        cl.action = CommandLine::Action::Status;
    } else if (verify) {
        cl.action = CommandLine::Action::Verify;
    }
    return cl;
}

std::string usageText() {
    const PlatformUsage platform = platformUsage();
    return std::string(
               "Usage: synchub [--config FILE] [--once | --check [--json] | --status [--json] | --verify "
               "[--json] "
               "[--repair]]\n") +
           platform.installSynopsis +
           "\n"
           "Keeps the ERP database and the field-sales app database in step.\n"
           "\n"
           "  --once           start up, run the receivables export and one cycle, then exit\n"
           "                   (0 = done, 1 = start-up failed, 2 = a failure escaped)\n"
           "  --check          check the settings, both connections, the company, both schemas\n"
           "                   and the pending rows; one line each (OK, WARN, FAIL); writes nothing;\n"
           "                   exit 0 when nothing failed, 1 otherwise\n"
           "  --status         what the running service last did, from the state it keeps beside\n"
           "                   its settings (no database is asked): its last cycles, the pending and\n"
           "                   the refused rows; exit 0 when the last cycle wrote no failure line and\n"
           "                   is recent, 1 otherwise\n"
           "  --verify         compare the app's copy with the ERP rows carried over, table by\n"
           "                   table; writes nothing; exit 0 when it matches, 1 when it differs,\n"
           "                   2 when it cannot be compared\n"
           "  --repair         with --verify: set the ERP rows that differ back to pending, so\n"
           "                   that the next cycle sends them again\n"
           "  --json           the same report as JSON (with --check, --status or --verify)\n"
           "  --config FILE    settings file (default: MONITOR.INI beside the executable)\n" +
           platform.serviceLines +
           "  --help, --version\n"
           "Switches may start with - or / and are read in any letter case.\n";
}

int runProgram(const std::vector<std::string>& args) {
    const CommandLine cl = parseCommandLine(args);
    if (!cl.error.empty()) {
        // The error line comes before the full usage text, both on standard error; 64 is the
        // conventional exit code for a misused command line.
        std::fprintf(stderr, "synchub: %s\n%s", cl.error.c_str(), usageText().c_str());
        return 64;
    }
    // Needed for INSTALL and for the default settings path below.
    const std::filesystem::path exe = executablePath();
    switch (cl.action) {
        case CommandLine::Action::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("synchub %s\n", SYNCHUB_VERSION);
            return 0;
        case CommandLine::Action::Install:
            return installService(exe, cl);
        case CommandLine::Action::Uninstall:
            return uninstallService(cl);
        case CommandLine::Action::Once:
        case CommandLine::Action::Check:
        case CommandLine::Action::Status:
        case CommandLine::Action::Verify:
        case CommandLine::Action::Run: {
            // Without --config the settings are MONITOR.INI in the executable's own directory, not
            // the working directory.
            const std::filesystem::path ini =
                cl.config ? std::filesystem::path(*cl.config) : exe.parent_path() / "MONITOR.INI";
            if (cl.action == CommandLine::Action::Check)
                return check::runCheck(ini, cl.json);
            if (cl.action == CommandLine::Action::Status)
                return status::runStatus(ini, cl.json);
            if (cl.action == CommandLine::Action::Verify)
                return verify::runVerify(ini, cl.json, cl.repair);
            // Only Once and Run remain here: one cycle and then exit, or the long-running service.
            return cl.action == CommandLine::Action::Once ? runOnce(ini) : runService(ini);
        }
    }
    return 0;
}

}  // namespace synchub::service
