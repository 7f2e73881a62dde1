#include <exception>

#include "outbound/Messages.h"
#include "outbound/Outbound.h"
#include "outbound/TableExport.h"
#include "outbound/TableSource.h"
#include "sync/Pending.h"

namespace synchub::outbound {

void Outbound::Enviasincronizmo(const std::string& tabela, bool foto) {
    // A reading ahead of another table than this one is not this step's.
    std::unique_ptr<SourceReadAhead> ahead;
    std::optional<ChangedRanges::SumsAhead> sumsAhead;
    if (m_readAhead && m_readAhead->tabela() == tabela && !foto) {
        ahead = std::move(m_readAhead);
        sumsAhead = std::move(m_sumsAhead);
        m_sumsAhead.reset();
    }
    // Photo mode always takes the default selection.
    TableSource source = foto ? photoSource(tabela) : tableSource(tabela);
    const std::string appTable = source.appTable;
    // Log calls outside the try: their failures are the caller's to handle.
    m_context.Gravalog(foto ? messages::photoStart(tabela) : messages::tableStart(tabela));
    try {
        TableExport exporter(m_context, tabela, std::move(source), std::move(ahead), m_appShapes,
                             sumsAhead ? &*sumsAhead : nullptr);
        // A row refused for its own data was told on its own line; the table is not reported done.
        if (exporter.run()) {
            m_context.Gravalog(foto ? messages::photoDone(tabela) : messages::tableDone(tabela));
            m_context.tally().done(sync::kErpSide, tabela);
        } else {
            m_appShapes.erase(appTable);
        }
    } catch (const std::exception& e) {
        // The app table may have changed: its columns are read again next time.
        m_appShapes.erase(appTable);
        // Nothing is retried: unmarked rows are selected again by the next cycle. The connections
        // stay as the failure left them.
        m_context.Gravalog(messages::exportFailed(tabela, e.what()));
        m_context.tally().stepEnded();
    }
}

}  // namespace synchub::outbound
