#include "outbound/TableExport.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "db/Error.h"
#include "db/Names.h"
#include "db/RowCopy.h"
#include "outbound/ChunkExport.h"
#include "outbound/ChunkReader.h"
#include "outbound/Messages.h"
#include "outbound/OrderedCounterparts.h"
#include "outbound/Outbound.h"
#include "outbound/RowSupport.h"
#include "outbound/SourceChunks.h"

namespace synchub::outbound {

TableExport::TableExport(Outbound& module, std::string tabela, TableSource source, db::Query& sourceQuery)
    : m_module(module), m_tabela(std::move(tabela)), m_source(std::move(source)), m_rows(sourceQuery) {}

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
    const std::size_t lote = static_cast<std::size_t>(std::max(1, m_module.settings().lote));
    if (lote > 1) {
        runChunks(lote);
        return;
    }
    openSource();
    while (!m_rows.eof()) {
        exportRow();
        m_rows.next();
    }
    finish();
}

void TableExport::runChunks(std::size_t lote) {
    m_rows.close();
    ChunkExport chunks(m_module, m_tabela, m_source);
    bool cleared = false;
    // Emptied after the source was opened, even when it has no rows.
    const auto clear = [&] {
        if (!cleared && !m_source.clearSql.empty())
            executeThrough(m_module.qexterno, m_source.clearSql);
        cleared = true;
    };
    // A selection ordered by its key has its counterparts found in one ordered pass over the app
    // table, read on a session of its own, instead of one lookup per chunk.
    const ReaderSession appSession(m_module.appReader(), m_source.orderedKeys);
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
        try {
            counterparts = chunks.run(*held, std::move(counterparts), next);
        } catch (const std::exception&) {
            // Whatever failed, the row-by-row export of the same rows tells which row failed and
            // leaves exactly what it would have left; rows already written are found as they are.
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
    auto ahead = m_module.takeReadAhead(m_tabela);
    std::optional<db::ResultSet> first;
    if (ahead) {
        try {
            first = ahead->reader().next();
        } catch (const std::exception&) {
            ahead.reset();
        }
    }
    if (ahead) {
        for (auto chunk = std::move(first); chunk; chunk = ahead->reader().next())
            onChunk(*chunk);
    } else {
        readSource(lote, onChunk);
    }
    if (held)
        process(nullptr);
    ordered.reset();
    clear();
    finish();
}

void TableExport::readSource(std::size_t lote, const std::function<void(db::ResultSet&)>& onChunk) {
    // The reading runs ahead on a session of its own, so the ERP is read while the app is written.
    const ReaderSession erpSession(m_module.erpReader(), true);
    ChunkReader reader(erpSession.connection,
                       [this, lote](db::Connection& con, const ChunkReader::Emit& emit) {
                           readChunks(m_source, m_tabela, con, lote, emit);
                       });
    while (auto chunk = reader.next())
        onChunk(*chunk);
}

void TableExport::replay(const db::ResultSet& chunk) {
    m_rows.close();
    m_rows.setSql(m_source.sourceSql);
    m_rows.assign(chunk);
    while (!m_rows.eof()) {
        exportRow();
        m_rows.next();
    }
}

void TableExport::openSource() {
    m_rows.close();
    m_rows.setSql(m_source.sourceSql);
    m_rows.open();
    m_rows.first();
    // Emptied even when the source has no rows: a table mirrored whole then has none in the app.
    if (!m_source.clearSql.empty()) {
        executeThrough(m_module.qexterno, m_source.clearSql);
    }
}

void TableExport::exportRow() {
    if (m_source.withdraw != nullptr && m_source.withdraw(m_rows)) {
        withdrawAppRow();
    } else if (m_source.write != nullptr) {
        RowContext ctx = context();
        m_source.write(ctx);
    } else {
        findAppRow();
        fillAppRow();
        postAppRow();
    }
    markSourceRow();
    m_module.tally().sent(m_source.appTable, 1);
}

void TableExport::finish() {
    m_rows.close();
    m_module.qexterno.close();
    m_module.con_externo.disconnect();
    m_module.con.disconnect();
}

std::string TableExport::matchCondition() const {
    std::string where;
    for (const MatchKey& key : m_source.match) {
        const db::Value& value = m_rows.field(key.sourceColumn);
        where += (where.empty() ? "" : " and ") + key.appColumn + " = ";
        where += key.text ? m_module.con_externo.quote(value.asText()) : integerText(value);
    }
    return where;
}

void TableExport::findAppRow() {
    db::Query& app = m_module.qexterno;
    app.close();
    app.setSql("select * from " + m_source.appTable + " where " + matchCondition());
    app.open();
    // Several counterparts: only the first one returned is updated.
    if (app.isEmpty()) {
        app.append();
    } else {
        app.first();
        app.edit();
    }
}

void TableExport::fillAppRow() {
    const auto& skip = m_source.skip;
    if (skip.empty()) {
        db::copyColumns(m_rows, m_module.qexterno);
    } else {
        db::copyColumns(m_rows, m_module.qexterno, [&skip](std::string_view name) {
            return std::find(skip.begin(), skip.end(), name) != skip.end();
        });
    }
    if (m_source.fill != nullptr) {
        RowContext ctx = context();
        m_source.fill(ctx);
    }
}

void TableExport::postAppRow() {
    db::Query& app = m_module.qexterno;
    if (!m_source.fixedWriteMessage) {
        app.post();
        return;
    }
    withMessage(messages::writeFailed(m_tabela, m_rows.field(names::kCodigo).asText()), [&] { app.post(); });
}

void TableExport::withdrawAppRow() {
    executeThrough(m_module.qauxext, "delete from " + m_source.appTable + " where " + matchCondition());
}

void TableExport::markSourceRow() {
    if (m_source.mark != nullptr) {
        RowContext ctx = context();
        m_source.mark(ctx);
    }
}

RowContext TableExport::context() {
    return RowContext{m_module, m_tabela, m_rows, m_module.qexterno};
}

}  // namespace synchub::outbound
