#include "db/Names.h"
#include "outbound/Hooks.h"
#include "outbound/Outbound.h"
#include "outbound/RowSupport.h"

namespace synchub::outbound {

void zeroItemCodigo(RowContext& ctx) {
    // The app numbers its price list items itself; the ERP's codigo means nothing there.
    if (hasExactField(ctx.source, names::kCodigo) && ctx.app.hasField(names::kCodigo)) {
        ctx.app.set(names::kCodigo, 0);
    }
}

bool priceListHidden(const db::Query& source) {
    return source.field("mostrarnoapp").asText() != "S";
}

const char* const kReceivableInsert =
    "insert into financeiro (ct_receber, cliente, parcela, vencimento, valor)values";

std::string receivableRow(db::Connection& app, const SourceField& source) {
    // A DECIMAL amount goes in exactly; NULL gives 0 as it would read as a float.
    const db::Value& valor = source("valor");
    return "(" + std::to_string(source("ct_receber").asInt()) + ", " +
           std::to_string(source("cliente").asInt()) + ", " + std::to_string(source("parcela").asInt()) +
           ", " + app.literal(source("vencimento").asDateTime()) + ", " +
           app.literal(valor.kind() == db::Kind::Decimal ? valor : db::Value(valor.asFloat())) + ")";
}

void insertReceivable(RowContext& ctx) {
    const db::Query& source = ctx.source;
    db::Query& insert = ctx.app;
    insert.close();
    insert.setSql(
        "insert into financeiro (ct_receber, cliente, parcela, vencimento, valor)values(:ct_receber, "
        ":cliente, "
        ":parcela, :vencimento, :valor)");
    for (const char* column : {"ct_receber", "cliente", "parcela"}) {
        insert.setParam(column, source.field(column).asInt());
    }
    insert.setParam("vencimento", source.field("vencimento").asDateTime());
    // A DECIMAL amount goes in exactly; NULL gives 0 as it would read as a float.
    const db::Value& valor = source.field("valor");
    insert.setParam("valor", valor.kind() == db::Kind::Decimal ? valor : db::Value(valor.asFloat()));
    insert.execSql();
}

}  // namespace synchub::outbound
