#include "inbound/OrderImport.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "db/Names.h"
#include "db/RowCopy.h"
#include "inbound/Messages.h"
#include "inbound/OrderChain.h"
#include "inbound/Receive.h"
#include "inbound/RetornaValor.h"

namespace synchub::inbound {
namespace {

// A column of the app order, NULL when the app table lacks it.
db::Value appColumn(const db::Query& order, std::string_view name) {
    return order.hasField(name) ? order.field(name) : db::Value();
}

}  // namespace

OrderImport::OrderImport(sync::StepContext& context, ImportState& state, ImportRun& run)
    : m_context(context),
      m_state(state),
      m_run(run),
      m_settings(context.settings()),
      m_batch(context.app()),
      m_costs(context.erp(), m_settings),
      m_app(context.app()),
      m_erp(context.erp()) {}

void OrderImport::run(const std::string& campo_id) {
    const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(m_settings.lote), 100);
    bool first = true;
    try {
        m_run.forEachChunk(m_app, chunk,
                           [&](const std::vector<std::int64_t>& orders, const std::string& next) {
                               // More chunks follow a full first one: their costs are read with it.
                               if (std::exchange(first, false) && orders.size() == chunk) {
                                   m_costs.readAhead(m_context.app());
                               }
                               return importChunk(orders, next, campo_id);
                           });
    } catch (...) {
        try {
            m_batch.flush();
        } catch (const std::exception&) {
            // The orders committed so far stay pending and are only marked by the next cycle.
        }
        throw;
    }
}

std::optional<db::ResultSet> OrderImport::importChunk(const std::vector<std::int64_t>& orders,
                                                      const std::string& next, const std::string& campo_id) {
    std::vector<std::int64_t> clientes;
    for (; !m_app.eof(); m_app.next()) {
        clientes.push_back(m_app.field(names::kCliente).asInt());
    }
    m_app.first();
    m_batch.startChunk(orders, std::move(clientes));
    const Matches matches = erpMatches(m_context.erp(), names::kPedido, campo_id, orders);
    m_chunkCosts.reset();
    try {
        if (const auto products = m_batch.products()) {
            m_chunkCosts = m_costs.costsOf(*products);
        }
    } catch (const std::exception&) {
        // Each item is looked up alone and meets the fault there.
    }
    for (; !m_app.eof(); m_app.next()) {
        const std::int64_t codigo = m_app.field(names::kCodigo).asInt();
        if (const auto it = matches.find(codigo); it != matches.end()) {
            // Already in the ERP: only the app order is marked.
            m_batch.markOrder(codigo, it->second, m_state);
            m_run.carried(codigo);
        } else {
            importNew(campo_id);
        }
    }
    try {
        // A refused item or photo marker is told; the order stays imported (it is no fault of its
        // own) and its rows stay unmarked in the app.
        auto [refused, nextRows] = m_batch.flush(next);
        for (const auto& [table, message] : refused) {
            m_context.Gravalog(childFailureLine(table, message));
        }
        return std::move(nextRows);
    } catch (const std::exception&) {
        // A refused order marker is reported with the state the import had at that order.
        if (m_batch.failedState()) {
            m_state = *m_batch.failedState();
        }
        throw;
    }
}

void OrderImport::importNew(const std::string& campo_id) {
    const std::int64_t codigo = m_app.field(names::kCodigo).asInt();
    importCustomer();
    const OrderBatch::Markers before = m_batch.markers();
    try {
        storeNew(campo_id, codigo);
    } catch (const std::exception& e) {
        // Nothing of the order stays: neither its ERP rows nor the app markers of its items and photos.
        m_batch.restore(before);
        if (!sync::refusedForItsData(e)) {
            throw;
        }
        if (m_context.erp().inTransaction()) {
            m_context.erp().rollback();
        }
        m_run.failed(codigo, e);
        return;
    }
    m_context.tally().received(names::kPedido);
    m_batch.markOrder(codigo, m_state.codPedido, m_state);
    m_run.carried(codigo);
}

void OrderImport::importCustomer() {
    const std::int64_t cliente = m_app.field(names::kCliente).asInt();
    // Once per customer in the import, whatever the chunks: when it cannot be imported, its orders
    // get cliente 0.
    if (!m_batch.customerPending(cliente) || !m_customersTried.insert(cliente).second) {
        return;
    }
    m_batch.customerImported(cliente, receive(m_context, names::kCliente, names::kIdInternet, cliente));
}

void OrderImport::storeNew(const std::string& campo_id, std::int64_t codigo) {
    db::Connection& erp = m_context.erp();
    erp.begin();
    m_erp.setSql("select * from pedido where " + campo_id + " = " + std::to_string(codigo));
    m_erp.assign(m_batch.erpReadOnce(erp, "select * from pedido limit 0"));
    m_erp.append();
    db::copyColumns(m_app, m_erp, skipRowColumn);
    m_erp.set(campo_id, codigo);
    m_state.label = "tabela pedido";
    completeOrder();
    m_erp.post();
    const auto stored = static_cast<std::int32_t>(m_erp.field(names::kCodigo).asInt());
    reportOrder();
    const PartContext part{m_context, m_settings, m_batch, m_chunkCosts};
    runOrderChain(part, m_state, m_app, campo_id, stored);
    erp.commit();
}

void OrderImport::completeOrder() {
    const std::int64_t cliente = m_app.field(names::kCliente).asInt();
    const auto erpClient = m_batch.erpClient(cliente);
    m_erp.set("tipomovimento", m_settings.tipomovimento);
    m_erp.set("historico", m_settings.historico);
    m_erp.set(names::kCliente, erpClient ? erpClient->asInt() : 0);
    m_erp.set(names::kIdIntegracao, m_app.field(names::kCodigo).asInt());
    m_erp.set("nota", 2);
    for (const char* zero : {"vias", "entregador", "quadrante", "prazo_entrega"}) {
        m_erp.set(zero, 0);
    }
    m_erp.set("cobrar_frete", "N");
    m_erp.set("impresso", "N");
    const db::Value totalProduto = appColumn(m_app, "total_produto");
    if (totalProduto.isNull() || totalProduto.asFloat() <= 0) {
        m_erp.set("total_produto", appColumn(m_app, "total"));
    }
    for (const char* amount : {"frete", "desconto"}) {
        if (appColumn(m_app, amount).isNull()) {
            m_erp.set(amount, 0);
        }
    }
}

void OrderImport::reportOrder() {
    m_context.Gravalog(orderNote(m_app));
    const std::int64_t empresa = m_erp.field("empresa").asInt();
    const std::int64_t usuario = m_erp.field("usuario").asInt();
    const std::int64_t setor = m_erp.field("setor").asInt();
    retornaValor(m_context, activityLogInsert(m_context.erp(), empresa, usuario, setor, orderNote(m_app)),
                 "E");
}

}  // namespace synchub::inbound
