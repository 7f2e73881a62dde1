#include <chrono>
#include <exception>
#include <string>

#include "db/BulkInsert.h"
#include "db/Error.h"
#include "inbound/Inbound.h"
#include "inbound/OrderBatch.h"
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

// Starts and fills one installment row; with `bulk` it is added there instead of posted.
void addInstallment(db::Query& parcelas, std::int32_t pedido, std::int32_t parcela, double valor,
                    const db::Date& vencimento, db::BulkInsert* bulk) {
    parcelas.append();
    parcelas.set("pedido", pedido);
    parcelas.set("parcela", parcela);
    parcelas.set("valor", valor);
    parcelas.set("vencimento", vencimento);
    if (bulk == nullptr) {
        parcelas.post();
        return;
    }
    const auto [head, row] = parcelas.insertSql();
    bulk->add(head, row);
}

}  // namespace

// Installment k falls due on `data` plus the periodo of condition rows 1 to k: the first after the
// first row's periodo, and with equal periodo P on every row k x P days after `data`.
void Inbound::geraparcelapedido(std::int32_t pedido, std::int32_t condicao, double valor,
                                const db::DateTime& data) {
    if (valor == 0.0) {
        return;
    }
    Qaux.close();
    Qaux.setSql("select * from items_condicao where condicao= " + std::to_string(condicao) +
                " order by ordem");
    // In a chunk of orders, a condition's rows are read once for the chunk; the order's own
    // installments (a new order has none) are not needed, only the table's columns.
    const bool inChunk = orderBatch != nullptr && settings().lote > 1;
    if (inChunk) {
        Qaux.assign(orderBatch->erpReadOnce(con, Qaux.sql()));
    } else {
        Qaux.open();
    }
    qparcelas.close();
    qparcelas.setParam("pedido", pedido);
    if (inChunk) {
        qparcelas.assign(orderBatch->erpReadOnce(con, "select * from parcelas_pedido limit 0"));
    } else {
        qparcelas.open();
    }
    try {
        const auto write = [&](db::BulkInsert* bulk) {
            if (Qaux.isEmpty()) {
                addInstallment(qparcelas, pedido, 1, valor, localNow().date, bulk);
            } else {
                const double share = valor / static_cast<double>(Qaux.recordCount());
                db::Date due = data.date;
                std::int32_t parcela = 1;
                for (Qaux.first(); !Qaux.eof(); Qaux.next()) {
                    due = plusDays(due, Qaux.field("periodo").asInt());
                    addInstallment(qparcelas, pedido, parcela++, share, due, bulk);
                }
            }
        };
        // In chunks, the installments go in one INSERT where a refused one leaves none behind
        // (a transactional table); refused, they are written one by one, which stops at the
        // refused one with its own message.
        if (settings().lote > 1 && con.tableInfo(con.database(), "parcelas_pedido").transactional) {
            db::BulkInsert bulk(con.maxStatementBytes());
            write(&bulk);
            qparcelas.close();
            db::insertOrReplay(con, bulk, [&] {
                qparcelas.setParam("pedido", pedido);
                qparcelas.open();
                write(nullptr);
            });
        } else {
            write(nullptr);
        }
        Qaux.close();
    } catch (const db::Error& e) {
        throw db::Error("Erro ao gerar parcela:" + std::string(e.what()), e.number(), e.sqlstate(),
                        e.statement());
    } catch (const std::exception& e) {
        throw db::Error("Erro ao gerar parcela:" + std::string(e.what()));
    }
}

}  // namespace synchub::inbound
