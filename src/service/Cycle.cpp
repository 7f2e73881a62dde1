#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "db/Names.h"
#include "service/IniFile.h"
#include "service/TcadQuarvex.h"
#include "sync/Pending.h"

namespace synchub::service {

void TcadQuarvex::TimerTimer() {
    Timer.setEnabled(false);
    m_status.cycleBegan();
    // The timer is switched on again on every way out, so the next cycle starts one full
    // interval after this one ended, whatever happened in it. The operator gets a summary line,
    // and the status what the cycle did.
    struct Reenable {
        TcadQuarvex& m;
        std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
        std::uint64_t erp = m.erpStatements();
        std::uint64_t app = m.appStatements();
        int uncaught = std::uncaught_exceptions();
        bool complete = false;
        std::optional<sync::PendingSnapshot> pending = std::nullopt;
        ~Reenable() {
            m.Timer.setEnabled(true);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin);
            m.eventLog().info("Cycle ended after " + std::to_string(ms.count()) +
                              " ms: " + m.m_tally.summary() + "; statements ERP " +
                              std::to_string(m.erpStatements() - erp) + ", app " +
                              std::to_string(m.appStatements() - app));
            m.m_status.cycleEnded(m.m_tally, m.m_refusedRows, complete, std::uncaught_exceptions() > uncaught,
                                  pending);
        }
    } reenable{*this};
    // Both sessions stay open from step to step, and to the next cycle when it comes soon: a
    // reconnect costs several round trips (more with TLS) on a distant link. A session left idle
    // longer is closed, well before a server's wait_timeout would close it.
    struct KeepSessions {
        TcadQuarvex& m;
        explicit KeepSessions(TcadQuarvex& module) : m(module) { m.m_inCycle = true; }
        ~KeepSessions() {
            m.m_inCycle = false;
            const auto interval = m.m_settings.cycleInterval();
            if (interval < 0 || interval > kKeepSessionsUpTo)
                m.releaseSessions();
        }
    } keep{*this};
    m_tally.clear();

    bool answered = false;
    try {
        qparametro.close();
        qparametro.setParam("empresa", toInt32(m_settings.empresa()));
        qparametro.open();
        // The value only proves that the ERP answers for the configured company.
        if (!qparametro.isEmpty())
            (void)qparametro.field("tabelapadrao").asInt();
        answered = true;
    } catch (const std::exception& e) {
        Gravalog(std::string("CONECTANDO TABELA PARAMETROS erro: ") + e.what());
        m_tally.stepEnded();
    }
    if (!answered)
        return;

    using namespace names;
    // The ERP groups the whole stock before it answers: that wait passes while the tables before the
    // stock go.
    m_outbound.readAhead(kEstoque);
    Enviasincronizmo(kUsuario, false);
    Enviasincronizmo(kParametros, false);
    Enviasincronizmo(kFormaPagto, false);
    Enviasincronizmo(kCondicao, false);
    Enviasincronizmo(kCliente, false);
    Enviasincronizmo(kCidade, false);
    Enviasincronizmo(kProduto, false);
    Enviasincronizmo(kEstoque, false);
    Enviasincronizmo(kItemsTabela, false);
    Enviasincronizmo(kFotos, true);
    Recebesincronizmo(kCliente, kIdInternet);
    Recebesincronizmo(kCidade, kCodigo);
    Recebesincronizmo(kPedido, kIdIntegracao);
    EnviaSincronismostatus(kPedido, "status", kIdIntegracao);
    cleanLogMonitor();
    reenable.complete = true;
    reenable.pending = countPending();
}

std::optional<sync::PendingSnapshot> TcadQuarvex::countPending() {
    // One statement on each database; a failure costs the count, never the cycle.
    try {
        sync::PendingSnapshot snapshot;
        for (const auto& [side, connection] :
             {std::pair{sync::kErpSide, &con}, std::pair{sync::kAppSide, &con_externo}}) {
            for (const db::Row& row : connection->select(sync::pendingCountSql(side)).rows) {
                const std::string table = row.at(0).asText();
                if (table == sync::kOldestOrderLabel) {
                    if (!row.at(1).isNull())
                        snapshot.oldestOrderAgeSeconds = std::max<std::int64_t>(0, row.at(1).asInt());
                } else {
                    snapshot.counts.push_back({side, table, row.at(1).asInt()});
                }
            }
        }
        m_pendingProblem.clear();
        return snapshot;
    } catch (const std::exception& e) {
        // Told once, not at every cycle.
        if (m_pendingProblem != e.what())
            m_eventLog.info(std::string("Pending rows not counted: ") + e.what());
        m_pendingProblem = e.what();
        return std::nullopt;
    }
}

void TcadQuarvex::cleanLogMonitor() {
    try {
        const auto deleted = m_logRetention.runIfDue(con, m_settings.logDias(), m_clock.nowMs());
        if (deleted && *deleted > 0) {
            m_eventLog.info("log_monitor: " + std::to_string(*deleted) + " rows older than " +
                            std::to_string(m_settings.logDias()) + " days deleted");
        }
    } catch (const std::exception& e) {
        Gravalog(std::string("LIMPANDO LOG_MONITOR erro: ") + e.what());
        m_tally.stepEnded();
    }
}

void TcadQuarvex::Timer1Timer() {
    // Never alongside start-up: the export waits for the next tick.
    if (m_startRunning)
        return;
    m_tally.clear();
    struct Record {
        TcadQuarvex& m;
        ~Record() { m.m_status.tickEnded(m.m_tally, m.m_refusedRows, false, true); }
    } record{*this};
    Enviasincronizmo(names::kCtReceber, false);
    Timer1.setEnabled(false);
}

}  // namespace synchub::service
