#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Query.h"
#include "inbound/ItemCosts.h"
#include "inbound/OrderBatch.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

// What the parts of an order (items, photos, installments) work with: the step's connections,
// settings and monitor log, and what the order's chunk read at once and the markers it gathers.
// The parts run inside the ERP transaction of their order; a failure leaves, after the part has
// written its monitor log line where it writes one, with what it stored before it kept.
struct PartContext {
    sync::StepContext& context;
    const sync::StepSettings& settings;
    OrderBatch& batch;
    // The chunk's item costs, by product; nothing when each item is looked up alone.
    const std::optional<ItemCosts>& costs;

    db::Connection& erp() const { return context.erp(); }
    void log(const std::string& line) const { context.Gravalog(line); }
};

// Recebesincronizmoitem: replaces the items of ERP order `id_interno` with copies of the items of app order
// `id_externo`, each with its cost, and logs the item line stamped from `appOrder` (the app order's row). The
// app items are marked with the chunk. On failure logs the line naming `tabela` and rethrows.
void importItems(const PartContext& part, const std::string& tabela, const std::string& campo_id,
                 std::int32_t id_interno, std::int32_t id_externo, const db::Query& appOrder);

// Recebesincronizmofotos: replaces the rows of ERP order `id_interno` in photo table `tabela` with copies of
// app order `id_externo`'s; each app photo stored is marked with the chunk. On failure logs and rethrows.
void importPhotos(const PartContext& part, const std::string& tabela, const std::string& campo_id,
                  std::int32_t id_interno, std::int32_t id_externo);

// geraparcelapedido: writes the installments of ERP order `pedido`: `valor` split over the rows of payment
// condition `condicao`, due in days counted from `data`. Logs nothing; failures after the reads are wrapped.
void generateInstallments(const PartContext& part, std::int32_t pedido, std::int32_t condicao, double valor,
                          const db::DateTime& data);

}  // namespace synchub::inbound
