/*
 * Forwards information and error entries to a sink, which is the system's sink by default.
 */
#include "service/EventLog.h"

#include "service/Platform.h"

namespace synchub::service {

EventLog::EventLog() : m_sink(systemEventSink()) {}

EventLog::EventLog(TextSink sink) {
    // An empty text sink leaves m_sink empty, so every entry is then dropped.
    if (sink)
        m_sink = [sink = std::move(sink)](Type, std::string_view text) { sink(text); };
}

void EventLog::error(std::string_view text) const {
    if (m_sink)
        m_sink(Type::Error, text);
}

void EventLog::info(std::string_view text) const {
    if (m_sink)
        m_sink(Type::Information, text);
}

}  // namespace synchub::service
