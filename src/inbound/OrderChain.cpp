#include "inbound/OrderChain.h"

#include <exception>

#include "db/Error.h"
#include "db/Names.h"
#include "inbound/Messages.h"
#include "inbound/RetornaValor.h"

namespace synchub::inbound {

void runOrderChain(const PartContext& part, ImportState& state, const db::Query& appOrder,
                   const std::string& campo_id, std::int32_t stored) {
    const auto codigo = static_cast<std::int32_t>(appOrder.field(names::kCodigo).asInt());
    try {
        db::Query order(part.erp());
        order.setSql("select codigo, condicao, soma, data from pedido where " + campo_id + " = " +
                     std::to_string(codigo));
        order.open();
        state.codPedido = static_cast<std::int32_t>(order.field(names::kCodigo).asInt());
        const auto condicao = static_cast<std::int32_t>(order.field("condicao").asInt());
        const double soma = order.field("soma").asFloat();
        const db::DateTime data = order.field("data").asDateTime();

        state.label = "tabela items_pedido";
        importItems(part, names::kItemsPedido, "pedido", state.codPedido, codigo, appOrder);
        state.label = "tabela pedido_fotos";
        importPhotos(part, names::kPedidoFotos, "pedido", state.codPedido, codigo);
        state.label = "tabela parcelas_pedido";
        generateInstallments(part, state.codPedido, condicao, soma, data);
        retornaValor(part.context, chatInsert(state.codPedido), "E");
    } catch (const std::exception& e) {
        // A missing table or column, a refused privilege, a lost connection or a lock is no fault of
        // this order: cancelling it would lose it for good. It goes to the table's handler, which
        // rolls the whole order back and leaves it pending for the next cycle.
        if (const auto* error = dynamic_cast<const db::Error*>(&e); error && error->fromEnvironment()) {
            throw;
        }
        // The order was stored in this very transaction, so its number is known even when reading
        // it back failed. When the ERP connection itself was lost, quoting the note fails too and that
        // failure leaves for the table's handler, which rolls the whole order back.
        state.codPedido = stored;
        retornaValor(part.context, cancelOrder(part.erp(), e.what(), codigo), "E");
        part.log(orderFailureLine(state.label, state.codPedido, codigo, e.what()));
        part.context.tally().failure();
    }
}

}  // namespace synchub::inbound
