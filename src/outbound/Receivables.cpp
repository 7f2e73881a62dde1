/*
 * Turns each receivable row into a values tuple for the app's financeiro table, amount and due
 * date as literals of the app connection, and packs the tuples into as few multi-row INSERT
 * statements as its statement size limit allows.
 */
#include "outbound/Receivables.h"

#include "db/BulkInsert.h"
#include "outbound/SourceColumns.h"

namespace synchub::outbound {

namespace {

constexpr const char* kReceivableInsert =
    "insert into financeiro (ct_receber, cliente, parcela, vencimento, valor)values";

}  // namespace

std::vector<std::string> receivableInserts(db::Connection& app, const db::ResultSet& rows) {
    // Statements are kept within the app connection's maximum statement size.
    db::BulkInsert inserts(app.maxStatementBytes());
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const SourceColumns source(rows, r);
        // A DECIMAL amount goes in exactly; NULL gives 0 as it would read as a float.
        const db::Value& valor = source("valor");
        inserts.add(
            kReceivableInsert,
            "(" + std::to_string(source("ct_receber").asInt()) + ", " +
                std::to_string(source("cliente").asInt()) + ", " + std::to_string(source("parcela").asInt()) +
                ", " + app.literal(source("vencimento").asDateTime()) + ", " +
                app.literal(valor.kind() == db::Kind::Decimal ? valor : db::Value(valor.asFloat())) + ")");
    }
    return inserts.take();
}

}  // namespace synchub::outbound
