#include <exception>

#include "outbound/Messages.h"
#include "outbound/Outbound.h"
#include "outbound/TableExport.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

void Outbound::Enviasincronizmo(const std::string& tabela, bool foto) {
    // Log calls outside the try: their failures are the caller's to handle.
    Gravalog(foto ? messages::photoStart(tabela) : messages::tableStart(tabela));
    try {
        // Photo mode always takes the default selection, on a query object of its own.
        TableExport exporter(*this, tabela, foto ? photoSource(tabela) : tableSource(tabela),
                             foto ? qfotos : qinterno);
        exporter.run();
        Gravalog(foto ? messages::photoDone(tabela) : messages::tableDone(tabela));
    } catch (const std::exception& e) {
        // Nothing is retried: unmarked rows are selected again by the next cycle. The connections
        // stay as the failure left them.
        Gravalog(messages::exportFailed(tabela, e.what()));
        tally().failure();
    }
    // A reading ahead of this table that the export did not take (it failed first) ends here.
    takeReadAhead(tabela).reset();
}

}  // namespace synchub::outbound
