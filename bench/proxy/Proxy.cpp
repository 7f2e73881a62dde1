/*
 * Relays TCP connections: bind() opens a non-blocking listener, then run() polls it with a
 * self-pipe until stop(). Each wake-up drains the pipe, reaps finished sessions and accepts every
 * waiting connection, connecting it to the target and handing both sockets to a started Session
 * kept in m_sessions. A session's last thread writes to the pipe, so run() reaps it soon after.
 * All sessions share the gate and counters.
 */
#include "Proxy.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace synchub::proxy {
namespace {

// Reads errno when called, so it must come straight after the failing call.
std::system_error systemError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Frees the getaddrinfo list on scope exit, also when bind throws after resolving.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head != nullptr) {
            freeaddrinfo(head);
        }
    }
};

void resolve(const Endpoint& e, bool passive, AddressList& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes the port as a number only, which parseEndpoint has already checked.
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    const int rc = getaddrinfo(e.host.c_str(), e.port.c_str(), &hints, &out.head);
    if (rc != 0) {
        throw std::runtime_error("cannot resolve " + e.text() + ": " + gai_strerror(rc));
    }
}

bool nonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Small requests and replies go out at once: the relay must not add latency of its own.
void setNoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string numericAddress(const sockaddr_storage& address, socklen_t length) {
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    return Endpoint{host, port}.text();
}

}  // namespace

Proxy::Proxy(Options options) : m_options(std::move(options)) {
    int fds[2];
    // Both ends non-blocking, so wake() never blocks and run() can drain the pipe until it is
    // empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw systemError("pipe");
    }
    m_wakeRead = fds[0];
    m_wakeWrite = fds[1];
}

Proxy::~Proxy() {
    // Sessions still listed, e.g. when run() threw, are joined and destroyed before the
    // descriptors close.
    reap(true);
    if (m_listener >= 0) {
        close(m_listener);
    }
    close(m_wakeRead);
    close(m_wakeWrite);
}

std::string Proxy::bind() {
    AddressList addresses;
    resolve(m_options.listen, true, addresses);
    std::string lastError = "no address";
    // Tries each resolved address in turn; the first that binds and listens is kept, and lastError
    // names the last failure.
    for (addrinfo* a = addresses.head; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            lastError = std::strerror(errno);
            close(fd);
            continue;
        }
        m_listener = fd;
        break;
    }
    if (m_listener < 0) {
        throw std::runtime_error("cannot listen on " + m_options.listen.text() + ": " + lastError);
    }
    // Non-blocking so accept() can take connections until EAGAIN without stalling run().
    if (!nonBlocking(m_listener)) {
        throw systemError("fcntl");
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asked of the socket, so --listen with port 0 reports the port actually picked.
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
    return numericAddress(bound, length);
}

