#include "outbound/ChunkExport.h"

#include <functional>
#include <unordered_map>
#include <vector>

#include "db/Error.h"
#include "db/Names.h"
#include "db/Text.h"
#include "outbound/AppRowModel.h"
#include "outbound/ChunkKeys.h"
#include "outbound/ChunkMarkers.h"
#include "outbound/DerivedColumns.h"
#include "outbound/Messages.h"
#include "outbound/Receivables.h"
#include "outbound/SourceColumns.h"

namespace synchub::outbound {
namespace {

// The names of the chunk's customers' neighbourhoods, upper-cased, with one statement on the ERP.
std::unordered_map<std::int64_t, std::string> neighbourhoods(db::Connection& erp, const db::ResultSet& rows,
                                                             const std::vector<std::size_t>& writes) {
    std::unordered_map<std::int64_t, std::string> names;
    std::string codes;
    for (const std::size_t r : writes)
        codes += (codes.empty() ? "" : ", ") + integerText(SourceColumns(rows, r)(names::kBairro));
    if (codes.empty())
        return names;
    for (const auto& row : erp.select("select codigo, nome from bairro where codigo in (" + codes + ")").rows)
        names.emplace(row[0].asInt(), db::upperAscii(row[1].asText()));
    return names;
}

// One chunk's writes: the app statements and the ERP markers, in the order that never marks a row
// that was not written.
class ChunkWrite {
  public:
    ChunkWrite(db::Connection& erp, db::Connection& app, const std::string& tabela, const TableSource& source,
               const db::ResultSet& rows, AppRowModel& model)
        : m_erp(erp),
          m_app(app),
          m_tabela(tabela),
          m_source(source),
          m_rows(rows),
          m_model(model),
          m_statements(model.statements()) {}

    // Runs the writes; `next` is read in the app's last round trip and returned. The app rows go
    // first, then the ERP markers in one statement of their own: no ERP row is locked while the app
    // is waited for, a crash between the two re-sends rows the app already holds (found again by
    // their keys), and only the version that was read is marked. With `deferred`, the marker is kept
    // there instead, to run once the app's transaction has committed.
    std::optional<db::ResultSet> run(const std::string& next, std::vector<std::function<void()>>* deferred) {
        m_next = next;
        executeApp();
        if (m_source.mark == Mark::None || m_rows.rows.empty())
            return std::move(m_nextResult);
        CustomerKeys customers;
        if (m_source.mark == Mark::Cliente) {
            for (const auto& [text, sourceRows] : m_model.rowsOf()) {
                const std::int64_t appKey = m_model.appCodigo(text);
                for (const std::size_t r : sourceRows)
                    customers.emplace_back(integerText(SourceColumns(m_rows, r)(names::kCodigo)), appKey);
            }
        }
        if (deferred != nullptr) {
            deferred->push_back([&erp = m_erp, &source = m_source, rows = m_rows, customers] {
                markChunk(erp, source, rows, customers);
            });
        } else {
            marking([&] { markChunk(m_erp, m_source, m_rows, customers); });
        }
        return std::move(m_nextResult);
    }

  private:
    bool single() const { return m_rows.rows.size() == 1; }

    std::string codigo() const { return SourceColumns(m_rows, 0)(names::kCodigo).asText(); }

    // Runs `step`; a failure of a chunk of one row is told as the table's write failure is told.
    template <typename Step>
    void writing(Step&& step) {
        toldAs(m_source.writeFailure, step, [&] { return messages::writeFailed(m_tabela, codigo()); });
    }

    // Runs `step`; a failure of a chunk of one row is told as the table's marker failure is told.
    template <typename Step>
    void marking(Step&& step) {
        toldAs(m_source.markFailure, step, [&] {
            return m_source.markKind.empty() ? messages::markFailed(m_tabela)
                                             : messages::markFailed(m_tabela, m_source.markKind, codigo());
        });
    }

