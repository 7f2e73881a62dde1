/*
 * Returns the status of ERP orders to the app. It selects the pending orders with an app key, and
 * for each one it sets the app order's status and hora_status and then marks the ERP order
 * sincronizado = 1. When lote is above 1, orders go in chunks: one SELECT, one batch of UPDATEs
 * and one ERP UPDATE per chunk. A chunk that fails is redone order by order. An order the app
 * lacks stays pending. Any failure that escapes is logged and counted, not rethrown.
 */
#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <vector>

#include "db/Error.h"
#include "db/Names.h"
#include "db/Value.h"
#include "outbound/Messages.h"
#include "outbound/Outbound.h"
#include "outbound/RowSupport.h"

namespace synchub::outbound {

namespace {

// The local time of day of this machine, to the millisecond, without a date.
db::Time localTimeOfDay() {
    // The hour, minute and second come from localtime_r in this machine's zone; the milliseconds
    // are the epoch milliseconds modulo 1000, passed multiplied by 1000. 12:03:05.250 gives {12,
    // 3, 5, 250000}.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return db::Time{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis) * 1000};
}

// The status of the pending ERP orders in `pending` (codigo, status, id_integracao), a chunk at a
// time: their app orders read with one statement, written with one batch, and the ERP orders
// marked with one UPDATE. A chunk that fails is returned row by row, which ends the pass at the
// failing order as before.
void returnInChunks(Outbound& m, const std::string& tabela, const std::string& campo_status,
                    const std::string& campo_codigo_interno,
                    const std::function<void(std::size_t, std::size_t)>& rowByRow) {
    db::Query& pending = m.qinterno;
    const std::size_t total = pending.recordCount();
    // Only called when lote > 1, so the step is never zero. With 250 orders and lote 100 the
    // chunks are [0, 100), [100, 200) and [200, 250).
    const auto chunk = static_cast<std::size_t>(m.settings().lote);
    for (std::size_t first = 0; first < total; first += chunk) {
        const std::size_t end = std::min(total, first + chunk);
        try {
            std::vector<std::int64_t> appCodes;
            std::string list;
            // Each pass seeks back to the chunk's first order, because the previous pass leaves
            // the cursor at the chunk's end.
            pending.seek(first);
            for (std::size_t i = first; i < end; ++i, pending.next()) {
                appCodes.push_back(pending.field(campo_codigo_interno).asInt());
                list += (list.empty() ? "" : ", ") + std::to_string(appCodes.back());
            }
            const db::ResultSet app =
                m.con_externo.select("select * from " + tabela + " where codigo in (" + list + ")");
            const auto codigo = app.columns.find(names::kCodigo);
            const auto hora = app.columns.find("hora_status");
            const auto status = app.columns.find(campo_status);
            // A missing column throws here; the catch below redoes the chunk order by order.
            if (!codigo || !hora || !status)
                throw db::Error("Column not found", 1054, "42S22");
            std::map<std::int64_t, std::size_t> firstRow;
            // emplace keeps the first app row for each codigo.
            for (std::size_t r = 0; r < app.rows.size(); ++r)
                firstRow.emplace(app.rows[r][*codigo].asInt(), r);
            std::vector<std::string> updates;
            std::string marked;
            pending.seek(first);
            for (std::size_t i = first; i < end; ++i, pending.next()) {
                // An order the app does not have stays pending and is looked up again next cycle.
                const auto row = firstRow.find(appCodes[i - first]);
                if (row == firstRow.end())
                    continue;
                const db::Field& h = app.fields[*hora];
                const db::Field& st = app.fields[*status];
                // updateRowSql builds an UPDATE of that app row with two new values, each
                // converted to its column's kind.
                updates.push_back(db::updateRowSql(
                    m.con_externo, app.fields, app.rows[row->second],
                    {{*hora, db::Value(localTimeOfDay()).convertedTo(h.kind, h.name)},
                     {*status,
                      db::Value(pending.field(campo_status).asText()).convertedTo(st.kind, st.name)}}));
                // The ERP marking lists the pedido codigo, not the app code.
                marked += (marked.empty() ? "" : ", ") + integerText(pending.field(names::kCodigo));
            }
            if (!updates.empty()) {
                const auto results = m.con_externo.executeBatch(updates);
                // A statement that changed no row makes the whole chunk go order by order.
                for (const auto& result : results) {
                    if (result.affected == 0)
                        throw db::Error("An app order vanished");
                }
                // The ERP orders are marked only after the whole app batch has run.
                m.con.execute("update pedido set sincronizado = 1 where codigo in (" + marked + ")");
            }
        } catch (const std::exception&) {
            // rowByRow redoes every order of [first, end); a failure in it leaves returnInChunks
            // and reaches the caller's catch, ending the pass.
            rowByRow(first, end);
        }
    }
}

}  // namespace

void Outbound::EnviaSincronismostatus(const std::string& tabela, const std::string& campo_status,
                                      const std::string& campo_codigo_interno) {
    try {
        qinterno.close();
        // Only orders not yet returned that carry an app key are selected.
        qinterno.setSql("select codigo, status, id_integracao from " + tabela +
                        " where sincronizado = 0 and id_integracao > 0 ");
        qinterno.open();
        if (!qinterno.isEmpty()) {
            qinterno.first();
            Gravalog(messages::statusStart(tabela));
        }
        // One order of the pending ones, row by row.
        const auto returnRow = [&] {
            qexterno.close();
            qexterno.setSql("select * from " + tabela +
                            " where codigo = " + integerText(qinterno.field(campo_codigo_interno)));
            qexterno.open();
            // An order the app does not have stays pending and is looked up again next cycle.
            if (!qexterno.isEmpty()) {
                qexterno.first();
                qexterno.edit();
                qexterno.set("hora_status", localTimeOfDay());
                qexterno.set(campo_status, qinterno.field(campo_status).asText());
                qexterno.post();
                // The ERP order is marked only after the app row has been posted.
                executeThrough(Qaux, "update pedido set sincronizado = 1 where codigo = " +
                                         integerText(qinterno.field(names::kCodigo)));
            }
        };
        if (settings().lote > 1) {
            returnInChunks(*this, tabela, campo_status, campo_codigo_interno,
                           [&](std::size_t first, std::size_t end) {
                               qinterno.seek(first);
                               for (std::size_t i = first; i < end; ++i, qinterno.next())
                                   returnRow();
                           });
        } else {
            for (; !qinterno.eof(); qinterno.next())
                returnRow();
        }
        // On failure these steps are skipped and the connections stay as the failure left them.
        qinterno.close();
        qexterno.close();
        con_externo.disconnect();
        con.disconnect();
    } catch (const std::exception& e) {
        // The failure is logged and counted, not rethrown.
        Gravalog(messages::statusFailed(tabela, e.what()));
        tally().failure();
    }
}

}  // namespace synchub::outbound
