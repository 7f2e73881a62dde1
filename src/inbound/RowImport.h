#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Query.h"
#include "inbound/ImportRun.h"
#include "inbound/ImportState.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

// The import of the app's pending customers or cities: a chunk of LOTE app rows at a time, the ERP
// rows that hold them found with one statement, the missing ones created one by one, and the
// chunk's app markers written with one batch, also when the import stops half-way (the rows carried
// over by then are marked). A row refused for its own data goes to `run` and stays pending; any other
// failure leaves with `state` telling where it came.
class RowImport {
  public:
    RowImport(sync::StepContext& context, ImportState& state, ImportRun& run);

    // Imports the pending rows of `tabela` ("cliente" or "cidade"), found in the ERP by `campo_id`.
    // Returns the ERP codigo of the last row carried over.
    std::optional<std::int64_t> run(const std::string& tabela, const std::string& campo_id);

  private:
    sync::StepContext& m_context;
    ImportState& m_state;
    ImportRun& m_run;
    db::Query m_app;  // the chunk of pending app rows
    db::Query m_erp;  // the new ERP row
};

}  // namespace synchub::inbound
