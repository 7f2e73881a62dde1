/*
 * Carries the app's pending customer or city rows into the ERP chunk by chunk. ImportRun's
 * forEachChunk supplies each chunk of app rows, erpMatches finds the ERP rows that already hold
 * them, and each row is matched, recovered through the table's recover hook, or created as a new
 * ERP row. The markers of the rows carried over are gathered in RowMarkers and written when the
 * chunk ends. The RowTable from rowTable supplies every step where customers and cities differ.
 */
#include "inbound/RowImport.h"

#include <exception>
#include <optional>

#include "db/Names.h"
#include "db/RowCopy.h"
#include "inbound/PendingRows.h"
#include "inbound/RowMarkers.h"
#include "inbound/RowTables.h"

namespace synchub::inbound {

RowImport::RowImport(sync::StepContext& context, ImportState& state, ImportRun& run)
    : m_context(context), m_state(state), m_run(run), m_app(context.app()), m_erp(context.erp()) {}

std::optional<std::int64_t> RowImport::run(const std::string& tabela, const std::string& campo_id) {
    const RowTable& table = rowTable(tabela);
    db::Connection& erp = m_context.erp();
    // With "limit 0" only the ERP table's column layout comes back; it is selected at most once
    // and reused as the template for each new row.
    const std::string columns = "select * from " + tabela + " limit 0";
    std::optional<db::ResultSet> newRow;  // the ERP table's columns, read once
    RowMarkers markers;
    std::optional<std::int64_t> last;  // the ERP codigo of the last row carried over
    const auto importRow = [&](const Matches& matches) {
        const std::int64_t codigo = m_app.field(names::kCodigo).asInt();
        std::optional<std::int64_t> erpCodigo;
        if (const auto it = matches.find(codigo); it != matches.end()) {
            erpCodigo = it->second;  // already in the ERP: only the app row is marked
        } else {
            // The recover hook is asked only for rows the campo_id lookup missed, so an ERP row
            // left by an earlier interrupted import is linked instead of being created a second
            // time.
            erpCodigo = table.recover(erp, m_app, markers);
        }
        if (!erpCodigo) {
            if (*table.label) {
                m_state.label = table.label;
            }
            if (!newRow) {
                newRow = erp.select(columns);
            }
            m_erp.setSql(columns);
            m_erp.assign(*newRow);
            m_erp.append();
            db::copyColumns(m_app, m_erp, skipRowColumn);
            table.complete(m_erp, m_app, campo_id);
            m_erp.post();
            m_context.tally().received(tabela);
            // The codigo is read after post, so the marker takes the new ERP row's own number.
            erpCodigo = m_erp.field(names::kCodigo).asInt();
        }
        table.mark(markers, codigo, *erpCodigo);
        m_run.carried(codigo);
        last = erpCodigo;
    };
    try {
        m_run.forEachChunk(m_app, static_cast<std::size_t>(m_context.settings().lote),
                           [&](const std::vector<std::int64_t>& codigos, const std::string& next) {
                               const Matches matches = erpMatches(erp, tabela, campo_id, codigos);
                               for (; !m_app.eof(); m_app.next()) {
                                   try {
                                       importRow(matches);
                                   } catch (const std::exception& e) {
                                       // A row refused for its own data stays pending; the next goes on.
                                       m_run.failed(m_app.field(names::kCodigo).asInt(), e);
                                   }
                               }
                               // The chunk's markers go in one batch with `next`, whose rows are
                               // handed back to forEachChunk.
                               return markers.flush(m_context.app(), next);
                           });
    } catch (...) {
        // On any failure, the markers of the rows already carried over in this chunk are still
        // written before the failure is rethrown, so those rows do not stay pending.
        try {
            markers.flush(m_context.app());
        } catch (const std::exception&) {
            // Those rows stay pending; the next cycle finds their ERP rows and only marks them.
        }
        throw;
    }
    return last;
}

}  // namespace synchub::inbound
