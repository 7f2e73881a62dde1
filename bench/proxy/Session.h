#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Gate.h"
#include "Pacer.h"

namespace synchub::proxy {

// What all connections of one proxy add up to.
struct Counters {
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> bytesUp{0};  // client to server
    std::atomic<std::uint64_t> bytesDown{0};
    std::atomic<std::uint64_t> roundTrips{0};
};

// One accepted connection and its connection to the target. With a delay or a rate, each direction
// has a reader thread, which stamps every chunk with the moment it is due (once it has crossed the
// direction's link at the rate, plus the delay), and a writer thread, which forwards the chunks when
// due: a chunk waits for its own deadline only, never behind an earlier sleep. Without either the
// reader forwards each chunk itself. Whoever forwards passes the proxy's
// gate first: a held gate stalls the traffic of every session without closing any.
class Session {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes ownership of both sockets (non-blocking). `finished` is called once, from the last of
    // its threads, when the session has nothing more to do.
    Session(int client, int server, std::chrono::milliseconds delay, std::uint64_t rateKbit,
            Counters& counters, Gate& gate, std::function<void()> finished);
    ~Session();  // joins the threads and closes the sockets, with a reset when aborted
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start();
    // Ends the session at once; the sockets are reset when it is destroyed. Any thread may call it.
    void abort();
    bool finished() const { return m_running.load() == 0 && m_started; }
    // Waits for the session's threads; then summary() may be read.
    void join();
    // "round_trips=N setup_round_trips=M bytes_up=B queries=TEXT": its round trips, those before its
    // first query (the connection's set-up), and the start of its first queries, for telling
    // which work a connection did (readable on plain links only).
    std::string summary() const;

  private:
    enum class Way { None, Up, Down };

    struct Chunk {
        Clock::time_point due;
        std::string data;  // empty: the source has closed its side
    };

    struct Lane {
        Way way;
        int from;
        int to;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Chunk> queue;
        std::size_t queuedBytes = 0;
        Pacer pacer;  // used by the reader only
    };

    void readLoop(Lane& lane);
    void writeLoop(Lane& lane);
    bool push(Lane& lane, Chunk chunk);
    bool waitFor(int fd, short events);
    bool sendAll(int fd, const std::string& data);
    void threadDone();
    void noteQuery(const std::string& data);

    const int m_client;
    const int m_server;
    const int m_wake;  // eventfd, readable once aborted
    const std::chrono::milliseconds m_delay;
    const bool m_direct;  // neither delay nor rate: the readers forward
    Counters& m_counters;
    Gate& m_gate;
    std::function<void()> m_finished;
    std::atomic<bool> m_aborted{false};
    std::atomic<int> m_running{0};
    std::atomic<Way> m_last{Way::None};
    bool m_started = false;
    std::atomic<std::uint64_t> m_roundTrips{0};
    std::atomic<std::uint64_t> m_setupTrips{0};
    std::atomic<std::uint64_t> m_bytesUp{0};
    std::string m_queries;  // written by the client's reader only
    int m_queryCount = 0;
    Lane m_up;
    Lane m_down;
    std::vector<std::thread> m_threads;
};

}  // namespace synchub::proxy
