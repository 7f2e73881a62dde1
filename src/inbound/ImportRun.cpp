/*
 * Sets the order in which an import run takes its pending app rows and handles rows refused for
 * their own data. The refusal record is keyed by the step name "receber <tabela>". It is built
 * with a formatter that turns each refusal message into the table's failure line. forEachChunk
 * uses the keys refused in earlier cycles to order or narrow the rows, and failed and carried
 * report each row's outcome back to that same record.
 */
#include "inbound/ImportRun.h"

#include "db/Text.h"
#include "inbound/Messages.h"

namespace synchub::inbound {
namespace {

// Refusals are both stored and read back in forEachChunk under this name, so both uses must build
// it the same way; for "pedido" it is "receber pedido".
std::string stepName(const std::string& tabela) {
    return "receber " + tabela;
}

}  // namespace

ImportRun::ImportRun(sync::StepContext& context, const std::string& tabela, const ImportState& state,
                     std::optional<std::int64_t> only)
    : m_context(context),
      m_tabela(tabela),
      m_only(only),
      m_refusals(context, stepName(tabela), [&state](const std::string& message) {
          // The lambda holds `state` by reference, so label and codPedido are read when each
          // refusal is told, not when the run is built. `state` must therefore outlive the run.
          return tableFailureLine(state.label, state.codPedido, message);
      }) {}

void ImportRun::forEachChunk(db::Query& rows, std::size_t chunk, const ChunkHandler& onChunk) {
    if (m_only) {
        forEachPendingChunk(rows, m_tabela, chunk, " and codigo = " + std::to_string(*m_only), onChunk);
        return;
    }
    // The keys are put into the SQL as they are, inside "in (...)". An empty string means nothing
    // was refused before.
    const std::string refused = m_context.refusedRows().integerKeys(stepName(m_tabela));
    if (refused.empty()) {
        forEachPendingChunk(rows, m_tabela, chunk, {}, onChunk);
        return;
    }
    // The two passes split the pending rows on the same key list, so each row comes at most once:
    // the rows never refused first, then the refused ones.
    forEachPendingChunk(rows, m_tabela, chunk, " and codigo not in (" + refused + ")", onChunk);
    // The order lane leaves them to the next cycle: one bad row does not keep it busy.
    if (!m_context.orderLane())
        forEachPendingChunk(rows, m_tabela, chunk, " and codigo in (" + refused + ")", onChunk);
}

void ImportRun::failed(std::int64_t codigo, const std::exception& failure) {
    // A bare throw rethrows the exception currently being handled, so this must be called from
    // inside a catch block. Called anywhere else, it terminates the program.
    if (!sync::refusedForItsData(failure))
        throw;
    // refuse returns true when the run must stop; every other refusal lets the caller go on to the
    // next row.
    if (m_refusals.refuse(std::to_string(codigo), failure.what()))
        throw ImportEnded{};
}

void ImportRun::carried(std::int64_t codigo) {
    m_refusals.carried(std::to_string(codigo));
}

}  // namespace synchub::inbound
