#include <exception>
#include <string>

#include "db/Names.h"
#include "db/RowCopy.h"
#include "inbound/ImportState.h"
#include "inbound/Messages.h"
#include "inbound/OrderParts.h"
#include "inbound/RowWriter.h"

namespace synchub::inbound {

void importItems(const PartContext& part, const std::string& tabela, const std::string& campo_id,
                 std::int32_t id_interno, std::int32_t id_externo, const db::Query& appOrder) {
    const std::string erpOrder = std::to_string(id_interno);
    try {
        part.erp().execute("delete from items_pedido where pedido = " + erpOrder);
        db::Query items(part.context.app());
        items.setSql(
            "select items_pedido.*, produto.nome as descricao from items_pedido left outer join produto on "
            "produto.codigo = items_pedido.produto  where items_pedido.pedido = " +
            std::to_string(id_externo));
        items.assign(part.batch.items(id_externo));
        // The order has no ERP items left (they were deleted above): the table's columns, read once
        // for the import, are all its new rows need.
        db::Query row(part.erp());
        row.setSql("select * from items_pedido where pedido = " + erpOrder);
        row.assign(part.batch.erpReadOnce(part.erp(), "select * from items_pedido limit 0"));
        RowWriter writer(part.erp(), names::kItemsPedido, static_cast<std::size_t>(part.settings.lote));
        try {
            for (; !items.eof(); items.next()) {
                row.append();
                db::copyColumns(items, row, skipChildColumn);
                row.set(campo_id, id_interno);
                const db::Value& produto = items.field("produto");
                row.set("custo", part.costs ? costOf(*part.costs, produto)
                                            : itemCost(part.erp(), part.settings, produto));
                writer.add(row.insertSql());
            }
        } catch (const std::exception&) {
            // The items before the one that failed are stored, as when each is written alone.
            writer.write();
            throw;
        }
        writer.write();
        part.batch.markItems(id_externo);
        part.log(itemLine(appOrder));
    } catch (const std::exception& e) {
        part.log(childFailureLine(tabela, e.what()));
        throw;
    }
}

}  // namespace synchub::inbound
