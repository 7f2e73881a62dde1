// Checks of the Windows build that need the system itself (run under Wine by scripts/windows.sh):
//   synchub-wine-check ini                  the profile functions and IniFile::parse read alike
//   synchub-wine-check config               the service's registration, one "name=value" a line
//   synchub-wine-check status               the service's state, one line
//   synchub-wine-check pause|continue       sends the control, waits for the state, prints it
//   synchub-wine-check messages             renders both event messages as Event Viewer would
// Exit code 0 when done (and, for ini, the readers agreed), 1 otherwise.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "service/IniFile.h"
#include "service/Platform.h"
#include "service/windows/Handles.h"
#include "service/windows/WinText.h"

using namespace synchub::service;

namespace {

// One section and key asked of both readers. Several pairs differ only in letter case from the
// text, so the comparison also covers how each reader matches names.
struct Lookup {
    const char* section;
    const char* key;
};

// Every rule the Linux reader imitates, and the corners around them.
const char* const kIniText =
    "; comment\n"
    "[other]\nHOST=wrong\n"
    "  [ SyncHub ]  \n"
    "  host =  erp.local  \n"
    "Host=second occurrence is ignored\n"
    "EMPTY=\n"
    "quoted=\"  spaced  \"\n"
    "single='x y'\n"
    "half=\"open\n"
    "mixed=\"a'\n"
    "semi=abc ;def\n"
    "eq=a=b\n"
    "tab\t=\ttabbed\t\n"
    "no equals sign\n"
    ";commented=yes\n"
    "SENHA=p;w\"d'\n"
    "[SYNCHUB]\n"
    "LATE=in a second section of the same name\n";

// Besides plain keys, these ask for an absent key, an absent section, a line with no '=' and a
// commented-out key. Each read passes "<default>", so a key that both readers lack prints that
// word in both columns and still counts as agreement.
const Lookup kLookups[] = {
    {"SYNCHUB", "HOST"},       {"synchub", "Host"},   {"SYNCHUB", "EMPTY"},
    {"SYNCHUB", "MISSING"},    {"NOSECTION", "HOST"}, {"SYNCHUB", "QUOTED"},
    {"SYNCHUB", "SINGLE"},     {"SYNCHUB", "HALF"},   {"SYNCHUB", "MIXED"},
    {"SYNCHUB", "SEMI"},       {"SYNCHUB", "EQ"},     {"SYNCHUB", "TAB"},
    {"SYNCHUB", "SENHA"},      {"SYNCHUB", "LATE"},   {"SYNCHUB", "no equals sign"},
    {"SYNCHUB", ";commented"}, {"OTHER", "host"},
};

// Returns the number of lookups whose two answers differ, summed over both line-end variants: 17
// lookups twice, so between 0 and 34.
int checkIni() {
    const auto dir = std::filesystem::temp_directory_path();
    int mismatches = 0;
    // The same text with Windows and Unix line ends.
    for (const bool crlf : {true, false}) {
        std::string text;
        // Puts '\r' before each '\n' when crlf is set, so "EMPTY=\n" becomes "EMPTY=\r\n". The
        // text ends with '\n', so its last line gets the same ending.
        for (const char* p = kIniText; *p; ++p) {
            if (*p == '\n' && crlf)
                text += '\r';
            text += *p;
        }
        const auto file = dir / (crlf ? "synchub-check-crlf.ini" : "synchub-check-lf.ini");
        // Binary mode writes the bytes unchanged. In text mode on Windows, '\n' would become
        // "\r\n", so the LF file would come out CRLF and the CRLF file would get "\r\r\n". The
        // temporary stream is destroyed at the end of this statement, which flushes and closes the
        // file before load opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // One reader goes through the file on disk and the other through the same bytes held in
        // memory, so any difference comes from the readers and not from the input.
        const IniFile api = IniFile::load(file.string());
        const IniFile imitation = IniFile::parse(text);
        for (const Lookup& l : kLookups) {
            const std::string a = api.readString(l.section, l.key, "<default>");
            const std::string b = imitation.readString(l.section, l.key, "<default>");
            std::printf("%s %s/%s: profile [%s] imitation [%s]\n", a == b ? "ok      " : "MISMATCH",
                        l.section, l.key, a.c_str(), b.c_str());
            // The bool adds 1 for a mismatch and 0 for agreement.
            mismatches += a != b;
        }
        std::filesystem::remove(file);
    }
    return mismatches;
}

// Non-ASCII values: a UTF-8 file, with or without a byte order mark, reads as on Linux; an ANSI
// file is read in the ANSI code page and handed on as UTF-8.
int checkEncodings() {
    const std::string word =
        "a\xC3\xA7\xC3\xBA"
        "car";  // "açúcar" in UTF-8
    const std::string ansi =
        "a\xE7\xFA"
        "car";  // the same in Windows-1252
    // The expected ANSI value comes from converting the same bytes in the current ANSI code page
    // rather than from assuming Windows-1252. The buffer holds 16 characters, more than the 6
    // bytes need. The resize trims to the count the call returns, and that count is 0 if the
    // conversion fails.
    std::wstring wide(16, L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), static_cast<int>(wide.size()))));
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8", "[SYNCHUB]\r\nSENHA=" + word + "\r\n", word},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF[SYNCHUB]\r\nSENHA=" + word + "\r\n", word},
        {"ANSI", "[SYNCHUB]\r\nSENHA=" + ansi + "\r\n", toUtf8(wide)},
    };
    const auto file = std::filesystem::temp_directory_path() / "synchub-check-encoding.ini";
    int mismatches = 0;
    for (const Case& c : cases) {
        // Each case truncates and overwrites the one temporary file, so no case sees the bytes of
        // an earlier one.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const std::string got = IniFile::load(file.string()).readString("SYNCHUB", "SENHA", "<default>");
        const bool ok = got == c.expected;
        // The code page goes into the line so that an ANSI mismatch can be read against the code
        // page the system used.
        std::printf("%s %s file (ANSI code page %u): SENHA [%s], expected [%s]\n",
                    ok ? "ok      " : "MISMATCH", c.name, GetACP(), got.c_str(), c.expected.c_str());
        mismatches += !ok;
    }
    std::filesystem::remove(file);
    return mismatches;
}

