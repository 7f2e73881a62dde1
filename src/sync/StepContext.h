#pragma once

#include <cstdint>
#include <string>

#include "db/Connection.h"
#include "sync/CycleTally.h"
#include "sync/Refusals.h"

namespace synchub::sync {

// The settings a synchronisation step reads, as the service read them at start.
struct StepSettings {
    std::string empresa;             // the ERP company, as configured (EMPRESA)
    std::int32_t tipomovimento = 0;  // given to each imported order (TIPOMOVIMENTO)
    std::int32_t historico = 0;      // given to each imported order (HISTORICO)
    std::int32_t tabelacusto = 0;    // price list of imported items' cost; 0 or less: stock entries
    std::int32_t lote = 1000;        // rows per chunk of the set-based synchronisation; 1: row by row
};

// What a synchronisation step takes from the service that runs it: the two connections, the
// settings and the monitor log. Steps never reach the service module any other way.
class StepContext {
  public:
    virtual ~StepContext() = default;
    // The ERP database (con).
    virtual db::Connection& erp() = 0;
    // The app database (con_externo).
    virtual db::Connection& app() = 0;
    // A second session on the ERP database with erp()'s settings, for reading ahead on another
    // thread while erp() writes.
    virtual db::Connection& erpReader() = 0;
    // A third session on the ERP database, for a source read before its step runs.
    virtual db::Connection& erpReadAhead() = 0;
    // A second session on the app database with app()'s settings, for reading ahead likewise.
    virtual db::Connection& appReader() = 0;
    virtual StepSettings settings() const = 0;
    // Writes one line to the monitor log; a failure reaches the caller.
    virtual void Gravalog(const std::string& line) = 0;
    // Counts of the running cycle, for its summary line.
    virtual CycleTally& tally() = 0;
    // The step is done with both sessions: they close now outside a cycle, and stay open for the
    // cycle's next step during one (a reconnect costs several round trips on a distant link).
    virtual void releaseSessions() = 0;
    // True during an order lane tick: rows refused in earlier runs are left for the next cycle.
    virtual bool orderLane() const = 0;
    // Rows refused for their own data in earlier runs of each step, kept while the service runs.
    virtual RefusedRows& refusedRows() = 0;
};

}  // namespace synchub::sync
