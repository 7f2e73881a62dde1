#pragma once

#include <cstdint>
#include <string>

#include "db/Query.h"
#include "inbound/ImportState.h"
#include "inbound/OrderParts.h"

namespace synchub::inbound {

// What hangs on a new ERP order, stored in the running transaction from the app order on which
// `appOrder` stands: reads the order back, imports its items and photos, generates its
// installments and posts the chat message. A failure of the order's own cancels it (status "C",
// the reason in its note) with what was stored before the failure kept, and is logged; a failure of
// the set-up or the moment leaves, for the transaction to be rolled back. `stored` is the number
// the ERP gave the order, shown when even reading it back fails.
void runOrderChain(const PartContext& part, ImportState& state, const db::Query& appOrder,
                   const std::string& campo_id, std::int32_t stored);

}  // namespace synchub::inbound
