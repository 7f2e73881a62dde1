#include "Session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace synchub::proxy {
namespace {

// A reader stops taking data while this much waits in its direction, so a slow receiver cannot
// make the proxy grow without bound. Far above what the delay times any link here needs.
constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;

void closeWithReset(int fd) {
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

}  // namespace

Session::Session(int client, int server, std::chrono::milliseconds delay, std::uint64_t rateKbit,
                 Counters& counters, Gate& gate, std::function<void()> finished)
    : m_client(client),
      m_server(server),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_delay(delay),
      m_direct(delay.count() == 0 && rateKbit == 0),
      m_counters(counters),
      m_gate(gate),
      m_finished(std::move(finished)),
      m_up{Way::Up, client, server, {}, {}, {}, 0, Pacer(rateKbit)},
      m_down{Way::Down, server, client, {}, {}, {}, 0, Pacer(rateKbit)} {
    if (m_wake < 0) {
        const int error = errno;
        close(client);
        close(server);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
}

Session::~Session() {
    abort();
    join();
    // A dropped or broken connection is reset on both sides, as a crash or a cut line would leave it.
    if (m_aborted) {
        closeWithReset(m_client);
        closeWithReset(m_server);
    } else {
        close(m_client);
        close(m_server);
    }
    close(m_wake);
}

void Session::start() {
    // Without a delay or a rate the readers forward themselves: a hand-over to another thread would
    // cost every round trip two wake-ups.
    const bool direct = m_direct;
    m_running = direct ? 2 : 4;
    m_started = true;
    m_threads.emplace_back([this] { readLoop(m_up); });
    m_threads.emplace_back([this] { readLoop(m_down); });
    if (!direct) {
        m_threads.emplace_back([this] { writeLoop(m_up); });
        m_threads.emplace_back([this] { writeLoop(m_down); });
    }
}

void Session::abort() {
    if (m_aborted.exchange(true)) {
        return;
    }
    const std::uint64_t one = 1;
    // The counter stays non-zero, so every poll on it returns at once from now on.
    (void)!write(m_wake, &one, sizeof one);
    for (Lane* lane : {&m_up, &m_down}) {
        std::lock_guard lock(lane->mutex);
        lane->changed.notify_all();
    }
    m_gate.wake();
}

void Session::join() {
    for (std::thread& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
}

std::string Session::summary() const {
    return "round_trips=" + std::to_string(m_roundTrips.load()) +
           " setup_round_trips=" + std::to_string(m_setupTrips.load()) +
           " bytes_up=" + std::to_string(m_bytesUp.load()) + " queries=" + m_queries;
}

// A client packet that starts a query (sequence 0, COM_QUERY): the first few are kept, shortened.
void Session::noteQuery(const std::string& data) {
    if (data.size() < 5 || data[3] != 0 || data[4] != 0x03) {
        return;
    }
    if (m_queryCount++ == 0) {
        m_setupTrips = m_roundTrips.load();
    }
    if (m_queryCount > 3) {
        return;
    }
    std::string text = data.substr(5, 400);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            c = ' ';
        }
    }
    m_queries += (m_queries.empty() ? "" : " | ") + text;
}

void Session::threadDone() {
    if (m_running.fetch_sub(1) == 1) {
        m_finished();
    }
}

bool Session::waitFor(int fd, short events) {
    pollfd fds[2] = {{fd, events, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (m_aborted) {
            return false;
        }
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || fds[1].revents != 0) {
            return false;
        }
        // Errors and hang-ups are read by the recv or send that follows.
        if (fds[0].revents != 0) {
            return true;
        }
    }
}

bool Session::sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (!waitFor(fd, POLLOUT)) {
            return false;
        }
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool Session::push(Lane& lane, Chunk chunk) {
    std::unique_lock lock(lane.mutex);
    lane.changed.wait(lock, [&] { return m_aborted || lane.queuedBytes < kMaxQueuedBytes; });
    if (m_aborted) {
        return false;
    }
    lane.queuedBytes += chunk.data.size();
    lane.queue.push_back(std::move(chunk));
    lane.changed.notify_all();
    return true;
}

void Session::readLoop(Lane& lane) {
    const bool direct = m_direct;
    std::atomic<std::uint64_t>& bytes = lane.way == Way::Up ? m_counters.bytesUp : m_counters.bytesDown;
    std::string buffer(kReadSize, '\0');
    for (;;) {
        if (!waitFor(lane.from, POLLIN)) {
            break;
        }
        const ssize_t n = recv(lane.from, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            abort();
            break;
        }
        const Clock::time_point due =
            lane.pacer.through(Clock::now(), n > 0 ? static_cast<std::size_t>(n) : 0) + m_delay;
        if (n == 0) {
            if (direct) {
                if (m_gate.pass(m_aborted)) {
                    shutdown(lane.to, SHUT_WR);
                }
            } else {
                push(lane, Chunk{due, {}});
            }
            break;
        }
        // A reply after a request is one round trip; the server's greeting is none.
        if (m_last.exchange(lane.way) == Way::Up && lane.way == Way::Down) {
            ++m_counters.roundTrips;
            ++m_roundTrips;
        }
        std::string chunk(buffer.data(), static_cast<std::size_t>(n));
        if (lane.way == Way::Up) {
            m_bytesUp += chunk.size();
            noteQuery(chunk);
        }
        if (direct) {
            if (!m_gate.pass(m_aborted)) {
                break;
            }
            if (!sendAll(lane.to, chunk)) {
                abort();
                break;
            }
            bytes += chunk.size();
        } else if (!push(lane, Chunk{due, std::move(chunk)})) {
            break;
        }
    }
    threadDone();
}

void Session::writeLoop(Lane& lane) {
    std::atomic<std::uint64_t>& bytes = lane.way == Way::Up ? m_counters.bytesUp : m_counters.bytesDown;
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(lane.mutex);
            for (;;) {
                if (m_aborted) {
                    threadDone();
                    return;
                }
                if (lane.queue.empty()) {
                    lane.changed.wait(lock);
                } else if (const auto due = lane.queue.front().due; due > Clock::now()) {
                    lane.changed.wait_until(lock, due);
                } else {
                    break;
                }
            }
            chunk = std::move(lane.queue.front());
            lane.queue.pop_front();
            lane.queuedBytes -= chunk.data.size();
            lane.changed.notify_all();
        }
        if (!m_gate.pass(m_aborted)) {
            break;
        }
        if (chunk.data.empty()) {
            // The source closed its side: pass the close on and let the other direction finish.
            shutdown(lane.to, SHUT_WR);
            break;
        }
        if (!sendAll(lane.to, chunk.data)) {
            abort();
            break;
        }
        bytes += chunk.data.size();
    }
    threadDone();
}

}  // namespace synchub::proxy
