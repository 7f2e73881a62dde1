/*
 * Tests the service's command line in three ways: it parses argument lists directly with
 * parseCommandLine, renders the systemd unit text with unitText, and runs the built binary at
 * SYNCHUB_BINARY as a child process, checking its exit code and printed text. runBinary and
 * readFile are the shared helpers for the process-based cases. The SyncFixture subclasses supply
 * the ERP database, whose log_monitor table records what each run did. The foreground run is
 * started with posix_spawn instead of runBinary so the test can signal it and wait on its pid
 * while it keeps running.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "service/CommandLine.h"
#include "service/linux/SystemdUnit.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

// Outcome of one run of the binary: the exit status, or -1 when the child did not exit normally,
// for instance when a signal ended it.
struct Run {
    int code;
    std::string out;  // standard output and standard error
};

// Runs the binary through the shell with args appended unquoted, so the shell splits the text on
// spaces. The trailing 2>&1 folds standard error into the pipe, so out holds both streams in the
// order they were written.
Run runBinary(const std::string& args) {
    const std::string cmd = std::string(SYNCHUB_BINARY) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    // Reads until fread returns 0; then pclose waits for the child and gives back its wait status.
    while (const auto n = std::fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    const int status = ::pclose(p);
    // WEXITSTATUS is only meaningful after WIFEXITED confirms a normal exit.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Switches match in any letter case, with a leading -, -- or /. Two actions together, --config
// without a value, and --json or --repair without an action that takes them are all errors. --json
// goes with --status, --check or --verify; --repair goes only with --verify.
TEST(ServiceCommandLine, SwitchesInAnyCaseWithDashOrSlash) {
    using A = service::CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        bool silent;
        bool error;
    };
    const Case cases[] = {
        {{}, A::Run, false, false},
        {{"-INSTALL"}, A::Install, false, false},
        {{"/install", "/Silent"}, A::Install, true, false},
        {{"-UnInstall", "-SILENT"}, A::Uninstall, true, false},
        {{"--once", "--config", "x.ini"}, A::Once, false, false},
        {{"--help"}, A::Help, false, false},
        {{"--version"}, A::Version, false, false},
        {{"-bogus"}, A::Run, false, true},
        {{"--config"}, A::Run, false, true},
        {{"-install", "-uninstall"}, A::Run, false, true},
        {{"--status"}, A::Status, false, false},
        {{"--status", "--json", "--config", "x.ini"}, A::Status, false, false},
        {{"--check", "--json"}, A::Check, false, false},
        {{"--json"}, A::Run, false, true},
        {{"--status", "--check"}, A::Run, false, true},
        {{"--status", "--once"}, A::Run, false, true},
        {{"--verify", "--json", "--repair"}, A::Verify, false, false},
        {{"--verify", "--check"}, A::Run, false, true},
        {{"--check", "--repair"}, A::Run, false, true},
        {{"--repair"}, A::Run, false, true},
        {{"--status", "--verify"}, A::Run, false, true},
        {{"--status", "--repair"}, A::Run, false, true},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const auto cl = service::parseCommandLine(c.args);
        // A non-empty error text is what marks a refused line. Action and silent are checked only
        // for accepted lines, so the A::Run in the error cases is never compared.
        EXPECT_EQ(cl.error.empty(), !c.error) << cl.error;
        if (!c.error) {
            EXPECT_EQ(cl.action, c.action);
            EXPECT_EQ(cl.silent, c.silent);
        }
    }
}

// --unit-dir points install and uninstall at a temporary directory named after the test's pid, so
// the test only writes inside that directory. ExecStart must carry the canonical path of the
// binary in double quotes.
TEST(ServiceCommandLine, InstallWritesTheUnitAndUninstallRemovesIt) {
    const auto dir = std::filesystem::temp_directory_path() / ("synchub-unit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto unit = dir / "cadQuarvex.service";

    auto r = runBinary("-INSTALL --unit-dir " + dir.string());
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Service installed successfully"), std::string::npos) << r.out;
    const std::string text = readFile(unit);
    EXPECT_NE(text.find("Description=NORTAVEL - Quarvex\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExecStart=\"" + std::filesystem::canonical(SYNCHUB_BINARY).string() + "\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(text.find("Restart=no\n"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);

    // With /silent, a successful uninstall prints nothing at all. The run after it finds no unit
    // to remove.
    r = runBinary("/uninstall /silent --unit-dir " + dir.string());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(unit));
    r = runBinary("-uninstall --unit-dir " + dir.string());
    EXPECT_EQ(r.code, 1);  // nothing to remove
    std::filesystem::remove_all(dir);
}

// The path is quoted for the unit file's syntax: % is doubled, an embedded double quote gets a
// backslash, and spaces stay as they are inside the surrounding quotes.
TEST(ServiceCommandLine, UnitQuotesAnUnusualPath) {
    const auto text = service::unitText("/opt/my apps/50%/sync\"hub");
    EXPECT_NE(text.find("ExecStart=\"/opt/my apps/50%%/sync\\\"hub\"\n"), std::string::npos) << text;
}

// The version output must be exactly "synchub", a space, SYNCHUB_VERSION and a newline. An unknown
// switch gives exit code 64 and is named in the message.
TEST(ServiceCommandLine, HelpVersionAndUnknownArguments) {
    auto r = runBinary("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: synchub"), std::string::npos);
    r = runBinary("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("synchub ") + SYNCHUB_VERSION + "\n");
    r = runBinary("--frobnicate");
    EXPECT_EQ(r.code, 64);
    EXPECT_NE(r.out.find("unknown argument --frobnicate"), std::string::npos);
}

class ServiceOnce : public SyncFixture {};

// Each case is one --once run, and its exit code tells how the run ended: 1 when start-up fails, 2
// when a failure escapes the one-shot export, 0 when the cycle runs.
TEST_F(ServiceOnce, ExitCodesTellHowTheRunEnded) {
    struct Case {
        const char* name;
        std::string extra;
        std::string trigger;  // makes one monitor log line fail, so a failure escapes
        int code;
        std::string stderrText;  // expected in what the run printed
    };
    const Case cases[] = {
        {"start-up fails", "SETOR=x\n", "", 1, "Service failed on start: 'x' is not a valid integer value"},
        {"failure escapes the export", "EMPRESA=abc\n",
         "create trigger no_export before insert on log_monitor for each row "
         "if new.descricao = 'ENVIANDO TABELA ct_receber' then signal sqlstate '45000' set message_text = "
         "'log refused'; end if",
         2, "log refused"},
        {"cycle runs", "EMPRESA=abc\n", "", 0, "Cycle ended after "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no trigger and an empty monitor log, so an earlier case's trigger
        // cannot refuse a later case's lines.
        erp.exec("drop trigger if exists no_export");
        erp.exec("delete from log_monitor");
        if (!c.trigger.empty())
            erp.exec(c.trigger);
        // The extra setting is placed right under the section header: the first ten characters of
        // iniFor() are dropped, the length of "[SYNCHUB]\n", and the header is written again in
        // front of the extra line.
        const auto ini = writeIni("[SYNCHUB]\n" + c.extra + iniFor().substr(10));
        const auto r = runBinary("--once --config " + ini.string());
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.stderrText), std::string::npos) << r.out;
    }
    // The last run: start-up, the one-shot export, and one cycle stopped by the company check.
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Conectado interno");
    EXPECT_EQ(lines[1], "Conectado externo");
    EXPECT_EQ(lines[2], "ENVIANDO TABELA ct_receber");
    // In the last case the cycle's only line is the parameters check refusing EMPRESA=abc, and
    // that run still exits 0.
    EXPECT_EQ(lines.back(), "CONECTANDO TABELA PARAMETROS erro: 'abc' is not a valid integer value");
}

class ServiceRun : public SyncFixture {};

// The service in the foreground: start-up, cycles on the timer, pause and continue that only change
// the reported state, and a stop on SIGTERM.
TEST_F(ServiceRun, RunsCyclesUntilSigterm) {
    // A small TEMPOQUARVEX keeps the cycles close together, so several can be counted well within
    // the deadline.
    const auto ini = writeIni(iniFor("EMPRESA=abc\nTEMPOQUARVEX=50\n"));
    const auto errFile = ini.parent_path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file so the state messages can be read after the child exits;
    // standard output stays inherited.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string configPath = ini.string();
    // posix_spawn takes mutable char* arguments ending in a null pointer. The strings live in args
    // while argv points into them.
    std::vector<std::string> args = {SYNCHUB_BINARY, "--config", configPath};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SYNCHUB_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait for a few cycles (each writes one line: the company is not an integer).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto cycles = [&] {
        return erp.scalar("select count(*) from log_monitor where descricao like 'CONECTANDO%'");
    };
    // Polls every 20 ms until two cycles have logged. Both waits share one deadline, so a service
    // that stops cycling makes the EXPECT_GE fail instead of hanging the test.
    while (std::stoi(cycles()) < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGUSR1);  // paused: the cycles go on
    const int before = std::stoi(cycles());
    while (std::stoi(cycles()) < before + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(std::stoi(cycles()), before + 2);
    ::kill(pid, SIGUSR2);
    ::kill(pid, SIGTERM);
    // SIGUSR2 continues the service and SIGTERM then stops it. waitpid reaps the child, which must
    // have exited normally with status 0.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string err = readFile(errFile);
    EXPECT_NE(err.find("Service started\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Service paused; the cycles go on\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Service stopped\n"), std::string::npos) << err;
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Conectado interno");
    EXPECT_EQ(lines[1], "Conectado externo");
}

}  // namespace
}  // namespace synchub::test
