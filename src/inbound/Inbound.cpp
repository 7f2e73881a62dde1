#include "inbound/Inbound.h"

#include <exception>
#include <optional>
#include <vector>

#include "db/Names.h"
#include "db/Query.h"
#include "inbound/Messages.h"
#include "inbound/OrderBatch.h"
#include "inbound/OrderParts.h"
#include "inbound/Receive.h"
#include "inbound/RetornaValor.h"

namespace synchub::inbound {
namespace {

// Runs `part` as the order import runs it, with a chunk of app order `id_externo` when it reads one.
template <typename Part>
void runPartAlone(sync::StepContext& context, std::optional<std::int32_t> id_externo, Part&& part) {
    const sync::StepSettings settings = context.settings();
    db::Connection& erp = context.erp();
    OrderBatch batch(context.app());
    if (id_externo) {
        batch.startChunk({*id_externo}, {});
    }
    CostCache costs(erp, settings);
    std::optional<ItemCosts> chunkCosts;
    try {
        if (const auto products = batch.products()) {
            chunkCosts = costs.costsOf(*products);
        }
    } catch (const std::exception&) {
        // Each item is looked up alone and meets the fault there.
    }
    erp.begin();
    try {
        part(PartContext{context, settings, batch, chunkCosts});
    } catch (...) {
        // What the part stored before its failure stays, as do the markers of what it stored.
        if (erp.inTransaction()) {
            try {
                erp.commit();
            } catch (const std::exception&) {
                erp.rollback();
            }
        }
        batch.flush();
        throw;
    }
    erp.commit();
    batch.flush();
}

}  // namespace

void Inbound::Recebesincronizmo(const std::string& tabela, const std::string& campo_id) {
    receive(m_context, tabela, campo_id);
}

void Inbound::Recebesincronizmoitem(const std::string& tabela, const std::string& campo_id,
                                    std::int32_t id_interno, std::int32_t id_externo) {
    // The item line is stamped from the app order's row.
    db::Query order(m_context.app());
    order.setSql("select * from pedido where codigo = " + std::to_string(id_externo));
    order.open();
    runPartAlone(m_context, id_externo, [&](const PartContext& part) {
        importItems(part, tabela, campo_id, id_interno, id_externo, order);
    });
}

void Inbound::Recebesincronizmofotos(const std::string& tabela, const std::string& campo_id,
                                     std::int32_t id_interno, std::int32_t id_externo) {
    runPartAlone(m_context, id_externo, [&](const PartContext& part) {
        importPhotos(part, tabela, campo_id, id_interno, id_externo);
    });
}

void Inbound::geraparcelapedido(std::int32_t pedido, std::int32_t condicao, double valor,
                                const db::DateTime& data) {
    runPartAlone(m_context, std::nullopt,
                 [&](const PartContext& part) { generateInstallments(part, pedido, condicao, valor, data); });
}

std::string Inbound::RetornaValor(const std::string& sql, const std::string& tipo,
                                  [[maybe_unused]] db::Connection& servidor) {
    return retornaValor(m_context, sql, tipo);
}

}  // namespace synchub::inbound
