#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "db/Query.h"
#include "inbound/Inbound.h"
#include "outbound/Outbound.h"
#include "service/EventLog.h"
#include "service/LogRetention.h"
#include "service/Settings.h"
#include "service/TimerLoop.h"
#include "service/status/StatusRecorder.h"
#include "sync/Pending.h"
#include "sync/StepContext.h"

namespace synchub::service {
namespace status {
class MetricsServer;
}

// The service module: owns both connections, the two timers, the settings read at start and the
// synchronisation steps, which it calls in the cycle's order; they all run one after the other on
// the thread of the TimerLoop. The steps reach it only through StepContext.
class TcadQuarvex : public sync::StepContext {
  public:
    // `iniPath` is the MONITOR.INI that ServiceStart reads.
    TcadQuarvex(TimerLoop& loop, std::filesystem::path iniPath, EventLog eventLog = EventLog());
    ~TcadQuarvex() override;
    TcadQuarvex(const TcadQuarvex&) = delete;
    TcadQuarvex& operator=(const TcadQuarvex&) = delete;

    // --- Start-up, monitor log, cycle --------------------------------------------------------
    // Reads MONITOR.INI, proves both connections and arms the cycle timer. `Started` tells whether
    // the service runs afterwards. A bad integer setting leaves it as an exception.
    void ServiceStart(bool& Started);
    // Writes one row to log_monitor; a failure reaches the caller.
    void Gravalog(const std::string& log) override;
    // One synchronisation cycle (cycle timer tick).
    void TimerTimer();
    // The one-shot receivables export (start timer tick).
    void Timer1Timer();
    // One tick of the order lane (TEMPOPEDIDOS): the imports and the status return, when there is
    // something for them.
    void TimerPedidosTimer();
    // True while ServiceStart runs; the one-shot export waits for it to end.
    bool startRunning() const { return m_startRunning.load(); }
    // Why the last ServiceStart set Started to false (its monitor log line); empty otherwise.
    const std::string& startFailure() const { return m_startFailure; }

    // --- The steps, under their names -------------------------------------------------------
    void Enviasincronizmo(const std::string& tabela, bool foto) { m_outbound.Enviasincronizmo(tabela, foto); }
    void EnviaSincronismostatus(const std::string& tabela, const std::string& campo_status,
                                const std::string& campo_codigo_interno) {
        m_outbound.EnviaSincronismostatus(tabela, campo_status, campo_codigo_interno);
    }
    void Recebesincronizmo(const std::string& tabela, const std::string& campo_id) {
        m_inbound.Recebesincronizmo(tabela, campo_id);
    }
    void Recebesincronizmoitem(const std::string& tabela, const std::string& campo_id,
                               std::int32_t id_interno, std::int32_t id_externo) {
        m_inbound.Recebesincronizmoitem(tabela, campo_id, id_interno, id_externo);
    }
    void Recebesincronizmofotos(const std::string& tabela, const std::string& campo_id,
                                std::int32_t id_interno, std::int32_t id_externo) {
        m_inbound.Recebesincronizmofotos(tabela, campo_id, id_interno, id_externo);
    }
    void geraparcelapedido(std::int32_t pedido, std::int32_t condicao, double valor,
                           const db::DateTime& data) {
        m_inbound.geraparcelapedido(pedido, condicao, valor, data);
    }
    std::string RetornaValor(const std::string& sql, const std::string& tipo, db::Connection& servidor) {
        return m_inbound.RetornaValor(sql, tipo, servidor);
    }
    inbound::Inbound& inbound() { return m_inbound; }
    outbound::Outbound& outbound() { return m_outbound; }

    // --- StepContext -------------------------------------------------------------------------
    db::Connection& erp() override { return con; }
    db::Connection& app() override { return con_externo; }
    db::Connection& erpReader() override;
    db::Connection& appReader() override;
    db::Connection& erpReadAhead() override;
    // Statements sent on all sessions with each database, for the cycle's summary line.
    std::uint64_t erpStatements() const {
        return con.statementCount() + con_leitura.statementCount() + con_leitura_previa.statementCount();
    }
    std::uint64_t appStatements() const {
        return con_externo.statementCount() + con_leitura_externo.statementCount();
    }
    sync::StepSettings settings() const override { return m_stepSettings; }
    sync::CycleTally& tally() override { return m_tally; }
    sync::RefusedRows& refusedRows() override { return m_refusedRows; }
    void releaseSessions() override;
    bool orderLane() const override { return m_inLane; }

    // --- Components, in declaration order --------------------------------------------------
    ServiceTimer Timer;
    db::Connection con;
    db::Connection con_externo;
    db::Connection con_leitura;          // reads ahead for the exports, with con's settings
    db::Connection con_leitura_externo;  // reads the app ahead for the exports, with con_externo's
    db::Connection con_leitura_previa;   // reads a source before its step runs, with con's settings
    db::Query qparametro;
    db::Query qlog;
    ServiceTimer Timer1;
    ServiceTimer TimerPedidos;  // the order lane; enabled at start when TEMPOPEDIDOS is above 0

    // --- Settings -----------------------------------------------------------------------------
    // What ServiceStart read from MONITOR.INI; the defaults before it ran.
    const Settings& serviceSettings() const { return m_settings; }
    // Replaces them, as ServiceStart does once it has read the file (tests set theirs so). A value
    // that start-up refuses throws its message and leaves the settings as they were.
    void useSettings(Settings settings);

    const std::filesystem::path& iniPath() const { return m_iniPath; }
    const EventLog& eventLog() const { return m_eventLog; }
    // What the service did, for synchub --status and the metrics.
    const status::StatusRecorder& statusRecorder() const { return m_status; }
    // Serves the metrics and health on METRICS (host:port) until the module ends, when the key is
    // set; a port that cannot be taken is told in the event log and the service goes on without.
    void serveMetrics();

  private:
    // Deletes the monitor log's old rows when LOGDIAS asks and a day has passed; a failure is
    // logged as a step's is.
    void cleanLogMonitor();
    // The pending rows on each side, one statement each, at a cycle's end; nothing when that fails.
    std::optional<sync::PendingSnapshot> countPending();

    const Clock& m_clock;
    std::filesystem::path m_iniPath;
    EventLog m_eventLog;
    std::atomic<bool> m_startRunning{false};
    std::string m_startFailure;
    Settings m_settings;
    sync::StepSettings m_stepSettings;  // built from m_settings, for the steps
    sync::CycleTally m_tally;
    sync::RefusedRows m_refusedRows;
    // Both sessions stay open between cycles (or lane ticks) that come within this many
    // milliseconds; a server's wait_timeout is far longer.
    static constexpr std::int64_t kKeepSessionsUpTo = 30000;
    bool m_inCycle = false;  // steps keep both sessions open for the next one
    bool m_inLane = false;   // an order lane tick runs
    LogRetention m_logRetention;
    outbound::Outbound m_outbound;
    inbound::Inbound m_inbound;
    status::StatusRecorder m_status;
    std::string m_pendingProblem;  // the last failure to count pending rows, told once
    // Declared last: it reads m_status from its own thread and stops first.
    std::unique_ptr<status::MetricsServer> m_metrics;
};

}  // namespace synchub::service
