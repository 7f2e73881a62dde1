/*
 * Implements the Linux side of the platform layer: locating the running executable, sending
 * event-log entries to standard error (with journal priorities when stderr is the journal), the
 * usage text, the state folder, listening-socket options, a check on who may read the settings
 * file, and installing or removing the service. Install and uninstall only pass the command line's
 * unit folder and silent flag on to the systemd unit code.
 */
#include "service/Platform.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/linux/JournalLine.h"
#include "service/linux/SystemdUnit.h"

namespace synchub::service {

std::filesystem::path executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the bare name "synchub" is returned instead of an error.
    return ec ? std::filesystem::path("synchub") : p;
}

EventLog::Sink systemEventSink() {
    // The journal check runs once, when the sink is made, so every later entry uses the same
    // choice of prefix.
    const bool toJournal = isJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
    return [toJournal](EventLog::Type type, std::string_view line) {
        // One entry per line, written whole, so the journal keeps entries apart.
        const std::string out = journalLine(type, line, toJournal);
        std::fwrite(out.data(), 1, out.size(), stderr);
        // Flushing after each entry sends it out at once even if stderr has been given a buffer.
        std::fflush(stderr);
    };
}

PlatformUsage platformUsage() {
    return {"       synchub -INSTALL|-UNINSTALL [-SILENT] [--unit-dir DIR]\n",
            "  (no switch)      run as the service in the foreground until SIGTERM or SIGINT\n"
            "  -INSTALL         write and enable the systemd unit cadQuarvex.service\n"
            "  -UNINSTALL       disable and remove it\n"
            "  -SILENT          no confirmation message (with -INSTALL or -UNINSTALL)\n"
            "  --unit-dir DIR   folder of the unit (default /etc/systemd/system)\n"};
}

std::optional<std::filesystem::path> stateDirectory() {
    // systemd's StateDirectory= (the unit asks for /var/lib/synchub); the first one when it names several.
    if (const char* dirs = std::getenv("STATE_DIRECTORY"); dirs && *dirs) {
        // strcspn gives the length up to the first ':' (or the whole string), so
        // "/var/lib/a:/var/lib/b" yields "/var/lib/a".
        const std::string first(dirs, std::strcspn(dirs, ":"));
        return std::filesystem::path(first);
    }
    // Reached when STATE_DIRECTORY is unset or empty, so this function always returns a path here.
    return std::filesystem::path("/var/lib/synchub");
}

void exclusiveListenOptions(std::uintptr_t socket) {
    // SO_REUSEADDR lets a port still in TIME_WAIT be bound again; on Linux it does not let a
    // second live listener bind the same port.
    const int yes = 1;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::optional<std::string> settingsFileExposure(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    using std::filesystem::perms;
    // Only the others-read bit counts, so a group-readable file (640) passes; a file whose status
    // cannot be read is not reported either.
    if (ec || (status.permissions() & perms::others_read) == perms::none)
        return std::nullopt;
    return "make it readable by the service only (chmod 640 or 600)";
}

int installService(const std::filesystem::path& exe, const CommandLine& cl) {
    return installUnit(exe, cl.unitDir, cl.silent);
}

int uninstallService(const CommandLine& cl) {
    return uninstallUnit(cl.unitDir, cl.silent);
}

}  // namespace synchub::service
