/*
 * Formats times for the status report: moments as UTC to the second, with milliseconds dropped,
 * and spans in at most two units, each truncated.
 */
#include "service/status/TimeText.h"

#include <cstdio>
#include <ctime>

namespace synchub::service::status {

std::string isoTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string spanText(std::int64_t ms) {
    // Negative spans count as zero, and the part below a second is dropped.
    const std::int64_t s = (ms < 0 ? 0 : ms) / 1000;
    const auto two = [](std::int64_t big, const char* bigUnit, std::int64_t small, const char* smallUnit) {
        std::string out = std::to_string(big) + " " + bigUnit;
        return small ? out + " " + std::to_string(small) + " " + smallUnit : out;
    };
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min";
    if (s < 86400)
        return two(s / 3600, "h", s % 3600 / 60, "min");
    // 93784 s gives "1 d 2 h", dropping the minutes; a zero smaller unit is left out, so 172800 s
    // gives "2 d".
    return two(s / 86400, "d", s % 86400 / 3600, "h");
}

}  // namespace synchub::service::status
