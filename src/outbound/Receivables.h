#pragma once

#include <string>
#include <vector>

#include "db/Connection.h"

namespace synchub::outbound {

// The overdue receivables' financeiro rows, in multi-row INSERTs within the server's statement size:
// insert only, the table having been emptied before the first chunk.
std::vector<std::string> receivableInserts(db::Connection& app, const db::ResultSet& rows);

}  // namespace synchub::outbound