// Any value outside the seven states prints as "?".
const char* stateName(DWORD s) {
    switch (s) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        case SERVICE_CONTINUE_PENDING:
            return "CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING:
            return "PAUSE_PENDING";
        case SERVICE_PAUSED:
            return "PAUSED";
        default:
            return "?";
    }
}

// Joins the names of the set bits in the order listed, so STOP|SHUTDOWN gives "STOP,SHUTDOWN".
// Zero, or bits other than these three, give "NONE".
std::string acceptedNames(DWORD a) {
    std::string out;
    for (const auto& [bit, name] :
         {std::pair{SERVICE_ACCEPT_STOP, "STOP"}, std::pair{SERVICE_ACCEPT_PAUSE_CONTINUE, "PAUSE_CONTINUE"},
          std::pair{SERVICE_ACCEPT_SHUTDOWN, "SHUTDOWN"}}) {
        if (a & bit)
            out += (out.empty() ? "" : ",") + std::string(name);
    }
    return out.empty() ? "NONE" : out;
}

// Returns a null handle if either the manager or the service cannot be opened, and callers then
// report GetLastError.
ScHandle openService(DWORD access) {
    const ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        return nullptr;
    return ScHandle(OpenServiceW(scm.get(), toWide(kServiceName).c_str(), access));
}

// Writes *state only when the query succeeds, so callers must pre-set it to a value that means
// failure.
bool printStatus(SC_HANDLE service, DWORD* state = nullptr) {
    SERVICE_STATUS s{};
    if (!QueryServiceStatus(service, &s))
        return false;
    std::printf("state=%s accepted=%s wait_hint=%lu checkpoint=%lu exit=%lu service_exit=%lu\n",
                stateName(s.dwCurrentState), acceptedNames(s.dwControlsAccepted).c_str(), s.dwWaitHint,
                s.dwCheckPoint, s.dwWin32ExitCode, s.dwServiceSpecificExitCode);
    if (state)
        *state = s.dwCurrentState;
    return true;
}

// Uses the usual two-call sizing. The first call, with no buffer, fails and stores the needed byte
// count; the second fills buf. The string pointers in the structure point into buf, so buf must
// live until the printf is done.
int printConfig(SC_HANDLE service) {
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<unsigned char> buf(needed);
    auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (!QueryServiceConfigW(service, c, needed, &needed))
        return 1;
    auto text = [](const wchar_t* w) { return w ? toUtf8(w) : std::string(); };
    std::printf(
        "type=%lu\nstart=%lu\nerror=%lu\npath=%s\ngroup=%s\ndependencies=%s\naccount=%s\ndisplay=%s\n",
        c->dwServiceType, c->dwStartType, c->dwErrorControl, text(c->lpBinaryPathName).c_str(),
        text(c->lpLoadOrderGroup).c_str(), text(c->lpDependencies).c_str(),
        text(c->lpServiceStartName).c_str(), text(c->lpDisplayName).c_str());
    return 0;
}

