/*
 * Computes when each chunk has crossed a fixed-rate link, queued behind the chunks before it.
 */
#include "Pacer.h"

#include <algorithm>

namespace synchub::proxy {

Pacer::Clock::time_point Pacer::through(Clock::time_point ready, std::size_t bytes) {
    if (m_kbit == 0) {
        return ready;
    }
    // bits / (kbit/s * 1000) seconds, in nanoseconds.
    const auto sending = std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * 8 * 1'000'000 /
                                                  static_cast<std::int64_t>(m_kbit));
    // E.g. 1000 bytes at 8000 kbit take 1 ms, counted from the later of ready and m_free.
    m_free = std::max(ready, m_free) + sending;
    return m_free;
}

}  // namespace synchub::proxy
