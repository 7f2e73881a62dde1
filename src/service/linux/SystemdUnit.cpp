/*
 * Builds the text of the service's systemd unit and installs or removes it. unitText quotes the
 * executable (and an optional settings path) into ExecStart, adds an optional account, and emits a
 * fixed set of sandboxing options. installUnit writes that text, and uninstallUnit deletes it;
 * only when the default folder is used and systemctl is found does either one reload systemd and
 * enable or disable the unit. With a custom folder, just the file is written or removed.
 */
#include "service/linux/SystemdUnit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace synchub::service {
namespace {

// The path as one double-quoted word of an ExecStart line.
std::string quotedForExec(const std::string& path) {
    // Example: /opt/a%b"c becomes "/opt/a%%b\"c" with the quotes; a backslash or quote gets a
    // leading backslash, and % and $ are doubled so systemd does not expand them as specifiers or
    // variables.
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out + "\"";
}

// Only these two fixed paths are checked, not the PATH search that the later std::system call
// uses.
bool haveSystemctl() {
    for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (std::filesystem::exists(p))
            return true;
    }
    return false;
}

void systemctl(const std::string& args) {
    // The command's output is thrown away, so its only sign of failure is the exit status.
    const std::string cmd = "systemctl " + args + " >/dev/null 2>&1";
    // A non-zero status, including a shell that cannot run, only prints a warning; the caller goes
    // on and still reports success.
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "synchub: warning: 'systemctl %s' failed (is systemd running?)\n", args.c_str());
    }
}

// With no folder given, this is kDefaultUnitDir/<kServiceName>.service, e.g.
// /etc/systemd/system/<name>.service.
std::filesystem::path unitPath(const std::optional<std::string>& unitDir) {
    return std::filesystem::path(unitDir ? *unitDir : kDefaultUnitDir) /
           (std::string(kServiceName) + ".service");
}

}  // namespace

std::string unitText(const std::filesystem::path& exe, const UnitAccount& account) {
    // --config is added only when a settings path is set, so with the default account the program
    // finds its settings beside itself.
    std::string exec = quotedForExec(exe.string());
    if (!account.config.empty())
        exec += " --config " + quotedForExec(account.config.string());
    std::string runAs;
    // The group takes the same name as the user; with no user, no User= or Group= line is written
    // and the unit runs as root.
    if (!account.user.empty())
        runAs = "User=" + account.user + "\nGroup=" + account.user + "\n";
    // A program installed by hand may live (or find its certificates) in a home folder.
    const char* homes = account.user.empty() ? "read-only" : "yes";
    return std::string("[Unit]\n") + "Description=" + kDisplayName +
           "\n"
           "Wants=network-online.target\n"
           "After=network-online.target mariadb.service mysql.service\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           exec + "\n" + runAs +
           "Restart=no\n"
           "# A running cycle finishes before the service stops.\n"
           "TimeoutStopSec=15min\n"
           "\n"
           "# It reads its settings and talks to two database servers over the network or a local\n"
           "# socket; it needs no privilege. It writes one file, its state for synchub --status: beside\n"
           "# its settings, which it may not write here, so in its own state folder /var/lib/synchub.\n"
           "StateDirectory=synchub\n"
           "NoNewPrivileges=yes\n"
           "CapabilityBoundingSet=\n"
           "ProtectSystem=strict\n"
           "ProtectHome=" +
           homes +
           "\n"
           "PrivateTmp=yes\n"
           "PrivateDevices=yes\n"
           "PrivateMounts=yes\n"
           "ProtectProc=invisible\n"
           "ProcSubset=pid\n"
           "ProtectKernelTunables=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectKernelLogs=yes\n"
           "ProtectControlGroups=yes\n"
           "ProtectClock=yes\n"
           "ProtectHostname=yes\n"
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
           "RestrictNamespaces=yes\n"
           "RestrictRealtime=yes\n"
           "RestrictSUIDSGID=yes\n"
           "LockPersonality=yes\n"
           "MemoryDenyWriteExecute=yes\n"
           "RemoveIPC=yes\n"
           "SystemCallArchitectures=native\n"
           "SystemCallFilter=@system-service\n"
           "SystemCallFilter=~@privileged @resources\n"
           "# A refused system call fails with an error instead of killing the service.\n"
           "SystemCallErrorNumber=EPERM\n"
           "UMask=0077\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

int installUnit(const std::filesystem::path& exe, const std::optional<std::string>& unitDir, bool silent) {
    const auto path = unitPath(unitDir);
    {
        // trunc replaces any unit already there rather than appending to it.
        std::ofstream out(path, std::ios::trunc);
        // The default account is used: root, with no --config.
        out << unitText(exe);
        // A stream that failed to open is already bad, so this one check reports both an open
        // failure and a write failure.
        if (!out.flush()) {
            std::fprintf(stderr, "synchub: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // A unit in a custom folder is only written, because systemd is not reloaded or told to enable
    // it.
    if (!unitDir && haveSystemctl()) {
        systemctl("daemon-reload");
        systemctl(std::string("enable ") + kServiceName + ".service");
    }
    if (!silent)
        std::printf("Service installed successfully (%s)\n", path.c_str());
    return 0;
}

int uninstallUnit(const std::optional<std::string>& unitDir, bool silent) {
    const auto path = unitPath(unitDir);
    // Disabling happens while the file still exists, so systemctl can still find the unit it
    // removes links for.
    if (!unitDir && haveSystemctl())
        systemctl(std::string("disable ") + kServiceName + ".service");
    std::error_code ec;
    // remove returns false with no error code when the file is missing, which gives the "(not
    // installed)" message; a set error code adds its message instead.
    if (!std::filesystem::remove(path, ec) || ec) {
        std::fprintf(stderr, "synchub: cannot remove %s%s%s\n", path.c_str(), ec ? ": " : " (not installed)",
                     ec ? ec.message().c_str() : "");
        return 1;
    }
    // The reload comes after the removal, so systemd no longer knows the unit.
    if (!unitDir && haveSystemctl())
        systemctl("daemon-reload");
    if (!silent)
        std::printf("Service uninstalled successfully\n");
    return 0;
}

}  // namespace synchub::service
