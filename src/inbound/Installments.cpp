#include <chrono>
#include <exception>
#include <string>

#include "db/Error.h"
#include "db/Names.h"
#include "inbound/OrderParts.h"
#include "inbound/RowWriter.h"
#include "inbound/Stamps.h"

namespace synchub::inbound {
namespace {

db::Date plusDays(const db::Date& date, std::int64_t days) {
    using namespace std::chrono;
    const year_month_day start{year{date.year}, month{static_cast<unsigned>(date.month)},
                               day{static_cast<unsigned>(date.day)}};
    const year_month_day due{sys_days{start} + std::chrono::days{days}};
    return db::Date{static_cast<int>(due.year()), static_cast<int>(static_cast<unsigned>(due.month())),
                    static_cast<int>(static_cast<unsigned>(due.day()))};
}

}  // namespace

// Installment k falls due on `data` plus the periodo of condition rows 1 to k: the first after the
// first row's periodo, and with equal periodo P on every row k x P days after `data`.
void generateInstallments(const PartContext& part, std::int32_t pedido, std::int32_t condicao, double valor,
                          const db::DateTime& data) {
    if (valor == 0.0) {
        return;
    }
    // A condition's rows are read once for the import; a new order has no installments yet, so the
    // table's columns are all its new rows need.
    db::Query conditions(part.erp());
    conditions.setSql("select * from items_condicao where condicao= " + std::to_string(condicao) +
                      " order by ordem");
    conditions.assign(part.batch.erpReadOnce(part.erp(), conditions.sql()));
    db::Query parcelas(part.erp());
    parcelas.setSql("select * from parcelas_pedido where pedido = :pedido");
    parcelas.setParam("pedido", pedido);
    parcelas.assign(part.batch.erpReadOnce(part.erp(), "select * from parcelas_pedido limit 0"));
    RowWriter writer(part.erp(), names::kParcelasPedido, static_cast<std::size_t>(part.settings.lote));
    const auto add = [&](std::int32_t parcela, double share, const db::Date& vencimento) {
        parcelas.append();
        parcelas.set("pedido", pedido);
        parcelas.set("parcela", parcela);
        parcelas.set("valor", share);
        parcelas.set("vencimento", vencimento);
        writer.add(parcelas.insertSql());
    };
    try {
        try {
            if (conditions.isEmpty()) {
                add(1, valor, localNow().date);
            } else {
                const double share = valor / static_cast<double>(conditions.recordCount());
                db::Date due = data.date;
                std::int32_t parcela = 1;
                for (; !conditions.eof(); conditions.next()) {
                    due = plusDays(due, conditions.field("periodo").asInt());
                    add(parcela++, share, due);
                }
            }
        } catch (const std::exception&) {
            // The installments before the one that failed are stored, as when each is written alone.
            writer.write();
            throw;
        }
        writer.write();
    } catch (const db::Error& e) {
        throw db::Error("Erro ao gerar parcela:" + std::string(e.what()), e.number(), e.sqlstate(),
                        e.statement());
    } catch (const std::exception& e) {
        throw db::Error("Erro ao gerar parcela:" + std::string(e.what()));
    }
}

}  // namespace synchub::inbound
