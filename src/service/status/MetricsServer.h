#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "service/ListenAddress.h"
#include "service/status/ServiceState.h"

namespace synchub::service::status {

// Serves GET /metrics (Prometheus' text format) and GET /health (200 or 503 with a one-line reason)
// on one address, on threads of its own, from the snapshot the service publishes at the end of each
// cycle and tick: a request never queries a database, and a slow or hostile client holds one of its
// threads for a few seconds at most, never the cycle.
class MetricsServer {
  public:
    using SnapshotSource = std::function<std::shared_ptr<const Snapshot>()>;

    // Listens on `address` (port 0: one the system picks). Throws std::runtime_error saying why
    // when it cannot.
    MetricsServer(const ListenAddress& address, SnapshotSource snapshot);
    // Stops listening and waits for the threads.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // The port it listens on.
    int port() const { return m_port; }

  private:
    struct Http;
    std::unique_ptr<Http> m_http;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace synchub::service::status