    // Runs `step`; with a fixed failure text, a failure of a chunk of one row carries `message()`
    // in place of its own, keeping its number.
    template <typename Step, typename Message>
    void toldAs(FailureText text, Step& step, Message&& message) {
        if (text == FailureText::Database || !single()) {
            step();
            return;
        }
        try {
            step();
        } catch (const db::Error& e) {
            throw e.withMessage(message());
        } catch (const std::exception&) {
            throw db::Error(message());
        }
    }

    // Runs the app statements in one batch.
    void executeApp() {
        if (m_statements.sql.empty() && m_next.empty())
            return;
        writing([&] {
            std::vector<std::string> batch = m_statements.sql;
            if (!m_next.empty())
                batch.push_back(m_next);
            auto results = m_app.executeBatch(batch, false);
            for (std::size_t i = 0; i < m_statements.sql.size(); ++i) {
                // An update that found its row no more: a larger chunk is exported again row
                // by row, which tells that row.
                if (m_statements.isUpdate[i] && results[i].affected == 0) {
                    if (!single())
                        throw NeedsReplay("an app row vanished");
                    throw db::Error("The row to update in " + m_source.appTable + " was not found", 0, {},
                                    m_statements.sql[i]);
                }
            }
            if (m_statements.readsKeys)
                m_model.setGeneratedKeys(*results[m_statements.sql.size() - 1].rows);
            if (!m_next.empty())
                m_nextResult = std::move(results.back().rows);
        });
    }

    db::Connection& m_erp;
    db::Connection& m_app;
    const std::string& m_tabela;
    const TableSource& m_source;
    const db::ResultSet& m_rows;
    AppRowModel& m_model;
    AppRowModel::Statements m_statements;
    std::string m_next;
    std::optional<db::ResultSet> m_nextResult;
};

}  // namespace

ChunkExport::ChunkExport(db::Connection& erp, db::Connection& app, sync::CycleTally& tally,
                         const std::string& tabela, const TableSource& source)
    : m_erp(erp), m_app(app), m_tally(tally), m_tabela(tabela), m_source(source) {}

std::optional<db::ResultSet> ChunkExport::run(const db::ResultSet& chunk,
                                              std::optional<db::ResultSet> counterparts,
                                              const db::ResultSet* next) {
    if (m_source.receivables) {
        // Insert only: financeiro was emptied before the first chunk.
        m_app.executeBatch(receivableInserts(m_app, chunk));
        m_tally.sent(m_source.appTable, chunk.rows.size());
        return std::nullopt;
    }
    std::string nextQuery;
    if (next != nullptr) {
        try {
            nextQuery = ChunkKeys(m_source, *next).counterpartQuery(m_app);
        } catch (const std::exception&) {
            // That chunk reads its counterparts itself, and meets the fault where it would.
        }
    }
    const ChunkKeys keys(m_source, chunk);
    AppRowModel model(m_app, m_source, chunk, keys);
    if (const std::string query = keys.counterpartQuery(m_app); !query.empty())
        model.setCounterparts(counterparts ? std::move(*counterparts) : m_app.select(query));
    std::unordered_map<std::int64_t, std::string> bairros;
    if (m_source.fill == Fill::Cliente)
        bairros = neighbourhoods(m_erp, chunk, keys.writes());
    for (const std::size_t r : keys.writes()) {
        std::string bairro;
        if (m_source.fill == Fill::Cliente) {
            const auto it = bairros.find(SourceColumns(chunk, r)(names::kBairro).asInt());
            bairro = it == bairros.end() ? std::string() : it->second;
        }
        model.apply(r, bairro);
    }
    ChunkWrite write(m_erp, m_app, m_tabela, m_source, chunk, model);
    auto nextCounterparts = write.run(nextQuery, m_deferredMarkers);
    if (!chunk.rows.empty())
        m_tally.sent(m_source.appTable, chunk.rows.size(), model.unchanged());
    return nextCounterparts;
}

}  // namespace synchub::outbound
