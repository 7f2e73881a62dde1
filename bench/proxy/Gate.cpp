#include "Gate.h"

namespace synchub::proxy {

void Gate::hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void Gate::release() {
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
}

bool Gate::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool Gate::pass(const std::atomic<bool>& aborted) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return aborted || !m_held; });
    return !aborted;
}

void Gate::wake() {
    // Under the lock: a waiter that has just found its flag unset is then already waiting.
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

}  // namespace synchub::proxy
