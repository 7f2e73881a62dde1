#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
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

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        }
        i += n;
    }
    return true;
}

// The system reads a file without a byte order mark in the ANSI code page, but Notepad saves UTF-8
// without one. A text whose ANSI bytes form UTF-8 with more than ASCII was such a file (ANSI text
// seldom does); it is taken as UTF-8. Everything else is passed on as the system read it.
std::string fromProfile(const std::wstring& text) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        bytes.data(), n, nullptr, &lossy);
    const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
    if (!lossy && !ascii && validUtf8(bytes))
        return bytes;
    return toUtf8(text);
}

}  // namespace

// Read with the profile functions themselves: every value the system reads from the file, under
// every section and key it lists. The values reach the program as UTF-8, as on Linux.
IniFile IniFile::load(const std::string& path) {
    // A bare file name would be looked for in the Windows folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    const std::wstring file = (ec ? std::filesystem::path(path) : absolute).wstring();
    IniFile ini;
    for (const std::wstring& section : names(profileString(nullptr, nullptr, file))) {
        for (const std::wstring& key : names(profileString(section.c_str(), nullptr, file))) {
            ini.m_entries.push_back({fromProfile(section), fromProfile(key),
                                     fromProfile(profileString(section.c_str(), key.c_str(), file))});
        }
    }
    return ini;
}

}  // namespace synchub::service
