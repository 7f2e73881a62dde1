#include "sync/Pending.h"

#include <stdexcept>

namespace synchub::sync {
namespace {

// The conditions the exports' selections and the status return select pending rows by (their
// statements keep their own fixed texts), and the imports' own.
const PendingTable kTables[] = {
    {kErpSide, "usuario", "sincronizado = \"N\""},
    {kErpSide, "parametros", "sincronizado = \"N\""},
    {kErpSide, "cliente", "sincronizado = 0 and opcao = \"CLIENTE\""},
    {kErpSide, "cidade", "sincronizado = \"N\""},
    {kErpSide, "produto", "sincronizado = \"N\""},
    {kErpSide, "items_tabela", "coalesce(sincronizado, \"N\") = \"N\""},
    {kErpSide, "fotos", "sincronizado = \"N\""},
    {kErpSide, "pedido", "sincronizado = 0 and id_integracao > 0"},  // a status to return
    {kAppSide, "cliente", "sincronizado = 0"},
    {kAppSide, "cidade", "sincronizado = \"N\""},
    {kAppSide, "pedido", "sincronizado = \"N\""},
};

}  // namespace

std::span<const PendingTable> pendingTables() {
    return kTables;
}

const char* pendingWhere(std::string_view side, std::string_view table) {
    for (const PendingTable& t : kTables) {
        if (side == t.side && table == t.table)
            return t.where;
    }
    throw std::out_of_range("no pending rows of " + std::string(side) + " " + std::string(table));
}

std::string pendingCountSql(std::string_view side) {
    std::string sql;
    for (const PendingTable& t : kTables) {
        if (side != t.side)
            continue;
        sql += (sql.empty() ? "" : " union all ") + std::string("select '") + t.table + "', count(*) from " +
               t.table + " where " + t.where;
    }
    if (side == kAppSide) {
        // The app server's own clock, as it stamped datahora_recebido.
        sql += std::string(" union all select '") + kOldestOrderLabel +
               "', timestampdiff(second, min(datahora_recebido), now()) from pedido where " +
               pendingWhere(kAppSide, "pedido");
    }
    return sql;
}

}  // namespace synchub::sync
