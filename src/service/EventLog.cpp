#include "service/EventLog.h"

#include "service/Platform.h"

namespace synchub::service {

EventLog::EventLog() : m_sink(systemEventSink()) {}

void EventLog::error(std::string_view text) const {
    if (m_sink)
        m_sink(text);
}

void EventLog::info(std::string_view text) const {
    if (m_sink)
        m_sink(text);
}

}  // namespace synchub::service
