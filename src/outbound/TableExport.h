#pragma once

#include <functional>
#include <memory>
#include <string>

#include "db/Connection.h"
#include "outbound/SourceReadAhead.h"
#include "outbound/TableSource.h"
#include "sync/StepContext.h"

namespace synchub::outbound {

// The export of one table, chunk by chunk: the source read ahead on an ERP session of its own, each
// chunk written by ChunkExport, a chunk that fails exported again as chunks of one row (which stops
// at the row that fails, leaving the rows before it written and marked); at the end both connections
// are closed. Failures leave as exceptions.
class TableExport {
  public:
    // `ahead`, when given, is the reading of this table's source started before the step.
    TableExport(sync::StepContext& context, std::string tabela, TableSource source,
                std::unique_ptr<SourceReadAhead> ahead);

    void run();

  private:
    // Reads the source chunk by chunk on the ERP's reading session and hands each chunk over.
    void readSource(std::size_t lote, const std::function<void(db::ResultSet&)>& onChunk);
    // Exports the rows of `chunk` as chunks of one row.
    void replay(const db::ResultSet& chunk);

    sync::StepContext& m_context;
    std::string m_tabela;
    TableSource m_source;
    std::unique_ptr<SourceReadAhead> m_ahead;
};

}  // namespace synchub::outbound
