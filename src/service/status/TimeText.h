#pragma once

#include <cstdint>
#include <string>

namespace synchub::service::status {

// A moment (ms since the Unix epoch) as ISO 8601 in UTC: "2024-05-02T13:04:05Z".
std::string isoTime(std::int64_t ms);
// A span of time for a person: "45 s", "12 min", "3 h 5 min", "2 d 4 h".
std::string spanText(std::int64_t ms);

}  // namespace synchub::service::status
