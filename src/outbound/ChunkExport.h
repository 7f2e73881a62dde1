#pragma once

#include <optional>
#include <string>

#include "db/Connection.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

class Outbound;

// The set-based export of one chunk of source rows: the app counterparts fetched with one
// statement, unchanged rows left out, new rows inserted with multi-row INSERTs, changed rows
// updated and withdrawn rows deleted in one batch, then the chunk's ERP markers in one UPDATE.
// It leaves what the row-by-row export would leave. It throws on any failure, and on any case it
// cannot judge as the app server would (a key the app matched by its collation rather than by
// its bytes); the caller then replays the chunk row by row, which is exact.
class ChunkExport {
  public:
    ChunkExport(Outbound& module, const std::string& tabela, const TableSource& source);

    // Exports `chunk`. `counterparts` holds its app counterparts when they were read ahead. With
    // `next`, the next chunk's counterparts are read in this chunk's last round trip and returned.
    std::optional<db::ResultSet> run(const db::ResultSet& chunk, std::optional<db::ResultSet> counterparts,
                                     const db::ResultSet* next);

  private:
    Outbound& m_module;
    const std::string& m_tabela;
    const TableSource& m_source;
};

}  // namespace synchub::outbound