// Sends the control, then polls every 100 ms, up to 100 times (about 10 seconds), until the
// service reports the wanted state. Returns 0 only if one last query, which is also printed, shows
// that state.
int control(DWORD code, DWORD wanted) {
    const ScHandle service(openService(SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS));
    SERVICE_STATUS s{};
    // If opening fails, ControlService is never called, so GetLastError still holds the error from
    // the open.
    if (!service || !ControlService(service.get(), code, &s)) {
        std::printf("control failed: %s\n", systemErrorText(GetLastError()).c_str());
        return 1;
    }
    DWORD state = 0;
    for (int i = 0; i < 100; ++i) {
        if (QueryServiceStatus(service.get(), &s) && s.dwCurrentState == wanted)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // state starts at 0, which is no service state, so a failed final query can never count as
    // reaching the wanted state.
    return printStatus(service.get(), &state) && state == wanted ? 0 : 1;
}

// Event Viewer finds the message file of a source in the registry and formats each entry's
// message from it with the entry's strings: done here for both of the service's messages.
int renderMessages() {
    const std::wstring key =
        L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + toWide(kServiceName);
    wchar_t file[MAX_PATH] = {};
    // RegGetValueW takes the size in bytes, not characters: MAX_PATH wide characters are twice
    // MAX_PATH bytes.
    DWORD size = sizeof(file);
    // With RRF_NOEXPAND the value comes back as stored, and any environment references in it are
    // not expanded.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"EventMessageFile",
                     RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, file, &size) != ERROR_SUCCESS) {
        std::printf("no message file registered\n");
        return 1;
    }
    struct FreeModule {
        void operator()(HMODULE m) const { FreeLibrary(m); }
    };
    // The deleter frees the module on every return path below. Loading it as a data file maps its
    // resources without running any of its code.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module(
        LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) {
        std::printf("cannot load %s: %s\n", toUtf8(file).c_str(), systemErrorText(GetLastError()).c_str());
        return 1;
    }
    int failures = 0;
    // The two ids are the service's message ids as its message file defines them. Each is rendered
    // on its own and counts as a failure if nothing is produced.
    for (const DWORD id : {DWORD{0x40000001}, DWORD{0xC0000002}}) {
        const wchar_t* inserts[] = {L"probe text"};
        wchar_t text[256] = {};
        // With FORMAT_MESSAGE_ARGUMENT_ARRAY the inserts are read as an array of pointer-sized
        // values, so %1 becomes "probe text". The return value is the number of characters
        // written, without the terminating null, or 0 when the id is missing or the text does not
        // fit in the 256-character buffer.
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                       module.get(), id, 0, text, static_cast<DWORD>(std::size(text)),
                                       reinterpret_cast<va_list*>(const_cast<wchar_t**>(inserts)));
        std::wstring_view rendered(text, n);
        // Trailing line breaks are stripped so that each message prints on its own single line.
        while (!rendered.empty() && (rendered.back() == L'\n' || rendered.back() == L'\r'))
            rendered.remove_suffix(1);
        std::printf("0x%08lx: %s\n", id, n ? toUtf8(rendered).c_str() : "(none)");
        failures += n == 0;
    }
    return failures ? 1 : 0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failed check, 2 for an unknown or missing command.
int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "ini")
        return checkIni() + checkEncodings() ? 1 : 0;
    if (what == "messages")
        return renderMessages();
    if (what == "pause")
        return control(SERVICE_CONTROL_PAUSE, SERVICE_PAUSED);
    if (what == "continue")
        return control(SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING);
    if (what == "config" || what == "status") {
        // Opens with both query rights, so one handle serves both "config" and "status".
        const ScHandle service(openService(SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
        if (!service) {
            std::printf("not installed: %s\n", systemErrorText(GetLastError()).c_str());
            return 1;
        }
        return what == "config" ? printConfig(service.get()) : (printStatus(service.get()) ? 0 : 1);
    }
    std::fprintf(stderr, "usage: synchub-wine-check ini|config|status|pause|continue|messages\n");
    return 2;
}
