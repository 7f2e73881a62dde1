#include "outbound/TableExport.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "outbound/ChunkExport.h"
#include "outbound/ChunkReader.h"
#include "outbound/OrderedCounterparts.h"
#include "outbound/SourceChunks.h"

namespace synchub::outbound {

TableExport::TableExport(sync::StepContext& context, std::string tabela, TableSource source,
                         std::unique_ptr<SourceReadAhead> ahead)
    : m_context(context),
      m_tabela(std::move(tabela)),
      m_source(std::move(source)),
      m_ahead(std::move(ahead)) {}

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

}  // namespace

void TableExport::run() {
    const std::size_t lote = static_cast<std::size_t>(std::max(1, m_context.settings().lote));
    ChunkExport chunks(m_context.erp(), m_context.app(), m_context.tally(), m_tabela, m_source);
    bool cleared = false;
    // Emptied after the source was opened, even when it has no rows: a table mirrored whole then has
    // none in the app.
    const auto clear = [&] {
        if (!cleared && !m_source.clearSql.empty())
            m_context.app().execute(m_source.clearSql);
        cleared = true;
    };
    // A selection ordered by its key has its counterparts found in one ordered pass over the app
    // table, read on a session of its own, instead of one lookup per chunk.
    const ReaderSession appSession{m_context.appReader(), m_source.orderedKeys};
    std::optional<OrderedCounterparts> ordered;
    if (m_source.orderedKeys)
        ordered.emplace(appSession.connection, m_source);
    // One chunk is held back until the next one is read, so that the next chunk's counterparts
    // travel with this chunk's writes: one app round trip per chunk.
    std::optional<db::ResultSet> held;
    std::optional<db::ResultSet> counterparts;
    const auto process = [&](const db::ResultSet* next) {
        if (ordered) {
            counterparts = ordered->of(*held);
            next = nullptr;
        }
        if (held->rows.size() == 1) {
            counterparts = chunks.run(*held, std::move(counterparts), next);
            return;
        }
        try {
            counterparts = chunks.run(*held, std::move(counterparts), next);
        } catch (const std::exception&) {
            // Whatever failed, its rows one by one tell which row failed and leave the rows before it
            // written and marked; rows already written are found as they are.
            counterparts.reset();
            replay(*held);
        }
    };
    const auto onChunk = [&](db::ResultSet& chunk) {
        clear();
        if (held)
            process(&chunk);
        // The reader goes on filling `chunk`: its columns stay, its rows move.
        held = db::ResultSet{chunk.fields, chunk.columns, std::move(chunk.rows), chunk.bytes};
        chunk.rows.clear();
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
    if (held)
        process(nullptr);
    ordered.reset();
    clear();
    m_context.app().disconnect();
    m_context.erp().disconnect();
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
    for (const auto& row : chunk.rows) {
        const db::ResultSet single{chunk.fields, chunk.columns, {row}, 0};
        one.run(single, std::nullopt, nullptr);
    }
}

}  // namespace synchub::outbound
