/*
 * Reads an app table's pending rows in chunks and maps app codigos to ERP rows. `pendingCondition`
 * picks the filter from the shared pending-table list. `forEachPendingChunk` pages on codigo with
 * it, reloading `rows` each round and passing each chunk's codigos and next select to the handler.
 * The handler may return that select's rows already read. `erpMatches` looks up a chunk's codigos
 * with one IN query.
 */
#include "inbound/PendingRows.h"

#include "db/Names.h"
#include "sync/Pending.h"

namespace synchub::inbound {

std::string pendingCondition(const std::string& tabela) {
    for (const sync::PendingTable& t : sync::pendingTables()) {
        // Only app-side entries count, and the first one matching `tabela` wins.
        if (t.side == std::string_view(sync::kAppSide) && t.table == tabela)
            return t.where;
    }
    // Another app table takes the marker the app's texts take.
    return "sincronizado = \"N\"";
}

void forEachPendingChunk(db::Query& rows, const std::string& tabela, std::size_t chunk,
                         const std::string& also, const ChunkHandler& onChunk) {
    std::optional<std::int64_t> last;
    std::optional<db::ResultSet> prefetched;
    const auto query = [&] {
        return "select * from " + tabela + " where " + pendingCondition(tabela) + also +
               (last ? " and codigo > " + std::to_string(*last) : std::string()) + " order by codigo limit " +
               std::to_string(chunk);
    };
    for (;;) {
        rows.close();
        rows.setSql(query());
        if (prefetched) {
            rows.assign(std::move(*prefetched));
            prefetched.reset();
        } else {
            rows.open();
        }
        std::vector<std::int64_t> codigos;
        for (; !rows.eof(); rows.next()) {
            codigos.push_back(rows.field(names::kCodigo).asInt());
        }
        if (codigos.empty()) {
            return;
        }
        // Set before `query()` below runs, so the next select starts after this chunk's last
        // codigo.
        last = codigos.back();
        rows.first();
        // A short chunk is the last one: with chunk 100 and 40 rows, the handler gets an empty
        // next select and the loop ends.
        const bool more = codigos.size() == chunk;
        prefetched = onChunk(codigos, more ? query() : std::string());
        if (!more) {
            return;
        }
    }
}

Matches erpMatches(db::Connection& erp, const std::string& tabela, const std::string& campo_id,
                   const std::vector<std::int64_t>& codigos) {
    Matches matches;
    if (codigos.empty()) {
        return matches;
    }
    std::string list;
    for (const std::int64_t codigo : codigos) {
        list += (list.empty() ? "" : ", ") + std::to_string(codigo);
    }
    const auto rs = erp.select("select " + campo_id + ", codigo from " + tabela + " where " + campo_id +
                               " in (" + list + ")");
    for (const auto& row : rs.rows) {
        // `emplace` keeps the first row read for each app codigo and ignores any later duplicates.
        matches.emplace(row[0].asInt(), row[1].asInt());
    }
    return matches;
}

}  // namespace synchub::inbound
