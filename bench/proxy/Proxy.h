#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Gate.h"
#include "Options.h"
#include "Session.h"

namespace synchub::proxy {

// Accepts connections on one address and relays each to the target.
class Proxy {
  public:
    explicit Proxy(Options options);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Opens the listener; returns the address it listens on, with the port it got.
    std::string bind();
    // Accepts and relays until stop(); every connection is ended before it returns.
    void run();

    // These may be called from any thread.
    void stop();
    void dropAll();
    void writeStats();
    // Stalls all traffic, without closing a connection, until release(); both write the counters,
    // so that a reader of the stats file learns when the change took effect.
    void hold();
    void release();

    // "connections=.. bytes_up=.. bytes_down=.. round_trips=.. stalled=0|1"
    std::string statsLine() const;

  private:
    int connectTarget();
    void accept();
    void reap(bool all);
    void wake();

    Options m_options;
    int m_listener = -1;
    int m_wakeRead = -1;  // self-pipe: stop requests and finished sessions
    int m_wakeWrite = -1;
    std::atomic<bool> m_stopping{false};
    Counters m_counters;
    Gate m_gate;
    std::mutex m_sessionsMutex;
    std::list<std::unique_ptr<Session>> m_sessions;
    std::mutex m_statsMutex;
};

}  // namespace synchub::proxy
