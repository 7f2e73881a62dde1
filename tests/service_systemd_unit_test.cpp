/*
 * Checks the systemd unit text that service::unitText builds from a program path and, optionally,
 * a user and a settings path. Directives are matched as whole lines, so a directive only counts
 * when it stands alone on its line. A hand install must run as root with ProtectHome=read-only. A
 * packaged install must set User= and Group=, pass --config and use ProtectHome=yes. Both must
 * carry every kHardening line and the same start, stop and install lines.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "service/linux/SystemdUnit.h"

namespace synchub::test {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n', and a trailing newline yields no empty last line, so "a\nb\n" gives
    // exactly "a" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
    for (const auto& l : linesOf(text)) {
        // The comparison is exact, so "ProtectHome=yes" never matches "ProtectHome=read-only", and
        // a line with trailing spaces would not match either.
        if (l == line)
            return true;
    }
    return false;
}

// The lines of the [Service] section that limit what the program may do.
const std::vector<std::string> kHardening = {
    "NoNewPrivileges=yes",
    "CapabilityBoundingSet=",
    "ProtectSystem=strict",
    "PrivateTmp=yes",
    "PrivateDevices=yes",
    "PrivateMounts=yes",
    "ProtectProc=invisible",
    "ProcSubset=pid",
    "ProtectKernelTunables=yes",
    "ProtectKernelModules=yes",
    "ProtectKernelLogs=yes",
    "ProtectControlGroups=yes",
    "ProtectClock=yes",
    "ProtectHostname=yes",
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6",
    "RestrictNamespaces=yes",
    "RestrictRealtime=yes",
    "RestrictSUIDSGID=yes",
    "LockPersonality=yes",
    "MemoryDenyWriteExecute=yes",
    "RemoveIPC=yes",
    "SystemCallArchitectures=native",
    "SystemCallFilter=@system-service",
    "SystemCallFilter=~@privileged @resources",
    "SystemCallErrorNumber=EPERM",
    "UMask=0077",
};

TEST(SystemdUnit, InstalledByHandRunsAsRootWithTheSettingsBesideTheProgram) {
    const auto text = service::unitText("/opt/synchub/synchub");
    EXPECT_TRUE(hasLine(text, "ExecStart=\"/opt/synchub/synchub\"")) << text;
    // This searches the whole text, not single lines, so "User=" may appear nowhere in the unit,
    // even inside another directive.
    EXPECT_EQ(text.find("User="), std::string::npos) << text;
    EXPECT_EQ(text.find("Group="), std::string::npos) << text;
    // The program, its settings or its certificates may lie in a home folder.
    EXPECT_TRUE(hasLine(text, "ProtectHome=read-only")) << text;
    for (const auto& line : kHardening)
        EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
}

TEST(SystemdUnit, PackagedRunsAsItsUserWithTheSettingsInEtc) {
    const auto text =
        service::unitText("/usr/bin/synchub", {.user = "synchub", .config = "/etc/synchub/MONITOR.INI"});
    EXPECT_TRUE(hasLine(text, "ExecStart=\"/usr/bin/synchub\" --config \"/etc/synchub/MONITOR.INI\""))
        << text;
    EXPECT_TRUE(hasLine(text, "User=synchub")) << text;
    EXPECT_TRUE(hasLine(text, "Group=synchub")) << text;
    EXPECT_TRUE(hasLine(text, "ProtectHome=yes")) << text;
    // Both ProtectHome values present at once would contradict each other, so the read-only form
    // must be absent, not merely outvoted.
    EXPECT_FALSE(hasLine(text, "ProtectHome=read-only")) << text;
    for (const auto& line : kHardening)
        EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
}

TEST(SystemdUnit, BothUnitsStartAndStopAlike) {
    for (const auto& text :
         {service::unitText("/opt/synchub/synchub"),
          service::unitText("/usr/bin/synchub", {.user = "synchub", .config = "/etc/x.ini"})}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(hasLine(text, "Type=notify"));
        EXPECT_TRUE(hasLine(text, "Restart=no"));
        EXPECT_TRUE(hasLine(text, "TimeoutStopSec=15min"));
        EXPECT_TRUE(hasLine(text, "WantedBy=multi-user.target"));
        EXPECT_TRUE(hasLine(text, "Description=NORTAVEL - Quarvex"));
    }
}

TEST(SystemdUnit, SettingsPathIsQuoted) {
    const auto text =
        service::unitText("/usr/bin/synchub", {.user = "synchub", .config = "/etc/my sync/50%.ini"});
    // systemd expands % specifiers in ExecStart, so the literal % in "50%" must be written as %%;
    // the space survives because the path stays inside double quotes.
    EXPECT_TRUE(hasLine(text, "ExecStart=\"/usr/bin/synchub\" --config \"/etc/my sync/50%%.ini\"")) << text;
}

}  // namespace
}  // namespace synchub::test
