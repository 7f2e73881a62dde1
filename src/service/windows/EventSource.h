#pragma once

#include <string>
#include <string_view>

#include "service/EventLog.h"
#include "service/windows/Handles.h"

namespace synchub::service {

// A source of entries in the application event log. Entries are written even when the source is
// not registered (Event Viewer then shows the text as the entry's insert).
class EventSource {
  public:
    explicit EventSource(const std::wstring& name);
    // Writes one entry; a failure to write is ignored, there is nowhere left to report it.
    void report(EventLog::Type type, std::string_view text) const;

  private:
    EventSourceHandle m_handle;
};

// Registers `name` as a source whose messages live in `messageFile` (an executable with the
// message table), or removes that registration. Return the Win32 error code (0 when done).
DWORD registerEventSource(const std::wstring& name, const std::wstring& messageFile);
DWORD unregisterEventSource(const std::wstring& name);

}  // namespace synchub::service
