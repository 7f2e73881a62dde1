#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <map>
#include <vector>

#include "db/Error.h"
#include "db/Names.h"
#include "db/Query.h"
#include "db/RowUpdate.h"
#include "outbound/ChunkMarkers.h"
#include "outbound/Messages.h"
#include "outbound/Outbound.h"
#include "outbound/SourceColumns.h"
#include "sync/Pending.h"

namespace synchub::outbound {
namespace {

// The local time of day of this machine, to the millisecond, without a date.
db::Time localTimeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return db::Time{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis) * 1000};
}

// The status return of a chunk of pending ERP orders (rows `chunk` of `pending`: codigo, status,
// id_integracao): their app orders read with one statement, written with one batch, and the ERP
// orders marked with one UPDATE, each only while it still holds the status that was returned. An
// order the app does not have stays pending and is looked up again next cycle. A chunk of one order
// is the return of that order.
class StatusChunk {
  public:
    StatusChunk(sync::StepContext& context, const std::string& tabela, const std::string& campo_status,
                const std::string& campo_codigo_interno)
        : m_context(context), m_tabela(tabela), m_status(campo_status), m_appKey(campo_codigo_interno) {}

    void run(const db::ResultSet& pending, const std::vector<std::size_t>& chunk) {
        db::Connection& app = m_context.app();
        std::string list;
        for (const std::size_t i : chunk)
            list += (list.empty() ? "" : ", ") + integerText(SourceColumns(pending, i)(m_appKey));
        const db::ResultSet orders =
            app.select("select * from " + m_tabela + " where codigo in (" + list + ")");
        const auto codigo = orders.columns.find(names::kCodigo);
        if (!codigo)
            throw db::Error::unknownColumn(names::kCodigo);
        std::map<std::int64_t, std::size_t> firstRow;
        for (std::size_t r = 0; r < orders.rows.size(); ++r)
            firstRow.emplace(orders.rows[r][*codigo].asInt(), r);
        std::vector<std::string> updates;
        db::ResultSet marked{pending.fields, pending.columns, {}, 0};
        for (const std::size_t i : chunk) {
            const SourceColumns order(pending, i);
            // With one order, whatever the app returned for it is its row, as its lookup finds it.
            const auto row = chunk.size() == 1 && !orders.rows.empty()
                                 ? firstRow.begin()
                                 : firstRow.find(order(m_appKey).asInt());
            if (row == firstRow.end())
                continue;
            updates.push_back(
                db::updateRowSql(app, orders.fields, orders.rows[row->second],
                                 {assigned(orders, "hora_status", db::Value(localTimeOfDay())),
                                  assigned(orders, m_status, db::Value(order(m_status).asText()))}));
            marked.rows.push_back(pending.rows[i]);
        }
        if (updates.empty())
            return;
        for (const auto& result : app.executeBatch(updates)) {
            if (result.affected == 0)
                throw db::Error("The row to update in " + m_tabela + " was not found");
        }
        markByCodigo(m_context.erp(), marked, names::kPedido, "sincronizado = 1");
    }

  private:
    // Column `name` of the app order set to `value`, as the app stores it.
    static std::pair<std::size_t, db::Value> assigned(const db::ResultSet& orders, const std::string& name,
                                                      const db::Value& value) {
        const auto i = orders.columns.find(name);
        if (!i)
            throw db::Error::unknownColumn(name);
        return {*i, value.convertedTo(orders.fields[*i].kind, orders.fields[*i].name)};
    }

    sync::StepContext& m_context;
    const std::string& m_tabela;
    const std::string& m_status;
    const std::string& m_appKey;
};

// The key an order is remembered by when refused: its ERP codigo.
std::string keyOf(const db::ResultSet& pending, std::size_t i) {
    return SourceColumns(pending, i)(names::kCodigo).asText();
}

}  // namespace

void Outbound::EnviaSincronismostatus(const std::string& tabela, const std::string& campo_status,
                                      const std::string& campo_codigo_interno) {
    try {
        const db::ResultSet pending =
            m_context.erp().select("select codigo, status, id_integracao from " + tabela +
                                   " where sincronizado = 0 and id_integracao > 0 ");
        if (!pending.rows.empty())
            m_context.Gravalog(messages::statusStart(tabela));
        StatusChunk chunk(m_context, tabela, campo_status, campo_codigo_interno);
        sync::StepRefusals refusals(m_context, "enviar status " + tabela, [&](const std::string& message) {
            return messages::statusFailed(tabela, message);
        });
        // Orders refused in earlier cycles go last.
        std::vector<std::size_t> order, last;
        for (std::size_t i = 0; i < pending.rows.size(); ++i)
            (refusals.refusedBefore(keyOf(pending, i)) ? last : order).push_back(i);
        // The order lane leaves them to the next cycle.
        if (!m_context.orderLane())
            order.insert(order.end(), last.begin(), last.end());
        // An order refused for its own data is told and stays pending; the others go on.
        const auto alone = [&](std::size_t i) {
            try {
                chunk.run(pending, {i});
            } catch (const std::exception& e) {
                if (!sync::refusedForItsData(e))
                    throw;
                return !refusals.refuse(keyOf(pending, i), e.what());
            }
            refusals.carried(keyOf(pending, i));
            return true;
        };
        const auto lote = static_cast<std::size_t>(std::max(1, m_context.settings().lote));
        bool goesOn = true;
        for (std::size_t first = 0; goesOn && first < order.size(); first += lote) {
            const std::vector<std::size_t> part(
                order.begin() + static_cast<std::ptrdiff_t>(first),
                order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), first + lote)));
            if (part.size() == 1) {
                goesOn = alone(part.front());
                continue;
            }
            try {
                chunk.run(pending, part);
                refusals.rowsCarried();
            } catch (const std::exception& e) {
                if (const auto* error = dynamic_cast<const db::Error*>(&e); error && error->fromEnvironment())
                    throw;
                // Its orders one by one tell which order failed.
                for (std::size_t k = 0; goesOn && k < part.size(); ++k)
                    goesOn = alone(part[k]);
            }
        }
        refusals.finish();
        if (!refusals.any())
            m_context.tally().done(sync::kErpSide, tabela);
        m_context.releaseSessions();
    } catch (const std::exception& e) {
        m_context.Gravalog(messages::statusFailed(tabela, e.what()));
        m_context.tally().stepEnded();
    }
}

}  // namespace synchub::outbound
