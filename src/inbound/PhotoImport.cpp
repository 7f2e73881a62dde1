#include <exception>
#include <string>

#include "db/RowCopy.h"
#include "inbound/ImportState.h"
#include "inbound/Messages.h"
#include "inbound/OrderParts.h"
#include "inbound/RowWriter.h"

namespace synchub::inbound {

void importPhotos(const PartContext& part, const std::string& tabela, const std::string& campo_id,
                  std::int32_t id_interno, std::int32_t id_externo) {
    const std::string erpOrder = std::to_string(id_interno);
    try {
        part.erp().execute("delete from " + tabela + " where pedido = " + erpOrder);
        const db::ResultSet appRows = part.batch.photos(tabela, id_externo);
        db::Query photos(part.context.app());
        photos.setSql("select * from " + tabela + " where pedido = " + std::to_string(id_externo));
        photos.assign(appRows);
        // The order has none left (they were deleted above): the table's columns are all its new
        // rows need.
        db::Query row(part.erp());
        row.setSql("select * from " + tabela + " where pedido = " + erpOrder);
        row.assign(part.batch.erpReadOnce(part.erp(), "select * from " + tabela + " limit 0"));
        RowWriter writer(part.erp(), tabela, static_cast<std::size_t>(part.settings.lote));
        // Each app photo stored is marked, so a failure leaves it and the rest pending.
        const auto write = [&] {
            try {
                writer.write();
            } catch (const std::exception&) {
                for (std::size_t i = 0; i < writer.stored(); ++i)
                    part.batch.markPhoto(appRows, i);
                throw;
            }
            for (std::size_t i = 0; i < writer.stored(); ++i)
                part.batch.markPhoto(appRows, i);
        };
        try {
            for (; !photos.eof(); photos.next()) {
                row.append();
                db::copyColumns(photos, row, skipChildColumn);
                row.set(campo_id, id_interno);
                writer.add(row.insertSql());
            }
        } catch (const std::exception&) {
            // The photos before the one that failed are stored, as when each is written alone.
            write();
            throw;
        }
        write();
    } catch (const std::exception& e) {
        part.log(childFailureLine(tabela, e.what()));
        throw;
    }
}

}  // namespace synchub::inbound
