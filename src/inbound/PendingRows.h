#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Query.h"

namespace synchub::inbound {

// Handles one chunk of pending app rows, which stand in the query given to forEachPendingChunk. It
// is given the select of the next chunk (empty after the last); when it reads that along with its
// own last writes it returns the rows, which saves a round trip.
using ChunkHandler = std::function<std::optional<db::ResultSet>(const std::vector<std::int64_t>& codigos,
                                                                const std::string& next)>;

// The condition that selects the pending app rows of `tabela` ("sincronizado = 0" for customers).
std::string pendingCondition(const std::string& tabela);

// Reads the pending app rows of `tabela` into `rows` (a query on the app) `chunk` rows at a time,
// in the order of their codigo, and calls `onChunk` for each: memory stays bounded by the chunk.
// `also`, when given, narrows the rows further (" and codigo in (...)").
void forEachPendingChunk(db::Query& rows, const std::string& tabela, std::size_t chunk,
                         const std::string& also, const ChunkHandler& onChunk);

// App codigo -> ERP codigo of the ERP rows of `tabela` whose `campo_id` holds one of `codigos` (the
// first one returned for each), read with one statement.
using Matches = std::map<std::int64_t, std::int64_t>;
Matches erpMatches(db::Connection& erp, const std::string& tabela, const std::string& campo_id,
                   const std::vector<std::int64_t>& codigos);

}  // namespace synchub::inbound
