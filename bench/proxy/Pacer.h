#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace synchub::proxy {

// One direction of a link of a fixed bit rate: chunks cross it one after the other, each taking
// its size over the rate, so a burst leaves no faster than the rate allows. Used by one thread.
class Pacer {
  public:
    using Clock = std::chrono::steady_clock;

    // `kbitPerSecond` 0: no limit, every chunk is through the moment it is ready.
    explicit Pacer(std::uint64_t kbitPerSecond) : m_kbit(kbitPerSecond) {}
    // When a chunk of `bytes` that is ready at `ready` has crossed the link.
    Clock::time_point through(Clock::time_point ready, std::size_t bytes);

  private:
    std::uint64_t m_kbit;
    Clock::time_point m_free{};  // when the link has sent all it was given
};

}  // namespace synchub::proxy
