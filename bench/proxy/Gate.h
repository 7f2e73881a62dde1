#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace synchub::proxy {

// Open or held: while held, every session's traffic waits before it is forwarded, in both
// directions, and the connections stay up. Any thread may call any member.
class Gate {
  public:
    void hold();
    void release();
    bool held() const;
    // Waits while the gate is held; false when `aborted` became true first.
    bool pass(const std::atomic<bool>& aborted);
    // Lets the waiters look at their abort flags again.
    void wake();

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
};

}  // namespace synchub::proxy
