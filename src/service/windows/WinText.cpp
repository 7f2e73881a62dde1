/*
 * Converts between the program's UTF-8 text and the UTF-16 the wide Win32 functions take, and
 * turns a Win32 error code into one line of text. Each conversion asks Windows for the length
 * first and then converts into a string of exactly that size.
 */
#include "service/windows/WinText.h"

namespace synchub::service {

std::wstring toWide(std::string_view utf8) {
    // A zero length makes the conversion functions fail, so empty text returns at once.
    if (utf8.empty())
        return {};
    // Given an explicit length and a null buffer, the call returns only the count of UTF-16 units
    // needed, with no terminating null counted.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string systemErrorText(DWORD code) {
    wchar_t buf[1024];
    // Language 0 lets the system choose; n is 0 when no text was got, and the fallback below is
    // used.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   0, buf, static_cast<DWORD>(std::size(buf)), nullptr);
    std::string text = n ? toUtf8(std::wstring_view(buf, n)) : std::string();
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // For example, code 5 with system text "Access is denied.\r\n" gives "Access is denied (5)";
    // with no text it gives "error 5".
    return text.empty() ? "error " + std::to_string(code) : text + " (" + std::to_string(code) + ")";
}

}  // namespace synchub::service
