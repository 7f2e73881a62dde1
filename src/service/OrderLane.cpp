// The order lane: between cycles, the imports of customers, cities and orders and the status return,
// whenever one small statement per database finds something for them. Idle ticks write nothing.
#include <string>

#include "db/Names.h"
#include "service/TcadQuarvex.h"
#include "sync/Pending.h"

namespace synchub::service {
namespace {

// "and codigo not in (...)" for the rows of `step` refused before: those wait for the next cycle.
std::string notRefused(const sync::RefusedRows& refused, const std::string& step) {
    const std::string keys = refused.integerKeys(step);
    return keys.empty() ? std::string() : " and codigo not in (" + keys + ")";
}

// "exists(...)": whether `table` on `side` holds a pending row that `step` has not refused before.
std::string anyPending(const sync::RefusedRows& refused, const char* side, const char* table,
                       const std::string& step) {
    return std::string("exists(select 1 from ") + table + " where " + sync::pendingWhere(side, table) +
           notRefused(refused, step) + ")";
}

}  // namespace

void TcadQuarvex::TimerPedidosTimer() {
    // Never alongside start-up; the cycle and the receivables export run on this same thread.
    if (m_startRunning)
        return;
    TimerPedidos.setEnabled(false);
    // The next tick comes one interval after this one ended; the sessions stay open for it when it
    // comes soon, as between cycles.
    // What a tick that ran a step did goes to the status.
    struct Lane {
        TcadQuarvex& m;
        bool ranSteps = false;
        explicit Lane(TcadQuarvex& module) : m(module) {
            m.m_inCycle = m.m_inLane = true;
            m.m_tally.clear();
        }
        ~Lane() {
            m.m_inCycle = m.m_inLane = false;
            if (m.m_settings.orderLaneInterval() > kKeepSessionsUpTo)
                m.releaseSessions();
            m.TimerPedidos.setEnabled(true);
            m.m_status.tickEnded(m.m_tally, m.m_refusedRows, true, ranSteps);
        }
    } lane{*this};

    using namespace names;
    const sync::RefusedRows& refused = m_refusedRows;
    bool app[3] = {false, false, false};
    bool erp = false;
    try {
        const db::ResultSet pending =
            con_externo.select("select " + anyPending(refused, sync::kAppSide, kCliente, "receber cliente") +
                               ", " + anyPending(refused, sync::kAppSide, kCidade, "receber cidade") + ", " +
                               anyPending(refused, sync::kAppSide, kPedido, "receber pedido"));
        for (int i = 0; i < 3; ++i)
            app[i] = pending.rows.at(0).at(static_cast<std::size_t>(i)).asInt() != 0;
        erp = con.select("select " + anyPending(refused, sync::kErpSide, kPedido, "enviar status pedido"))
                  .rows.at(0)
                  .at(0)
                  .asInt() != 0;
    } catch (const std::exception& e) {
        // A database that does not answer: the next cycle says so in the monitor log.
        m_eventLog.info(std::string("Order lane: ") + e.what());
        con_externo.disconnect();
        con.disconnect();
        return;
    }
    lane.ranSteps = app[0] || app[1] || app[2] || erp;
    if (app[0])
        Recebesincronizmo(kCliente, kIdInternet);
    if (app[1])
        Recebesincronizmo(kCidade, kCodigo);
    if (app[2])
        Recebesincronizmo(kPedido, kIdIntegracao);
    if (erp)
        EnviaSincronismostatus(kPedido, "status", kIdIntegracao);
}

}  // namespace synchub::service
