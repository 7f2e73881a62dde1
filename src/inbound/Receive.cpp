#include "inbound/Receive.h"

#include <exception>
#include <utility>

#include "db/Names.h"
#include "inbound/ImportRun.h"
#include "inbound/ImportState.h"
#include "inbound/Messages.h"
#include "inbound/OrderImport.h"
#include "inbound/RowImport.h"
#include "sync/Pending.h"

namespace synchub::inbound {

std::optional<std::int64_t> receive(sync::StepContext& context, const std::string& tabela,
                                    const std::string& campo_id, std::optional<std::int64_t> only) {
    ImportState state;
    ImportRun run(context, tabela, state, only);
    bool counted = false;  // the count of refusals not told one by one is written once
    try {
        context.Gravalog(receivingLine(tabela));
        std::optional<std::int64_t> carried;
        try {
            if (tabela == names::kPedido) {
                OrderImport(context, state, run).run(campo_id);
            } else {
                carried = RowImport(context, state, run).run(tabela, campo_id);
            }
        } catch (const ImportEnded&) {
            // Too many refusals in a row: the rest waits for the next cycle.
            carried.reset();
        }
        counted = true;
        run.refusals().finish();
        if (!only) {
            context.releaseSessions();
        }
        if (run.refusals().any()) {
            return std::nullopt;
        }
        context.Gravalog(receivedLine(tabela));
        context.tally().done(sync::kAppSide, tabela);
        return carried;
    } catch (const std::exception& e) {
        // An order caught half-way is undone whole: the next cycle imports it again from the start.
        if (context.erp().inTransaction()) {
            context.erp().rollback();
        }
        if (!std::exchange(counted, true)) {
            try {
                run.refusals().finish();
            } catch (const std::exception&) {
                // The failure's own line follows and meets the same fault.
            }
        }
        context.Gravalog(tableFailureLine(state.label, state.codPedido, e.what()));
        context.tally().stepEnded();
        return std::nullopt;
    }
}

}  // namespace synchub::inbound
