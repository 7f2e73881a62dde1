#include <cstdio>
#include <string>
#include <vector>

#include "service/Platform.h"
#include "service/windows/EventSource.h"
#include "service/windows/Handles.h"
#include "service/windows/WinText.h"

namespace synchub::service {
namespace {

constexpr const wchar_t* kLoadOrderGroup = L"NORTAVEL";

int fail(const std::string& what, DWORD code) {
    std::fprintf(stderr, "synchub: %s: %s\n", what.c_str(), systemErrorText(code).c_str());
    return 1;
}

// The event sources: the service's name for its own entries, the executable's file name for the
// dispatcher's refusal when the program is not started as a service.
std::vector<std::wstring> eventSources(const std::filesystem::path& exe) {
    return {toWide(kServiceName), exe.stem().wstring()};
}

}  // namespace

int installService(const std::filesystem::path& exe, const CommandLine& cl) {
    const ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!scm)
        return fail("cannot open the service control manager", GetLastError());
    std::wstring command = exe.wstring();
    if (command.find(L' ') != std::wstring::npos)
        command = L"\"" + command + L"\"";
    // Own process, started at boot, normal error control, the local system account (no account
    // name, no password), no dependencies, not interactive.
    const ScHandle service(CreateServiceW(
        scm.get(), toWide(kServiceName).c_str(), toWide(kDisplayName).c_str(), SERVICE_QUERY_STATUS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), kLoadOrderGroup,
        nullptr, nullptr, nullptr, nullptr));
    if (!service)
        return fail(std::string("cannot install the service ") + kServiceName, GetLastError());
    for (const std::wstring& source : eventSources(exe)) {
        if (const DWORD rc = registerEventSource(source, exe.wstring())) {
            std::fprintf(stderr, "synchub: warning: event source %s not registered: %s\n",
                         toUtf8(source).c_str(), systemErrorText(rc).c_str());
        }
    }
    if (!cl.silent)
        std::printf("Service installed successfully\n");
    return 0;
}

int uninstallService(const CommandLine& cl) {
    const ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        return fail("cannot open the service control manager", GetLastError());
    const ScHandle service(OpenServiceW(scm.get(), toWide(kServiceName).c_str(), DELETE));
    if (!service)
        return fail(std::string("cannot open the service ") + kServiceName, GetLastError());
    // A running service is removed once it has stopped.
    if (!DeleteService(service.get()))
        return fail(std::string("cannot uninstall the service ") + kServiceName, GetLastError());
    for (const std::wstring& source : eventSources(executablePath())) {
        if (const DWORD rc = unregisterEventSource(source)) {
            std::fprintf(stderr, "synchub: warning: event source %s not removed: %s\n",
                         toUtf8(source).c_str(), systemErrorText(rc).c_str());
        }
    }
    if (!cl.silent)
        std::printf("Service uninstalled successfully\n");
    return 0;
}

}  // namespace synchub::service
