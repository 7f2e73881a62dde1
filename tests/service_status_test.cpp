// What the service keeps for synchub --status and the metrics, cycle by cycle, against the sample
// company: pending rows counted once per side, refused rows with their keys, health.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "service/status/MetricsText.h"
#include "service/status/StatusReport.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

using service::status::FailingRow;
using service::status::ServiceState;

class ServiceStatus : public SyncFixture {
  protected:
    ServiceStatus() {
        erp.exec("drop table log_monitor");
        erp.script(sampleScript("erp.sql"));
        app.script(sampleScript("app.sql"));
        // Start-up as the service runs it, with the settings file the state goes beside.
        const auto started = start(iniFor("EMPRESA=1\nTIPOMOVIMENTO=5\nHISTORICO=12\nTEMPOQUARVEX=60000\n"));
        EXPECT_EQ(started, true) << module->startFailure();
    }
    // The state as synchub --status reads it from the file.
    ServiceState saved() {
        std::string error;
        const auto found = module->statusRecorder().file().read(error);
        EXPECT_TRUE(found) << error;
        return found ? found->state : ServiceState{};
    }
    // The pending rows the state holds, those above 0 only.
    static std::vector<std::string> pendingOf(const ServiceState& s) {
        std::vector<std::string> out;
        for (const auto& p : s.pending) {
            if (p.rows > 0)
                out.push_back(p.side + " " + p.table + " " + std::to_string(p.rows));
        }
        return out;
    }
    // The exit code of `synchub --status` for the fixture's settings file.
    int statusExitCode() {
        const std::string cmd = std::string(SYNCHUB_BINARY) + " --status --config " +
                                module->iniPath().string() + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string metrics() {
        return service::status::metricsText(*module->statusRecorder().snapshot(),
                                            service::status::nowMillis());
    }
    bool healthy() {
        return service::status::healthOf(module->statusRecorder().snapshot()->state,
                                         service::status::nowMillis())
            .healthy;
    }
};

// Every table the cycle would carry rows of is counted; every other one is not.
TEST_F(ServiceStatus, PendingRowsBeforeAndAfterACycle) {
    // A cycle whose every step fails early leaves the pending rows as the sample has them.
    useSetting("EMPRESA", "x");
    module->TimerTimer();
    EXPECT_EQ(saved().pendingAsOf, std::nullopt);

    useSetting("EMPRESA", "1");
    // The sample's pending rows, after a cycle that carried none: the export and import of every
    // table refused by a missing table of the other side.
    app.exec(
        "rename table cliente to cliente_x, cidade to cidade_x, usuario to usuario_x, parametros to "
        "parametros_x, produto to produto_x, items_tabela to items_tabela_x, fotos to fotos_x");
    erp.exec("rename table pedido to pedido_x");
    module->TimerTimer();
    // The app's tables are gone, so its count failed: the state keeps what it had, nothing.
    EXPECT_EQ(saved().pendingAsOf, std::nullopt);
    app.exec(
        "rename table cliente_x to cliente, cidade_x to cidade, usuario_x to usuario, parametros_x to "
        "parametros, produto_x to produto, items_tabela_x to items_tabela, fotos_x to fotos");
    erp.exec("rename table pedido_x to pedido");
    ASSERT_EQ(
        std::count_if(events().begin(), events().end(),
                      [](const std::string& e) { return e.rfind("Pending rows not counted: ", 0) == 0; }),
        1);

    erp.exec(
        "create trigger recusa before insert on pedido for each row signal sqlstate '45000' set "
        "message_text = 'sem pedidos'");
    app.exec(
        "create trigger recusa before insert on cliente for each row begin if new.razao like 'Super%' then "
        "signal sqlstate '45000' set message_text = 'sem supermercados'; end if; end");
    app.exec("update pedido set datahora_recebido = now() - interval 1 hour where codigo = 8");
    module->TimerTimer();
    ServiceState s = saved();
    ASSERT_TRUE(s.pendingAsOf);
    EXPECT_EQ(pendingOf(s), (std::vector<std::string>{"erp cliente 1", "app pedido 1"}));
    ASSERT_TRUE(s.oldestOrderAgeSeconds);
    EXPECT_NEAR(static_cast<double>(*s.oldestOrderAgeSeconds), 3600.0, 120.0);

    erp.exec("drop trigger recusa");
    app.exec("drop trigger recusa");
    module->TimerTimer();
    s = saved();
    EXPECT_EQ(pendingOf(s), std::vector<std::string>{});
    EXPECT_EQ(s.oldestOrderAgeSeconds, std::nullopt);
    // Every table the cycle carries is counted on its side.
    std::vector<std::string> counted;
    for (const auto& p : s.pending)
        counted.push_back(p.side + " " + p.table);
    EXPECT_EQ(counted, (std::vector<std::string>{"erp usuario", "erp parametros", "erp cliente", "erp cidade",
                                                 "erp produto", "erp items_tabela", "erp fotos", "erp pedido",
                                                 "app cliente", "app cidade", "app pedido"}));
}

// A refused row shows as failing with its key and line until it is carried; it is no ill health, but
// --status fails while the last cycle wrote a failure line.
TEST_F(ServiceStatus, RefusedRowsAreFailingWithTheirKeys) {
    app.exec(
        "create trigger recusa before insert on cliente for each row begin if new.razao like 'Super%' then "
        "signal sqlstate '45000' set message_text = 'sem supermercados'; end if; end");
    erp.exec(
        "create trigger recusa before insert on pedido for each row signal sqlstate '45000' set "
        "message_text = 'sem pedidos'");
    module->TimerTimer();

    const ServiceState s = saved();
    ASSERT_EQ(s.cycles.size(), 1u);
    EXPECT_EQ(s.cycles[0].failures, 2u);
    EXPECT_EQ(s.cycles[0].stepFailures, 0u);
    EXPECT_TRUE(s.cycles[0].complete);
    ASSERT_EQ(s.failing.size(), 2u);
    // The sample's log_monitor numbers its lines in codigo.
    const auto lines = erp.rows("select descricao from log_monitor");
    const auto logged = [&](const FailingRow& f) {
        return std::find(lines.begin(), lines.end(), std::vector<std::string>{f.line}) != lines.end();
    };
    const std::string erpKey = erp.scalar("select codigo from cliente where razao like 'Super%'");
    EXPECT_EQ(s.failing[0].side + " " + s.failing[0].table + " " + s.failing[0].key, "erp cliente " + erpKey);
    EXPECT_TRUE(logged(s.failing[0])) << s.failing[0].line;
    EXPECT_EQ(s.failing[1].side + " " + s.failing[1].table + " " + s.failing[1].key, "app pedido 8");
    EXPECT_NE(s.failing[1].line.find("sem pedidos"), std::string::npos) << s.failing[1].line;
    EXPECT_TRUE(logged(s.failing[1])) << s.failing[1].line;
    EXPECT_EQ(s.failingRows, 2u);

    EXPECT_TRUE(healthy());
    EXPECT_EQ(statusExitCode(), 1);
    std::string error;
    const std::string json = service::status::statusJson(*module->statusRecorder().file().read(error),
                                                         service::status::nowMillis());
    EXPECT_NE(json.find("\"key\": \"" + erpKey + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"ok\": false"), std::string::npos) << json;
    const std::string text = metrics();
    for (const char* sample :
         {"synchub_row_failures_total{side=\"erp\",table=\"cliente\"} 1\n",
          "synchub_row_failures_total{side=\"app\",table=\"pedido\"} 1\n",
          "synchub_pending_rows{side=\"app\",table=\"pedido\"} 1\n", "synchub_failing_rows 2\n",
          "synchub_cycles_total 1\n", "synchub_cycle_failures_total 1\n", "synchub_healthy 1\n"})
        EXPECT_NE(text.find(sample), std::string::npos) << sample << text;

    // Mended: the rows go, nothing fails, --status succeeds.
    app.exec("drop trigger recusa");
    erp.exec("drop trigger recusa");
    module->TimerTimer();
    const ServiceState after = saved();
    EXPECT_EQ(after.failing.size(), 0u);
    EXPECT_EQ(after.cycles.back().failures, 0u);
    EXPECT_EQ(statusExitCode(), 0);
    const std::string later = metrics();
    for (const char* sample :
         {"synchub_failing_rows 0\n", "synchub_cycles_total 2\n", "synchub_cycle_failures_total 1\n",
          "synchub_rows_received_total{table=\"pedido\"} 1\n",
          "synchub_oldest_pending_order_age_seconds 0\n"})
        EXPECT_NE(later.find(sample), std::string::npos) << sample << later;
    EXPECT_NE(later.find("synchub_last_success_timestamp_seconds "), std::string::npos);
    EXPECT_NE(later.find("synchub_last_table_success_timestamp_seconds{side=\"app\",table=\"pedido\"} "),
              std::string::npos);
}

// A failure that ends a step, or escapes the cycle, is ill health; the state says which.
TEST_F(ServiceStatus, FailuresThatEndAStepOrTheCycle) {
    erp.exec("rename table fotos to fotos_x");
    module->TimerTimer();
    ServiceState s = saved();
    EXPECT_EQ(s.cycles.back().stepFailures, 1u);
    EXPECT_TRUE(s.cycles.back().complete);
    EXPECT_FALSE(healthy());
    EXPECT_NE(
        service::status::healthOf(s, service::status::nowMillis()).reason.find("a failure ended a step"),
        std::string::npos);
    erp.exec("rename table fotos_x to fotos");

    // The ERP unreachable: the failure escapes the cycle, and the cycle did not run its steps.
    module->con.disconnect();
    module->con.setPort(1);
    EXPECT_ANY_THROW(module->TimerTimer());
    s = saved();
    ASSERT_EQ(s.cycles.size(), 2u);
    EXPECT_FALSE(s.cycles.back().complete);
    EXPECT_EQ(s.cycles.back().failures, 1u);
    EXPECT_FALSE(s.cycleRunningSince);
    EXPECT_FALSE(healthy());
    EXPECT_EQ(statusExitCode(), 1);
}

// The order lane: a tick that imports records it; an idle tick writes nothing.
TEST_F(ServiceStatus, LaneTicksWithWorkAreRecordedIdleOnesNot) {
    module->TimerPedidosTimer();
    const auto afterWork = module->statusRecorder().snapshot();
    ASSERT_TRUE(afterWork->state.lastLaneTick);
    EXPECT_EQ(afterWork->counters.received.at("pedido"), 1u);
    EXPECT_EQ(saved().written, afterWork->state.written);

    module->TimerPedidosTimer();
    EXPECT_EQ(module->statusRecorder().snapshot(), afterWork);
}

}  // namespace
}  // namespace synchub::test
