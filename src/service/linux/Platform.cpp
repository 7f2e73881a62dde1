#include "service/Platform.h"

#include <cstdio>
#include <string>

#include "service/linux/SystemdUnit.h"

namespace synchub::service {

std::filesystem::path executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("synchub") : p;
}

EventLog::Sink systemEventSink() {
    return [](EventLog::Type, std::string_view line) {
        // One entry per line, written whole, so the journal keeps entries apart.
        std::string out(line);
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    };
}

int installService(const std::filesystem::path& exe, const CommandLine& cl) {
    return installUnit(exe, cl.unitDir, cl.silent);
}

int uninstallService(const CommandLine& cl) {
    return uninstallUnit(cl.unitDir, cl.silent);
}

}  // namespace synchub::service
