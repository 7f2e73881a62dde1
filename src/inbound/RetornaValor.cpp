#include "inbound/RetornaValor.h"

#include <exception>

#include "inbound/Messages.h"

namespace synchub::inbound {

std::string retornaValor(sync::StepContext& context, const std::string& sql, const std::string& tipo) {
    try {
        if (tipo == "E") {
            context.erp().execute(sql);
            return {};
        }
        const db::ResultSet rs = context.erp().select(sql);
        return rs.rows.empty() || rs.rows.front().empty() ? std::string() : rs.rows.front().front().asText();
    } catch (const std::exception& e) {
        // The operator is told through the monitor log; when even that fails nobody can be told.
        try {
            context.Gravalog(queryFailureLine(e.what()));
            context.tally().failure();
        } catch (const std::exception&) {
        }
        return "ERRO";
    }
}

}  // namespace synchub::inbound
