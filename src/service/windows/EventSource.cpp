/*
 * Writes service messages to the Windows application event log through a handle from
 * RegisterEventSourceW, which is released when the EventSource is destroyed. The two free
 * functions add or remove the source's registry entry under EventLog\Application. That entry names
 * the message file that Event Viewer uses to format the entries.
 */
#include "service/windows/EventSource.h"

#include "Messages.h"
#include "service/windows/WinText.h"

namespace synchub::service {
namespace {

const std::wstring kSourcesKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

}  // namespace

// RegisterEventSourceW returns null on failure, and report then writes nothing.
EventSource::EventSource(const std::wstring& name) : m_handle(RegisterEventSourceW(nullptr, name.c_str())) {}

void EventSource::report(EventLog::Type type, std::string_view text) const {
    if (!m_handle)
        return;
    const std::wstring wide = toWide(text);
    // The text is the single insert string. The message ids choose the error or the information
    // message for it.
    const wchar_t* strings[] = {wide.c_str()};
    // Every type other than Error is logged as information.
    const bool error = type == EventLog::Type::Error;
    ReportEventW(m_handle.get(), error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                 error ? MSG_SERVICE_ERROR : MSG_SERVICE_INFO, nullptr, 1, 0, strings, nullptr);
}

DWORD registerEventSource(const std::wstring& name, const std::wstring& messageFile) {
    HKEY raw = nullptr;
    // RegCreateKeyExW also opens a key that already exists, so registering again overwrites the
    // two values.
    const LSTATUS created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kSourcesKey + name).c_str(), 0, nullptr, 0,
                                            KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (created != ERROR_SUCCESS)
        return static_cast<DWORD>(created);
    const RegKey key(raw);
    // The size in bytes includes the terminating null: 10 characters give 22 bytes.
    const auto fileBytes = static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t));
    LSTATUS rc = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(messageFile.c_str()), fileBytes);
    // TypesSupported is written only once EventMessageFile has succeeded, so the first failing
    // call's code is the one returned.
    if (rc == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        rc = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof(types));
    }
    return static_cast<DWORD>(rc);
}

DWORD unregisterEventSource(const std::wstring& name) {
    const LSTATUS rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kSourcesKey + name).c_str());
    // A source that is not registered counts as removed, so uninstalling twice still returns 0.
    return rc == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(rc);
}

}  // namespace synchub::service
