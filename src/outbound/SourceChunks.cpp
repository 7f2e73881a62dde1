#include "outbound/SourceChunks.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "db/Error.h"
#include "db/Names.h"

namespace synchub::outbound {
namespace {

// What a chunk of source rows may weigh; photos are many kilobytes each, most rows a few hundred bytes.
constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr std::size_t kFirstChunkRows = 50;

// Reads the source chunk by chunk, ordered by its key, and hands each chunk over.
void readKeyedChunks(const TableSource& source, const std::string& tabela, db::Connection& con,
                     std::size_t lote, const std::function<void(db::ResultSet&)>& onChunk) {
    const std::string& key = source.chunkKey;
    std::optional<db::Value> last;
    // The first chunk is sized by the table's average row length (photos weigh kilobytes each), or
    // kept small when the server does not know it; later chunks by the rows actually read. It takes
    // two chunks' worth: its counterparts cost an app round trip of their own, where each later
    // chunk's travel with the writes before it, so twice the rows share that round trip.
    // Chunks of one row (LOTE 1) stay one row each: nothing is doubled or joined.
    const std::size_t most = lote > 1 ? 2 * lote : 1;
    std::size_t limit = std::min<std::size_t>(lote, kFirstChunkRows);
    const auto average = con.select(
        "select AVG_ROW_LENGTH from information_schema.TABLES where TABLE_SCHEMA = database() and TABLE_NAME "
        "= " +
        con.quote(tabela));
    if (!average.rows.empty() && average.rows[0][0].asInt() > 0) {
        limit = std::clamp<std::size_t>(
            2 * kChunkBytes / static_cast<std::size_t>(average.rows[0][0].asInt()), 1, most);
    }
    std::optional<db::ResultSet> pending;
    for (;;) {
        const std::string where = last ? " and " + key + " > " + con.literal(*last) : std::string();
        // One row more than the chunk takes tells whether its last key goes on after it.
        db::ResultSet chunk =
            con.select(source.sourceSql + where + " order by " + key + " limit " + std::to_string(limit + 1));
        const auto column = chunk.columns.find(names::kCodigo);
        if (!column)
            throw db::Error::unknownColumn(names::kCodigo, source.sourceSql);
        const bool full = chunk.rows.size() > limit;
        if (full) {
            // Rows of a key that goes on in the next chunk wait for it, whole.
            const db::Value nextKey = chunk.rows[limit][*column];
            std::size_t keep = limit;
            while (keep > 0 && chunk.rows[keep - 1][*column] == nextKey)
                --keep;
            const db::Value lastKey = chunk.rows[limit - 1][*column];
            if (keep == 0) {
                chunk = con.select(source.sourceSql + " and " + key + " = " + con.literal(lastKey) +
                                   " order by " + key);
            } else {
                chunk.rows.resize(keep);
            }
        }
        if (!chunk.rows.empty())
            last = chunk.rows.back()[*column];
        if (!full) {
            // The rest joins the chunk before it, when the two fit in two chunks' worth: a round trip
            // for a short rest is saved.
            if (pending && pending->rows.size() + chunk.rows.size() <= most && lote > 1 &&
                pending->bytes + chunk.bytes <= 2 * kChunkBytes) {
                std::move(chunk.rows.begin(), chunk.rows.end(), std::back_inserter(pending->rows));
                pending->bytes += chunk.bytes;
                onChunk(*pending);
            } else {
                if (pending)
                    onChunk(*pending);
                if (!pending || !chunk.rows.empty())
                    onChunk(chunk);
            }
            return;
        }
        if (pending)
            onChunk(*pending);
        // Wide rows (photos) make smaller chunks, so a chunk stays about kChunkBytes.
        const std::size_t perRow =
            std::max<std::size_t>(1, chunk.bytes / std::max<std::size_t>(1, chunk.rows.size()));
        limit = std::clamp<std::size_t>(kChunkBytes / perRow, 1, lote);
        // Held back one read, to see whether the rest after it is short.
        pending = std::move(chunk);
    }
}

}  // namespace

void readChunks(const TableSource& source, const std::string& tabela, db::Connection& con, std::size_t lote,
                const std::function<void(db::ResultSet&)>& onChunk) {
    if (source.wholeSource) {
        db::ResultSet all = con.select(source.sourceSql);
        for (std::size_t first = 0; first < all.rows.size(); first += lote) {
            db::ResultSet chunk{all.fields, all.columns, {}, 0};
            const std::size_t end = std::min(all.rows.size(), first + lote);
            chunk.rows.assign(all.rows.begin() + static_cast<std::ptrdiff_t>(first),
                              all.rows.begin() + static_cast<std::ptrdiff_t>(end));
            onChunk(chunk);
        }
    } else if (source.chunkKey.empty()) {
        // A grouped selection has no key to chunk by: it is streamed. Its rows are many and narrow
        // (the stock): ten times the rows per chunk, still within kChunkBytes, make ten times fewer
        // app round trips.
        con.stream(source.sourceSql, lote > 1 ? lote * 10 : 1, kChunkBytes, [&onChunk](db::ResultSet& chunk) {
            if (!chunk.rows.empty())
                onChunk(chunk);
        });
    } else {
        readKeyedChunks(source, tabela, con, lote, onChunk);
    }
}

}  // namespace synchub::outbound
