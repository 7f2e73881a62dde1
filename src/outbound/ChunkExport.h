#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "outbound/TableSource.h"
#include "sync/CycleTally.h"

namespace synchub::outbound {

// The export of one chunk of source rows: the app counterparts fetched with one statement, unchanged
// rows left out, new rows inserted with multi-row INSERTs, changed rows updated and withdrawn rows
// deleted in one batch, and then the chunk's ERP markers, for the rows that still hold what was read
// (markChunk). A chunk of one row is the export
// of that row; a larger chunk that fails, or that meets a case only its rows one by one can judge
// (a key the app matched by its collation rather than by its bytes), throws, and the caller exports
// its rows again as chunks of one, which tells which row failed.
class ChunkExport {
  public:
    ChunkExport(db::Connection& erp, db::Connection& app, sync::CycleTally& tally, const std::string& tabela,
                const TableSource& source);

    // Exports `chunk`. `counterparts` holds its app counterparts when they were read ahead. With
    // `next`, the next chunk's counterparts are read in this chunk's last round trip and returned.
    std::optional<db::ResultSet> run(const db::ResultSet& chunk, std::optional<db::ResultSet> counterparts,
                                     const db::ResultSet* next);
    // With `markers`, the ERP markings are kept there instead of run, for after the app's commit.
    void deferMarkers(std::vector<std::function<void()>>* markers) { m_deferredMarkers = markers; }

  private:
    db::Connection& m_erp;
    db::Connection& m_app;
    sync::CycleTally& m_tally;
    const std::string& m_tabela;
    const TableSource& m_source;
    std::vector<std::function<void()>>* m_deferredMarkers = nullptr;
};

}  // namespace synchub::outbound
