#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sync/StepContext.h"

namespace synchub::inbound {

// Imports the app's pending rows of `tabela` (cliente, cidade or pedido), found in the ERP by
// `campo_id`, as one step: "RECEBENDO DADOS DE ...", the rows (each refused one told, the others
// going on), then the success line when no row was refused, or the failure line of what ended it.
// With `only`, the import of that one app row, which leaves the connections open for its caller.
// Returns the ERP codigo of the last row carried over when the import ran to its end.
std::optional<std::int64_t> receive(sync::StepContext& context, const std::string& tabela,
                                    const std::string& campo_id,
                                    std::optional<std::int64_t> only = std::nullopt);

}  // namespace synchub::inbound
