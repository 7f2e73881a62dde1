#include <exception>
#include <string>

#include "db/Names.h"
#include "db/RowCopy.h"
#include "inbound/ImportState.h"
#include "inbound/Inbound.h"
#include "inbound/Messages.h"
#include "inbound/OrderBatch.h"

namespace synchub::inbound {

void Inbound::Recebesincronizmofotos(const std::string& tabela, const std::string& campo_id,
                                     std::int32_t id_interno, std::int32_t id_externo) {
    const std::string erpRows = "select * from " + tabela + " where pedido = " + std::to_string(id_interno);
    try {
        qinternoitem.close();
        qinternoitem.setSql("delete from " + tabela + " where pedido = " + std::to_string(id_interno));
        qinternoitem.execSql();
        qexternoitem.close();
        qexternoitem.setSql("select * from " + tabela + " where pedido = " + std::to_string(id_externo));
        const bool batched = orderBatch != nullptr && tabela == names::kPedidoFotos;
        if (batched) {
            qexternoitem.assign(orderBatch->photos(id_externo));
        } else {
            qexternoitem.open();
        }
        std::size_t row = 0;
        for (; !qexternoitem.eof(); qexternoitem.next()) {
            // Row by row the ERP rows are read afresh for every row; in chunks once per order (the
            // new rows add to the result as they are posted).
            if (settings().lote <= 1 || !qinternoitem.active()) {
                qinternoitem.close();
                qinternoitem.setSql(erpRows);
                // The order has none left (they were deleted above): the table's columns, read once
                // for the chunk, are all its new rows need.
                if (batched) {
                    qinternoitem.assign(orderBatch->erpReadOnce(con, "select * from " + tabela + " limit 0"));
                } else {
                    qinternoitem.open();
                }
            }
            qinternoitem.append();
            db::copyColumns(qexternoitem, qinternoitem, skipChildColumn);
            qinternoitem.set(campo_id, id_interno);
            qinternoitem.post();
            // Each app photo is marked as soon as its copy is in, so a failure leaves the rest pending
            // (in a chunk of orders, with the chunk's markers).
            if (!batched || !orderBatch->markPhoto(orderBatch->photos(id_externo), row)) {
                qexternoitem.edit();
                qexternoitem.set(names::kSincronizado, names::kDoneText);
                qexternoitem.post();
            }
            ++row;
        }
        qinternoitem.close();
        qexternoitem.close();
    } catch (const std::exception& e) {
        Gravalog(childFailureLine(tabela, e.what()));
        throw;
    }
}

}  // namespace synchub::inbound
