#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "outbound/ChangedRanges.h"
#include "outbound/SourceReadAhead.h"
#include "outbound/TableSource.h"
#include "sync/Refusals.h"
#include "sync/StepContext.h"

namespace synchub::outbound {

class ChunkExport;

// The export of one table, chunk by chunk: the source read ahead on an ERP session of its own, each
// chunk written by ChunkExport, a chunk that fails exported again as chunks of one row. A row that
// is refused for its own data is told and stays pending while the others go on; rows refused in
// earlier cycles go last. A table the app gets whole (emptied and refilled) is replaced in one app
// transaction. At the end both connections are closed. Failures of the environment leave as
// exceptions.
class TableExport {
  public:
    // `ahead`, when given, is the reading of this table's source started before the step, and
    // `sumsAhead` the app's sums asked with it; `shapes` keeps what is known of the app tables from
    // cycle to cycle.
    TableExport(sync::StepContext& context, std::string tabela, TableSource source,
                std::unique_ptr<SourceReadAhead> ahead, ChangedRanges::AppShapes& shapes,
                ChangedRanges::SumsAhead* sumsAhead = nullptr);

    // Exports the table; false when a row was refused (the step's success line is then not written).
    bool run();

  private:
    void exportAll(ChunkExport& chunks, std::vector<std::function<void()>>* deferredMarkers);
    // The rows the app held already: counted, and marked when their marker is pending.
    void keptAsTheyAre(ChangedRanges& ranges, std::vector<std::function<void()>>* deferredMarkers);
    // Reads the source chunk by chunk on the ERP's reading session and hands each chunk over.
    void readSource(std::size_t lote, const std::function<void(db::ResultSet&)>& onChunk);
    // Exports the rows of `chunk` as chunks of one row.
    void replay(const db::ResultSet& chunk);
    // Row `row` of `chunk` failed: told as refused when the fault is its own, or thrown again.
    void refused(const db::ResultSet& chunk, std::size_t row, const std::exception& failure);
    // The rows of `chunk` refused in earlier cycles move to m_setAside.
    void setAsideRefused(db::ResultSet& chunk);
    // The key a row is remembered by when refused.
    std::string rowKey(const db::ResultSet& chunk, std::size_t row) const;

    sync::StepContext& m_context;
    std::string m_tabela;
    TableSource m_source;
    std::unique_ptr<SourceReadAhead> m_ahead;
    ChangedRanges::AppShapes& m_shapes;
    ChangedRanges::SumsAhead* m_sumsAhead;
    sync::StepRefusals m_refusals;
    std::optional<db::ResultSet> m_setAside;
};

}  // namespace synchub::outbound
