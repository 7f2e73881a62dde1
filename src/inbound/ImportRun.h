#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "db/Query.h"
#include "inbound/ImportState.h"
#include "inbound/PendingRows.h"
#include "sync/Refusals.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

// Thrown by ImportRun::refuse when so many rows in a row were refused that the run ends.
struct ImportEnded {};

// One run of an import (customers, cities or orders): the order in which its pending rows come (those
// refused in earlier cycles last) and the rows refused for their own data, each told with the failure
// line the import gives at that row, while the others go on.
class ImportRun {
  public:
    // `state` is read when a refusal is told. With `only`, the run takes that one app row.
    ImportRun(sync::StepContext& context, const std::string& tabela, const ImportState& state,
              std::optional<std::int64_t> only);

    // forEachPendingChunk over the pending rows, those refused in earlier cycles after all the others.
    void forEachChunk(db::Query& rows, std::size_t chunk, const ChunkHandler& onChunk);
    // App row `codigo` failed with `failure`, the exception being handled: a refusal of its own data
    // is told and the run goes on (throws ImportEnded when it must end); any other failure is rethrown.
    void failed(std::int64_t codigo, const std::exception& failure);
    // App row `codigo` was carried over.
    void carried(std::int64_t codigo);
    bool only() const { return m_only.has_value(); }
    sync::StepRefusals& refusals() { return m_refusals; }

  private:
    sync::StepContext& m_context;
    std::string m_tabela;
    std::optional<std::int64_t> m_only;
    sync::StepRefusals m_refusals;
};

}  // namespace synchub::inbound
