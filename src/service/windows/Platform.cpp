#include "service/Platform.h"

#include <cstdio>
#include <memory>
#include <string>

#include "service/windows/EventSource.h"
#include "service/windows/WinText.h"

namespace synchub::service {

std::filesystem::path executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return std::filesystem::path(L"synchub.exe");
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

EventLog::Sink systemEventSink() {
    auto source = std::make_shared<const EventSource>(toWide(kServiceName));
    return [source](EventLog::Type type, std::string_view line) {
        source->report(type, line);
        // The console shows the entries too (--once); a service has no standard error, so this
        // write goes nowhere there.
        std::string out(line);
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    };
}

PlatformUsage platformUsage() {
    return {"       synchub -INSTALL|-UNINSTALL [-SILENT]\n",
            "  (no switch)      run as the service (started by the service control manager)\n"
            "  -INSTALL         register the service cadQuarvex (automatic start, LocalSystem)\n"
            "  -UNINSTALL       remove it\n"
            "  -SILENT          no confirmation message (with -INSTALL or -UNINSTALL)\n"};
}

}  // namespace synchub::service
