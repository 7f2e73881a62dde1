#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace synchub::service {

// The program's texts are UTF-8; the wide Windows functions take UTF-16.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The system's text for a Win32 error code, without the trailing line break.
std::string systemErrorText(DWORD code);

}  // namespace synchub::service
