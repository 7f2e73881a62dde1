/*
 * Windows versions of the platform hooks. They find the executable's own path, and give a log sink
 * that writes each line to the event log and to standard error. They also place the state folder
 * under ProgramData, make a listening socket exclusive, check whether a settings file is readable
 * by all users, and supply the switches shown in usage.
 */
#include "service/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <winsock2.h>

#include <aclapi.h>

#include "service/windows/EventSource.h"
#include "service/windows/Handles.h"
#include "service/windows/WinText.h"

namespace synchub::service {

std::filesystem::path executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // GetModuleFileNameW returns the buffer size when the path was cut short, so only n < size
        // proves the path is whole. Otherwise the buffer doubles, for example from 260 to 520, and
        // the call is tried again.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        // If the call fails, a bare file name is used so callers still get a path.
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
    // A shared_ptr lets every copy of the sink share one registered source, which is deregistered
    // when the last copy goes.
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

std::optional<std::filesystem::path> stateDirectory() {
    // The service runs as LocalSystem and writes beside its settings; this serves an install whose
    // folder it may not write.
    const wchar_t* data = _wgetenv(L"ProgramData");
    // If the variable is unset or empty, there is no state folder.
    if (!data || !*data)
        return std::nullopt;
    return std::filesystem::path(data) / L"synchub";
}

void exclusiveListenOptions(std::uintptr_t socket) {
    // SO_EXCLUSIVEADDRUSE stops another socket from binding the same address and port; its result
    // is not checked.
    const BOOL yes = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&yes), sizeof yes);
}

// Read access for Everyone, Authenticated Users or Users (or no access list at all) lets every user
// of the machine read the file.
std::optional<std::string> settingsFileExposure(const std::filesystem::path& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // If the access list cannot be read, the file is not reported as exposed.
    if (GetNamedSecurityInfoW(file.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    // dacl points into the descriptor, so the descriptor is freed with LocalFree only after the
    // loop has used it.
    const LocalMemory owned(descriptor);
    // A null DACL grants everyone every access.
    bool exposed = dacl == nullptr;
    for (DWORD i = 0; dacl && !exposed && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        // Only access-allowed entries can expose the file; deny entries and other kinds are
        // skipped.
        if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Any of these bits grants read access; for example, GENERIC_ALL alone counts.
        if (!(allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)))
            continue;
        for (const WELL_KNOWN_SID_TYPE everybody :
             {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            DWORD size = sizeof(sid);
            // The entry's SID starts at SidStart. Each well-known SID is built locally for
            // comparison, and one that cannot be built is skipped.
            if (CreateWellKnownSid(everybody, nullptr, sid, &size) &&
                EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid))
                exposed = true;
        }
    }
    if (!exposed)
        return std::nullopt;
    // The returned text is advice on how to fix the file, and it contains the icacls command that
    // removes inheritance and grants only SYSTEM and Administrators.
    return "make it readable by SYSTEM and Administrators only (icacls \"" + file.string() +
           "\" /inheritance:r /grant:r SYSTEM:F Administrators:F)";
}

PlatformUsage platformUsage() {
    return {"       synchub -INSTALL|-UNINSTALL [-SILENT]\n",
            "  (no switch)      run as the service (started by the service control manager)\n"
            "  -INSTALL         register the service cadQuarvex (automatic start, LocalSystem)\n"
            "  -UNINSTALL       remove it\n"
            "  -SILENT          no confirmation message (with -INSTALL or -UNINSTALL)\n"};
}

}  // namespace synchub::service
