#pragma once

#include <string>

#include "sync/StepContext.h"

namespace synchub::inbound {

// Runs `sql` on the ERP and returns the first column of its first row as text ("" for tipo "E",
// for no row and for NULL). Never throws: on failure the operator is told in the monitor log and
// the result is "ERRO".
std::string retornaValor(sync::StepContext& context, const std::string& sql, const std::string& tipo);

}  // namespace synchub::inbound
