#include <filesystem>
#include <string>
#include <vector>

#include "service/IniFile.h"
#include "service/windows/WinText.h"

namespace synchub::service {
namespace {

// GetPrivateProfileStringW into a buffer that grows until the answer fits. With a null section or
// key the answer is a list of names, each ended by a null.
std::wstring profileString(const wchar_t* section, const wchar_t* key, const std::wstring& file) {
    std::wstring buf(256, L'\0');
    for (;;) {
        const auto size = static_cast<DWORD>(buf.size());
        const DWORD n = GetPrivateProfileStringW(section, key, L"", buf.data(), size, file.c_str());
        // A full buffer is reported as size - 1 for a value, size - 2 for a list.
        if (n + ((section && key) ? 1 : 2) < size) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::wstring> names(const std::wstring& list) {
    std::vector<std::wstring> out;
    for (std::size_t at = 0; at < list.size();) {
        const auto end = list.find(L'\0', at);
        const auto stop = end == std::wstring::npos ? list.size() : end;
        if (stop > at)
            out.emplace_back(list, at, stop - at);
        at = stop + 1;
    }
    return out;
}

}  // namespace

// Read with the profile functions themselves: every value the system reads from the file, under
// every section and key it lists. The file is read as the system reads it (ANSI code page, or
// UTF-16 with a byte order mark); the values reach the program as UTF-8, as on Linux.
IniFile IniFile::load(const std::string& path) {
    // A bare file name would be looked for in the Windows folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    const std::wstring file = (ec ? std::filesystem::path(path) : absolute).wstring();
    IniFile ini;
    for (const std::wstring& section : names(profileString(nullptr, nullptr, file))) {
        for (const std::wstring& key : names(profileString(section.c_str(), nullptr, file))) {
            ini.m_entries.push_back(
                {toUtf8(section), toUtf8(key), toUtf8(profileString(section.c_str(), key.c_str(), file))});
        }
    }
    return ini;
}

}  // namespace synchub::service
