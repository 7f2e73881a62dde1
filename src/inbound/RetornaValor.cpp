#include <exception>

#include "inbound/Inbound.h"
#include "inbound/Messages.h"

namespace synchub::inbound {

// Every statement runs on con through Qaux, whatever `servidor` names: no caller means another.
std::string Inbound::RetornaValor(const std::string& sql, const std::string& tipo,
                                  [[maybe_unused]] db::Connection& servidor) {
    try {
        std::string result;
        Qaux.close();
        Qaux.setSql(sql);
        if (tipo == "E") {
            Qaux.execSql();
        } else {
            Qaux.open();
            if (!Qaux.isEmpty()) {
                result = Qaux.fieldAt(0).asText();
            }
        }
        Qaux.close();
        return result;
    } catch (const std::exception& e) {
        Qaux.close();
        // The operator is told through the monitor log; when even that fails nobody can be told.
        try {
            Gravalog(queryFailureLine(e.what()));
            tally().failure();
        } catch (const std::exception&) {
        }
        return "ERRO";
    }
}

}  // namespace synchub::inbound
