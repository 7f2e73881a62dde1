// The metrics and health endpoint over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "service/status/MetricsServer.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

using namespace service::status;

// A snapshot the test changes while the server serves it.
class Published {
  public:
    Published() : m_snapshot(std::make_shared<const Snapshot>()) {}
    // The server reads through get() on its own threads while the test calls set(), so the pointer
    // swap is guarded; a request keeps the snapshot it already fetched even after a newer one is
    // set.
    void set(Snapshot s) {
        const std::lock_guard lock(m_mutex);
        m_snapshot = std::make_shared<const Snapshot>(std::move(s));
    }
    std::shared_ptr<const Snapshot> get() {
        const std::lock_guard lock(m_mutex);
        return m_snapshot;
    }

  private:
    std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
};

// The same count fills both failure fields of the single cycle: 0 gives a healthy cycle, and 1
// means a failure ended a step, which /health answers with 503. The cycle ends at nowMillis()
// within a 60000 ms interval, so the snapshot is never stale during a test.
Snapshot snapshotWith(std::uint64_t stepFailures) {
    Snapshot s;
    s.state.version = "9.9.9";
    s.state.cycleIntervalMs = 60000;
    s.state.started = nowMillis() - 1000;
    s.state.cycles.push_back({nowMillis() - 500, nowMillis(), stepFailures, stepFailures, true});
    s.counters.cycles = 1;
    s.counters.sent["cliente"] = 3;
    return s;
}

// A connection that sends nothing, as a stalled or hostile client.
class IdleClient {
  public:
    // The connection completes against the listening socket but never writes, so a server thread
    // waits on it until the server's read timeout or until the destructor closes the socket.
    explicit IdleClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~IdleClient() { ::close(m_fd); }

  private:
    int m_fd;
};

class MetricsEndpoint : public ::testing::Test {
  protected:
    // Members are built in declaration order: published exists before the server's callback can
    // run, and the server exists before client asks for its port. Port 0 lets the system pick a
    // free port, which port() reports back.
    MetricsEndpoint()
        : server({"127.0.0.1", 0}, [this] { return published.get(); }), client("127.0.0.1", server.port()) {
        published.set(snapshotWith(0));
        // The 15 s read timeout lies above the 12 s bound in the stalled-client test, so a slow
        // answer shows up as a failed bound rather than a client error.
        client.set_read_timeout(15, 0);
    }
    Published published;
    MetricsServer server;
    httplib::Client client;
};

TEST_F(MetricsEndpoint, ServesMetricsAndHealthFromTheSnapshot) {
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(metrics->body.find("synchub_build_info{version=\"9.9.9\"} 1\n"), std::string::npos)
        << metrics->body;
    EXPECT_NE(metrics->body.find("synchub_rows_sent_total{table=\"cliente\"} 3\n"), std::string::npos);
    // The counter's value comes from counters.cycles = 1 in snapshotWith, and its TYPE line must
    // sit directly before it.
    EXPECT_NE(metrics->body.find("# TYPE synchub_cycles_total counter\nsynchub_cycles_total 1\n"),
              std::string::npos);

    auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // rfind with position 0 only tests whether the body starts with "ok: ".
    EXPECT_EQ(health->body.rfind("ok: ", 0), 0u) << health->body;

    // The next cycle's snapshot is what the next request sees.
    published.set(snapshotWith(1));
    health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(health->body.rfind("a failure ended a step in the last cycle", 0), 0u) << health->body;
    // The 503 body is one line: the reason and a single trailing newline.
    EXPECT_EQ(std::count(health->body.begin(), health->body.end(), '\n'), 1);

    // Only /metrics and /health are served, so every other path, including a longer one under
    // /metrics, must get 404.
    for (const char* path : {"/", "/metrics/x", "/status"}) {
        SCOPED_TRACE(path);
        const auto other = client.Get(path);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 404);
    }
    const auto post = client.Post("/metrics", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_NE(post->status, 200);
}

// Clients that connect and send nothing hold a thread each for the read timeout at most: a new
// snapshot is published at once meanwhile, and a scrape is answered once they are dropped.
TEST_F(MetricsEndpoint, StalledClientsHoldNothingButTheirThreads) {
    std::vector<std::unique_ptr<IdleClient>> idle;
    // Six silent connections each hold a server thread; publishing takes only the test's mutex, so
    // it must not wait on them.
    for (int i = 0; i < 6; ++i)
        idle.push_back(std::make_unique<IdleClient>(server.port()));
    const auto begin = std::chrono::steady_clock::now();
    published.set(snapshotWith(1));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    // The scrape may wait until the idle clients are dropped, but it must be answered within 12 s,
    // before the client's own 15 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(12));
}

TEST_F(MetricsEndpoint, PortInUseIsRefusedWithItsAddress) {
    try {
        // Taking a port already held must throw at construction; the message names the address and
        // both possible causes.
        MetricsServer second({"127.0.0.1", server.port()}, [this] { return published.get(); });
        FAIL() << "a second server took the port";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot listen on 127.0.0.1:" + std::to_string(server.port()) +
                                             " (in use, or not an address of this machine)");
    }
}

// The service serves METRICS once started; a port it cannot take is told and the service goes on.
class MetricsOfTheService : public SyncFixture {};

TEST_F(MetricsOfTheService, ServedOnTheConfiguredAddressOrToldWhenItCannotBe) {
    Published unused;
    // holder keeps a port busy, so the service's METRICS address collides with it.
    MetricsServer holder({"127.0.0.1", 0}, [&] { return unused.get(); });
    const std::string taken = "127.0.0.1:" + std::to_string(holder.port());
    ASSERT_EQ(start(iniFor("METRICS=" + taken + "\n")), true) << module->startFailure();
    // serveMetrics must not throw: it logs the setting, the reason and that the service goes on
    // without metrics.
    module->serveMetrics();
    EXPECT_EQ(events().back(),
              "METRICS=" + taken + ": cannot listen on " + taken +
                  " (in use, or not an address of this machine); the service goes on without metrics");

    int port = 0;
    {
        // The probe only learns a free port from the system; leaving the block destroys it, which
        // frees the port for the service.
        MetricsServer probe({"127.0.0.1", 0}, [&] { return unused.get(); });
        port = probe.port();
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // A fresh module on the same loop and settings path replaces the one whose metrics failed.
    module = std::make_unique<service::TcadQuarvex>(loop, module->iniPath());
    ASSERT_EQ(start(iniFor("METRICS=" + address + "\n")), true) << module->startFailure();
    module->serveMetrics();
    httplib::Client client("127.0.0.1", port);
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    // No cycle has run on the new module yet, so health reports "started", as in the just-started
    // case of the health table.
    EXPECT_EQ(health->body.rfind("started ", 0), 0u) << health->body;
}

}  // namespace
}  // namespace synchub::test
