#include "outbound/TableExport.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "db/Names.h"
#include "outbound/ChangedRanges.h"
#include "outbound/ChunkExport.h"
#include "outbound/ChunkMarkers.h"
#include "outbound/ChunkReader.h"
#include "outbound/Messages.h"
#include "outbound/OrderedCounterparts.h"
#include "outbound/SourceChunks.h"

namespace synchub::outbound {

namespace {

// A second session that reads ahead; closed when the export ends, so it holds nothing between cycles.
struct ReaderSession {
    db::Connection& connection;
    bool used;
    ~ReaderSession() {
        if (used)
            connection.disconnect();
    }
};

// Too many rows refused in a row: the step ends here.
struct StepEnded {};

}  // namespace

TableExport::TableExport(sync::StepContext& context, std::string tabela, TableSource source,
                         std::unique_ptr<SourceReadAhead> ahead, ChangedRanges::AppShapes& shapes,
                         ChangedRanges::SumsAhead* sumsAhead)
    : m_context(context),
      m_tabela(std::move(tabela)),
      m_source(std::move(source)),
      m_ahead(std::move(ahead)),
      m_shapes(shapes),
      m_sumsAhead(sumsAhead),
      m_refusals(context, "enviar " + m_tabela,
                 [this](const std::string& message) { return messages::exportFailed(m_tabela, message); }) {}

bool TableExport::run() {
    ChunkExport chunks(m_context.erp(), m_context.app(), m_context.tally(), m_tabela, m_source);
    db::Connection& app = m_context.app();
    // A table the app gets whole is emptied and refilled in one transaction, opened with the
    // emptying, so the app never sees it empty or half refilled (a non-transactional table takes
    // each statement as it comes); the ERP markers follow the commit.
    const bool replaces = !m_source.clearSql.empty();
    std::vector<std::function<void()>> markers;
    bool complete = true;
    try {
        exportAll(chunks, replaces ? &markers : nullptr);
        if (app.inTransaction())
            app.commit();
    } catch (const StepEnded&) {
        complete = false;
    } catch (...) {
        if (app.inTransaction())
            app.rollback();
        throw;
    }
    if (!complete) {
        // What the table held stays whole.
        if (app.inTransaction())
            app.rollback();
    } else {
        for (const auto& marker : markers) {
            try {
                marker();
            } catch (const db::Error& e) {
                throw m_source.markFailure == FailureText::Fixed
                    ? e.withMessage(messages::markFailed(m_tabela))
                    : e;
            }
        }
    }
    m_refusals.finish();
    m_context.releaseSessions();
    return !m_refusals.any();
}

void TableExport::exportAll(ChunkExport& chunks, std::vector<std::function<void()>>* deferredMarkers) {
    chunks.deferMarkers(deferredMarkers);
    const std::size_t lote = static_cast<std::size_t>(std::max(1, m_context.settings().lote));
    bool cleared = false;
    // Emptied after the source was opened, even when it has no rows: a table mirrored whole then has
    // none in the app.
    const auto clear = [&] {
        if (!cleared && !m_source.clearSql.empty())
            m_context.app().executeBatch({m_source.clearSql}, true);
        cleared = true;
    };
    // A table compared whole every cycle hands on only the rows of ranges the app does not hold.
    std::optional<ChangedRanges> ranges;
    if (m_source.comparedByRanges)
        ranges.emplace(m_context.app(), m_source, m_shapes, m_sumsAhead);
    // A selection ordered by its key has its counterparts found in one ordered pass over the app
    // table, read on a session of its own, instead of one lookup per chunk; when only some ranges
    // changed, a few lookups cost less than reading the whole table, and the pass starts only after
    // them.
    const ReaderSession appSession{m_context.appReader(), m_source.orderedKeys};
    std::optional<OrderedCounterparts> ordered;
    constexpr std::size_t kLookupsBeforePass = 2;
    std::size_t lookups = 0;
    if (m_source.orderedKeys && !ranges)
        ordered.emplace(appSession.connection, m_source);
    // One chunk is held back until the next one is read, so that the next chunk's counterparts
    // travel with this chunk's writes: one app round trip per chunk.
    std::optional<ChangedRanges::Rows> held;
    std::optional<db::ResultSet> counterparts;
    const auto process = [&](const ChangedRanges::Rows* next) {
        const db::ResultSet& rows = held->rows;
        if (held->appHadNone) {
            counterparts = ranges->appShape();
        } else {
            if (!ordered && m_source.orderedKeys && lookups++ >= kLookupsBeforePass)
                ordered.emplace(appSession.connection, m_source);
            if (ordered)
                counterparts = ordered->of(rows);
        }
        if (ordered || (next != nullptr && next->appHadNone))
            next = nullptr;
        try {
            counterparts = chunks.run(rows, std::move(counterparts), next != nullptr ? &next->rows : nullptr);
        } catch (const std::exception& e) {
            counterparts.reset();
            if (rows.rows.size() == 1) {
                refused(rows, 0, e);
                return;
            }
            if (const auto* error = dynamic_cast<const db::Error*>(&e); error && error->fromEnvironment())
                throw;
            // Its rows one by one tell which row failed; rows already written are found as they are.
            replay(rows);
            return;
        }
        if (rows.rows.size() == 1)
            m_refusals.carried(rowKey(rows, 0));
        else
            m_refusals.rowsCarried();
    };
    const auto exportRows = [&](ChangedRanges::Rows& run) {
        clear();
        setAsideRefused(run.rows);
        if (run.rows.rows.empty())
            return;
        if (held)
            process(&run);
        held = ChangedRanges::Rows{
            db::ResultSet{run.rows.fields, run.rows.columns, std::move(run.rows.rows), run.rows.bytes},
            run.appHadNone};
        // The reader goes on filling the chunk: its columns stay, its rows move.
        run.rows.rows.clear();
    };
    std::vector<ChangedRanges::Rows> runs;
    const auto exportRuns = [&] {
        for (auto& run : runs)
            exportRows(run);
        runs.clear();
    };
    const auto onChunk = [&](db::ResultSet& chunk) {
        if (!ranges) {
            ChangedRanges::Rows run{
                db::ResultSet{chunk.fields, chunk.columns, std::move(chunk.rows), chunk.bytes}, false};
            chunk.rows.clear();
            exportRows(run);
            return;
        }
        ranges->take(chunk, runs);
        exportRuns();
    };
    // A reading started before this step is taken over. When it failed before its first chunk came
    // (a session that timed out while it waited), the source is read afresh.
    std::optional<db::ResultSet> first;
    if (m_ahead) {
        try {
            first = m_ahead->reader().next();
        } catch (const std::exception&) {
            m_ahead.reset();
        }
    }
    if (m_ahead) {
        for (auto chunk = std::move(first); chunk; chunk = m_ahead->reader().next())
            onChunk(*chunk);
    } else {
        readSource(lote, onChunk);
    }
    if (ranges) {
        ranges->finish(runs);
        exportRuns();
    }
    if (held)
        process(nullptr);
    ordered.reset();
    if (!ranges || !ranges->matchedWhole())
        clear();
    if (ranges)
        keptAsTheyAre(*ranges, deferredMarkers);
    // The rows refused in earlier cycles, after every other row.
    if (m_setAside)
        replay(*m_setAside);
}

void TableExport::keptAsTheyAre(ChangedRanges& ranges, std::vector<std::function<void()>>* deferredMarkers) {
    const std::uint64_t count = ranges.unchangedCount();
    if (count == 0)
        return;
    m_context.tally().sent(m_source.appTable, count, count);
    db::ResultSet rows = ranges.takeUnchanged();
    const auto marker = rows.columns.find(names::kSincronizado);
    if (m_source.mark != Mark::SourceRow || !marker)
        return;
    // The app holds them already: a row whose marker is still pending is marked as if written.
    std::erase_if(rows.rows, [&](const db::Row& row) { return row[*marker].asText() == names::kDoneText; });
    if (rows.rows.empty())
        return;
    auto mark = [&erp = m_context.erp(), &source = m_source, rows = std::move(rows)] {
        markChunk(erp, source, rows, {});
    };
    if (deferredMarkers != nullptr)
        deferredMarkers->push_back(std::move(mark));
    else
        mark();
}

void TableExport::readSource(std::size_t lote, const std::function<void(db::ResultSet&)>& onChunk) {
    // The reading runs ahead on a session of its own, so the ERP is read while the app is written.
    const ReaderSession erpSession{m_context.erpReader(), true};
    ChunkReader reader(erpSession.connection,
                       [this, lote](db::Connection& con, const ChunkReader::Emit& emit) {
                           readChunks(m_source, m_tabela, con, lote, emit);
                       });
    while (auto chunk = reader.next())
        onChunk(*chunk);
}

void TableExport::replay(const db::ResultSet& chunk) {
    ChunkExport one(m_context.erp(), m_context.app(), m_context.tally(), m_tabela, m_source);
    for (std::size_t r = 0; r < chunk.rows.size(); ++r) {
        const db::ResultSet single{chunk.fields, chunk.columns, {chunk.rows[r]}, 0};
        try {
            one.run(single, std::nullopt, nullptr);
        } catch (const std::exception& e) {
            refused(chunk, r, e);
            continue;
        }
        m_refusals.carried(rowKey(chunk, r));
    }
}

void TableExport::refused(const db::ResultSet& chunk, std::size_t row, const std::exception& failure) {
    if (!sync::refusedForItsData(failure))
        throw;
    if (m_refusals.refuse(rowKey(chunk, row), failure.what()))
        throw StepEnded{};
}

void TableExport::setAsideRefused(db::ResultSet& chunk) {
    if (!m_refusals.anyBefore())
        return;
    std::vector<db::Row> kept;
    for (std::size_t r = 0; r < chunk.rows.size(); ++r) {
        if (!m_refusals.refusedBefore(rowKey(chunk, r))) {
            kept.push_back(std::move(chunk.rows[r]));
            continue;
        }
        if (!m_setAside)
            m_setAside = db::ResultSet{chunk.fields, chunk.columns, {}, 0};
        m_setAside->rows.push_back(std::move(chunk.rows[r]));
    }
    chunk.rows = std::move(kept);
}

std::string TableExport::rowKey(const db::ResultSet& chunk, std::size_t row) const {
    if (const auto codigo = chunk.columns.find(names::kCodigo))
        return chunk.rows[row][*codigo].asText();
    std::string key;
    for (const MatchKey& k : m_source.match) {
        const auto i = chunk.columns.find(k.sourceColumn);
        key += (key.empty() ? "" : "/") + (i ? chunk.rows[row][*i].asText() : std::string());
    }
    return key;
}

}  // namespace synchub::outbound
