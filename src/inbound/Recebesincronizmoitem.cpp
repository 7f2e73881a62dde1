#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "db/BulkInsert.h"
#include "db/Error.h"
#include "db/RowCopy.h"
#include "inbound/ImportState.h"
#include "inbound/Inbound.h"
#include "inbound/ItemCosts.h"
#include "inbound/Messages.h"
#include "inbound/OrderBatch.h"

namespace synchub::inbound {

void Inbound::Recebesincronizmoitem(const std::string& tabela, const std::string& campo_id,
                                    std::int32_t id_interno, std::int32_t id_externo) {
    const std::string erpOrder = std::to_string(id_interno);
    const std::string appOrder = std::to_string(id_externo);
    try {
        Qaux.close();
        qauxext.close();
        qinternoitem.close();
        qinternoitem.setSql("delete from items_pedido where pedido = " + erpOrder);
        qinternoitem.execSql();
        qexternoitem.close();
        qexternoitem.setSql(
            "select items_pedido.*, produto.nome as descricao from items_pedido left outer join produto on "
            "produto.codigo = items_pedido.produto  where items_pedido.pedido = " +
            appOrder);
        if (orderBatch != nullptr) {
            qexternoitem.assign(orderBatch->items(id_externo));
        } else {
            qexternoitem.open();
        }
        // Costs read for the whole chunk of orders, or for this order with one statement.
        std::optional<ItemCosts> costs;
        if (orderBatch != nullptr && orderBatch->costs()) {
            costs = *orderBatch->costs();
        } else if (settings().lote > 1) {
            std::vector<db::Value> produtos;
            for (qexternoitem.first(); !qexternoitem.eof(); qexternoitem.next()) {
                produtos.push_back(qexternoitem.field("produto"));
            }
            qexternoitem.first();
            costs = itemCosts(*this, produtos);
        }
        // The ERP row of the app item on which qexternoitem stands, started and filled; `post` sends it.
        const auto fillItem = [&](bool rowByRow) {
            if (rowByRow || !qinternoitem.active()) {
                // Row by row the ERP rows are read afresh for every row. In a chunk of orders the
                // order has no ERP items left (they were deleted above): the table's columns, read
                // once for the chunk, are all its new rows need.
                qinternoitem.close();
                qinternoitem.setSql("select * from items_pedido where pedido = " + erpOrder);
                if (!rowByRow && orderBatch != nullptr) {
                    qinternoitem.assign(orderBatch->erpReadOnce(con, "select * from items_pedido limit 0"));
                } else {
                    qinternoitem.open();
                }
            }
            qinternoitem.append();
            db::copyColumns(qexternoitem, qinternoitem, skipChildColumn);
            qinternoitem.set(campo_id, id_interno);
            qinternoitem.set("custo",
                             costs ? costOf(*costs, qexternoitem.field("produto")) : itemCost(*this));
        };
        const auto rowByRow = [&] {
            for (qexternoitem.first(); !qexternoitem.eof(); qexternoitem.next()) {
                fillItem(true);
                qinternoitem.post();
            }
        };
        if (settings().lote <= 1) {
            rowByRow();
        } else {
            // The order's items in one multi-row INSERT. When it is refused, the items are written
            // again one by one, which stops at the refused item with its own message.
            db::BulkInsert inserts(con.maxStatementBytes());
            for (; !qexternoitem.eof(); qexternoitem.next()) {
                fillItem(false);
                const auto [head, row] = qinternoitem.insertSql();
                inserts.add(head, row);
            }
            qinternoitem.close();
            db::insertOrReplay(con, inserts, [&] {
                con.execute("delete from items_pedido where pedido = " + erpOrder);
                rowByRow();
            });
        }
        if (orderBatch != nullptr) {
            orderBatch->markItems(id_externo);
        } else {
            qauxext.setSql("update items_pedido set sincronizado = \"S\" where pedido = " + appOrder);
            qauxext.execSql();
            qauxext.close();
        }
        qinternoitem.close();
        qexternoitem.close();
        Gravalog(itemLine(qexterno));
    } catch (const std::exception& e) {
        Gravalog(childFailureLine(tabela, e.what()));
        throw;
    }
}

}  // namespace synchub::inbound
