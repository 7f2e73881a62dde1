#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/status/ServiceState.h"

namespace synchub::service::status {

// The state as a small text file: one record a line, tab-separated fields, tabs, line breaks and
// backslashes in texts escaped. Records the reader does not know are skipped.
std::string stateText(const ServiceState& state);
// Nothing when the text is not a state file, or a number in it is not one.
std::optional<ServiceState> parseState(std::string_view text);

// Where the service keeps its state for the settings file `ini`: beside it ("MONITOR.state" for
// "MONITOR.INI"), or, when that folder cannot be written (the packaged service's settings folder is
// read-only to it), in `fallbackDir` under a name made from the settings file's full path.
class StateFile {
  public:
    StateFile(const std::filesystem::path& ini, std::optional<std::filesystem::path> fallbackDir);

    const std::filesystem::path& beside() const { return m_beside; }
    const std::optional<std::filesystem::path>& fallback() const { return m_fallback; }

    // Replaces the file whole (a temporary file renamed over it), in the first place that takes
    // it. Returns the path written, or nothing with the reason in `error`.
    std::optional<std::filesystem::path> write(const ServiceState& state, std::string& error) const;

    struct Found {
        std::filesystem::path path;
        ServiceState state;
    };
    // The most recently written of the two places; nothing, with the reason in `error`, when
    // neither holds a state that can be read.
    std::optional<Found> read(std::string& error) const;

  private:
    std::filesystem::path m_beside;
    std::optional<std::filesystem::path> m_fallback;
};

}  // namespace synchub::service::status
