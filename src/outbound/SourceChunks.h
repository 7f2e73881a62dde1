#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "db/Connection.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// Reads the source of the export of `tabela` on `con` and hands it over chunk by chunk (`lote` rows,
// fewer for wide rows): whole and cut, streamed, or by key. A chunk handed over has its rows taken.
void readChunks(const TableSource& source, const std::string& tabela, db::Connection& con, std::size_t lote,
                const std::function<void(db::ResultSet&)>& onChunk);

}  // namespace synchub::outbound