int Proxy::connectTarget() {
    AddressList addresses;
    resolve(m_options.target, false, addresses);
    // Blocking connects on run()'s own thread, so accepting waits while the target answers; the
    // first address that connects wins, -1 when none does.
    for (addrinfo* a = addresses.head; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

void Proxy::wake() {
    // A failed write, as on a full pipe, is ignored: a full pipe is already readable, so run()
    // wakes anyway.
    const char byte = 0;
    (void)!write(m_wakeWrite, &byte, 1);
}

void Proxy::stop() {
    // Set before the byte is written, so run() sees it once poll returns.
    m_stopping = true;
    wake();
}

void Proxy::dropAll() {
    std::lock_guard lock(m_sessionsMutex);
    for (const auto& session : m_sessions) {
        // Only aborts: each session ends its threads, the last one wakes run(), and reap removes
        // it.
        session->abort();
    }
}

void Proxy::hold() {
    // Held first, so the stats line written next already reads stalled=1; release() likewise shows
    // stalled=0.
    m_gate.hold();
    writeStats();
}

void Proxy::release() {
    m_gate.release();
    writeStats();
}

void Proxy::reap(bool all) {
    std::list<std::unique_ptr<Session>> done;
    {
        std::lock_guard lock(m_sessionsMutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (all || (*it)->finished()) {
                // splice moves the node without copying the session, keeping the lock short.
                done.splice(done.end(), m_sessions, it++);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock: a session joins its threads and closes its sockets. Each one's
    // summary goes to the sessions file beside the stats file.
    for (const auto& session : done) {
        session->join();
        if (!m_options.statsFile.empty()) {
            // The stats lock, so a summary and a stats write never run at once.
            const std::lock_guard lock(m_statsMutex);
            if (FILE* f = std::fopen((m_options.statsFile + ".sessions").c_str(), "a")) {
                std::fprintf(f, "%s\n", session->summary().c_str());
                std::fclose(f);
            }
        }
    }
    done.clear();
}

void Proxy::accept() {
    for (;;) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
                return;
            }
            // Out of descriptors and the like: leave the rest waiting in the backlog for now.
            std::perror("synchub-proxy: accept");
            return;
        }
        // Counts every accepted connection, also those whose target cannot be reached.
        ++m_counters.connections;
        const int server = connectTarget();
        if (server < 0) {
            std::fprintf(stderr, "synchub-proxy: cannot reach %s: %s\n", m_options.target.text().c_str(),
                         std::strerror(errno));
            // Zero linger makes close send a reset, so the client sees the relay fail rather than
            // an ordinary end of stream.
            const linger reset{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(client);
            continue;
        }
        setNoDelay(client);
        setNoDelay(server);
        if (!nonBlocking(client) || !nonBlocking(server)) {
            std::perror("synchub-proxy: fcntl");
            close(client);
            close(server);
            continue;
        }
        try {
            // The session owns both sockets from here on, also when it fails.
            auto session = std::make_unique<Session>(client, server, m_options.delay, m_options.rateKbit,
                                                     m_counters, m_gate, [this] { wake(); });
            std::lock_guard lock(m_sessionsMutex);
            // Started and listed under one lock, so dropAll cannot run between the two and miss a
            // live session; if start throws, the unique_ptr destroys the session, which aborts and
            // joins what did start.
            session->start();
            m_sessions.push_back(std::move(session));
        } catch (const std::exception& e) {
            // Out of resources for this one connection: it is given up, the proxy goes on.
            std::fprintf(stderr, "synchub-proxy: connection not relayed: %s\n", e.what());
        }
    }
}

void Proxy::run() {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    while (!m_stopping) {
        // No timeout: only the listener or the wake pipe ends the wait; EINTR retries, any other
        // error throws out of run().
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError("poll");
        }
        if (fds[1].revents != 0) {
            char drain[256];
            while (read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        reap(false);
        if (fds[0].revents != 0 && !m_stopping) {
            accept();
        }
    }
    // The listener goes first, so no connection arrives while the rest are dropped and joined.
    close(m_listener);
    m_listener = -1;
    dropAll();
    reap(true);
}

std::string Proxy::statsLine() const {
    // Each counter is read on its own, so while sessions run the line is not one snapshot.
    return "connections=" + std::to_string(m_counters.connections.load()) +
           " bytes_up=" + std::to_string(m_counters.bytesUp.load()) +
           " bytes_down=" + std::to_string(m_counters.bytesDown.load()) +
           " round_trips=" + std::to_string(m_counters.roundTrips.load()) +
           " stalled=" + (m_gate.held() ? "1" : "0");
}

void Proxy::writeStats() {
    std::lock_guard lock(m_statsMutex);
    const std::string line = statsLine() + "\n";
    if (m_options.statsFile.empty()) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    // Written aside and renamed, so a reader never sees half a line.
    const std::string temporary = m_options.statsFile + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) {
        std::perror(("synchub-proxy: " + temporary).c_str());
        return;
    }
    const bool written = std::fputs(line.c_str(), f) >= 0;
    // fclose is checked too, since a buffered write error may only show there; on any failure the
    // previous stats file stays in place.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), m_options.statsFile.c_str()) != 0) {
        std::perror(("synchub-proxy: " + m_options.statsFile).c_str());
    }
}

}  // namespace synchub::proxy
