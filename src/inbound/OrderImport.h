#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Query.h"
#include "inbound/ImportState.h"
#include "inbound/ItemCosts.h"
#include "inbound/OrderBatch.h"
#include "inbound/PendingRows.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

// The import of the app's pending orders, a chunk of LOTE orders (at most 100: photos may be large)
// at a time: each chunk's customers, items and photos are read from the app at once, each new order
// goes to the ERP with everything that hangs on it in its own transaction, and the chunk's app
// markers follow with one batch once the orders are committed, also when the import stops half-way.
// A failure leaves with `state` telling where it came and the failing order's transaction open for
// the caller to roll back.
class OrderImport {
  public:
    OrderImport(sync::StepContext& context, ImportState& state);

    // Imports the pending orders, found in the ERP by `campo_id`.
    void run(const std::string& campo_id);

  private:
    std::optional<db::ResultSet> importChunk(const std::vector<std::int64_t>& orders, const std::string& next,
                                             const std::string& campo_id);
    // The app order on which m_app stands, which no ERP order holds yet.
    void importNew(const std::string& campo_id);
    // Fills the new ERP order in m_erp from the app order and the settings (the copy done).
    void completeOrder();
    // The order note and the activity log row of the order just stored in m_erp.
    void reportOrder();

    sync::StepContext& m_context;
    ImportState& m_state;
    const sync::StepSettings m_settings;
    OrderBatch m_batch;
    CostCache m_costs;
    std::optional<ItemCosts> m_chunkCosts;
    db::Query m_app;  // the chunk of pending app orders
    db::Query m_erp;  // the new ERP order
};

}  // namespace synchub::inbound
