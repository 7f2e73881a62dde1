#include "inbound/ImportRun.h"

#include "db/Text.h"
#include "inbound/Messages.h"

namespace synchub::inbound {
namespace {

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
          return tableFailureLine(state.label, state.codPedido, message);
      }) {}

void ImportRun::forEachChunk(db::Query& rows, std::size_t chunk, const ChunkHandler& onChunk) {
    if (m_only) {
        forEachPendingChunk(rows, m_tabela, chunk, " and codigo = " + std::to_string(*m_only), onChunk);
        return;
    }
    std::string refused;
    const auto& steps = m_context.refusedRows().all();
    if (const auto it = steps.find(stepName(m_tabela)); it != steps.end()) {
        for (const auto& [key, refusal] : it->second) {
            if (const auto codigo = db::parseInt64(key))
                refused += (refused.empty() ? "" : ", ") + std::to_string(*codigo);
        }
    }
    if (refused.empty()) {
        forEachPendingChunk(rows, m_tabela, chunk, {}, onChunk);
        return;
    }
    forEachPendingChunk(rows, m_tabela, chunk, " and codigo not in (" + refused + ")", onChunk);
    forEachPendingChunk(rows, m_tabela, chunk, " and codigo in (" + refused + ")", onChunk);
}

void ImportRun::failed(std::int64_t codigo, const std::exception& failure) {
    if (!sync::refusedForItsData(failure))
        throw;
    if (m_refusals.refuse(std::to_string(codigo), failure.what()))
        throw ImportEnded{};
}

void ImportRun::carried(std::int64_t codigo) {
    m_refusals.carried(std::to_string(codigo));
}

}  // namespace synchub::inbound
