/*
 * Starts reading ahead for one export step: any earlier reading and sums are dropped, the ERP
 * source is opened with the configured batch size, and for a table compared by ranges whose app
 * shape holds a sums statement from an earlier cycle, that statement runs on the app reader in the
 * background.
 */
#include "outbound/Outbound.h"

#include <future>

#include "outbound/TableSource.h"

namespace synchub::outbound {

void Outbound::readAhead(const std::string& tabela) {
    // Both earlier read-aheads go before the new one starts; dropping a std::async future waits
    // for its statement to finish.
    m_readAhead.reset();
    m_sumsAhead.reset();
    m_readAhead = std::make_unique<SourceReadAhead>(m_context.erpReadAhead(), tabela,
                                                    static_cast<std::size_t>(m_context.settings().lote));
    const TableSource source = tableSource(tabela);
    const auto known = m_appShapes.find(source.appTable);
    if (!source.comparedByRanges || known == m_appShapes.end() || known->second.sumsSql.empty())
        return;
    db::Connection& reader = m_context.appReader();
    m_sumsAhead.emplace();
    m_sumsAhead->sql = known->second.sumsSql;
    // The task holds `reader` by reference, so the app reader connection must outlive the answer.
    m_sumsAhead->answer =
        std::async(std::launch::async, [&reader, sql = m_sumsAhead->sql] { return reader.select(sql); });
}

}  // namespace synchub::outbound
