#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "db/Query.h"
#include "inbound/ImportRun.h"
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
// An order's customer still pending in the app is imported first, as the customer import would.
// An order refused for its own data is rolled back whole, told through `run`, and stays pending;
// any other failure leaves with `state` telling where it came and the failing order's transaction
// open for the caller to roll back.
class OrderImport {
  public:
    OrderImport(sync::StepContext& context, ImportState& state, ImportRun& run);

    // Imports the pending orders, found in the ERP by `campo_id`.
    void run(const std::string& campo_id);

  private:
    std::optional<db::ResultSet> importChunk(const std::vector<std::int64_t>& orders, const std::string& next,
                                             const std::string& campo_id);
    // The app order on which m_app stands, which no ERP order holds yet.
    void importNew(const std::string& campo_id);
    // Stores it in the ERP in one transaction, with everything that hangs on it.
    void storeNew(const std::string& campo_id, std::int64_t codigo);
    // Imports the app customer of the order on which m_app stands first, when it is still pending.
    void importCustomer();
    // Fills the new ERP order in m_erp from the app order and the settings (the copy done).
    void completeOrder();
    // The order note and the activity log row of the order just stored in m_erp.
    void reportOrder();

    sync::StepContext& m_context;
    ImportState& m_state;
    ImportRun& m_run;
    std::set<std::int64_t> m_customersTried;  // pending customers imported for an order
    const sync::StepSettings m_settings;
    OrderBatch m_batch;
    CostCache m_costs;
    std::optional<ItemCosts> m_chunkCosts;
    db::Query m_app;  // the chunk of pending app orders
    db::Query m_erp;  // the new ERP order
};

}  // namespace synchub::inbound
