#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace synchub::service {

// Where failures that escape start-up or a timer tick are reported: on Linux, one line per entry on
// standard error (the journal keeps it); on Windows, the application event log. Tests replace the
// sink to read the entries.
class EventLog {
  public:
    enum class Type { Information, Error };
    // Receives each entry with its type.
    using Sink = std::function<void(Type, std::string_view)>;
    // Receives the text of each entry only.
    using TextSink = std::function<void(std::string_view)>;

    EventLog();
    explicit EventLog(Sink sink) : m_sink(std::move(sink)) {}
    explicit EventLog(TextSink sink);
    void error(std::string_view text) const;
    void info(std::string_view text) const;

  private:
    Sink m_sink;
};

}  // namespace synchub::service
