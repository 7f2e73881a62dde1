#include "service/status/MetricsServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "service/Platform.h"
#include "service/status/MetricsText.h"

namespace synchub::service::status {
namespace {

// A scrape takes a few milliseconds; a client slower than this loses its connection.
constexpr time_t kTimeoutSeconds = 5;
constexpr std::size_t kThreads = 4;
constexpr std::size_t kLargestRequestBody = 1024;

}  // namespace

struct MetricsServer::Http {
    httplib::Server server;
    std::atomic<bool> ended{false};  // listen_after_bind() returned
};

MetricsServer::MetricsServer(const ListenAddress& address, SnapshotSource snapshot)
    : m_http(std::make_unique<Http>()) {
    httplib::Server& server = m_http->server;
    // httplib takes ownership of the queue it is given.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_read_timeout(kTimeoutSeconds, 0);
    server.set_write_timeout(kTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kTimeoutSeconds);
    server.set_payload_max_length(kLargestRequestBody);
    // httplib's own options would let a second listener share the port on Linux.
    server.set_socket_options(
        [](socket_t socket) { exclusiveListenOptions(static_cast<std::uintptr_t>(socket)); });
    server.Get("/metrics", [snapshot](const httplib::Request&, httplib::Response& response) {
        response.set_content(metricsText(*snapshot(), nowMillis()),
                             "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get("/health", [snapshot](const httplib::Request&, httplib::Response& response) {
        const Health health = healthOf(snapshot()->state, nowMillis());
        response.status = health.healthy ? 200 : 503;
        response.set_content(health.reason + "\n", "text/plain; charset=utf-8");
    });
    m_port = address.port == 0 ? server.bind_to_any_port(address.host)
                               : (server.bind_to_port(address.host, address.port) ? address.port : -1);
    if (m_port <= 0) {
        throw std::runtime_error("cannot listen on " + address.host + ":" + std::to_string(address.port) +
                                 " (in use, or not an address of this machine)");
    }
    m_thread = std::thread([this] {
        m_http->server.listen_after_bind();
        m_http->ended = true;
    });
}

MetricsServer::~MetricsServer() {
    // stop() does nothing before the server runs: wait until it does, or has given up.
    while (!m_http->server.is_running() && !m_http->ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_http->server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace synchub::service::status
