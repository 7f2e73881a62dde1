#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "outbound/ChunkReader.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The app counterparts of a selection that comes ordered by the integer columns of its match key
// (the stock, grouped by sector and product), found in one ordered pass over the app table instead
// of one lookup per chunk. The app table has no index on the key, so each lookup is a scan of the
// whole table: one scan per chunk makes a cycle quadratic in the stock, one pass keeps it linear.
//
// The pass reads the app table as it was when the export began, on a session and a thread of its
// own. That is what the lookups would find, because only this export writes the rows that its
// later chunks could match. Only rows whose key equals a chunk's key byte for byte are taken; when
// the app's collation could match otherwise (keys that differ only in letter case, trailing blanks
// or beyond ASCII), when a key has several app rows (which one comes first is the server's
// choice), or when the order is not as expected, the chunk gets nothing here and asks the app itself.
class OrderedCounterparts {
  public:
    OrderedCounterparts(db::Connection& reader, const TableSource& source);
    OrderedCounterparts(const OrderedCounterparts&) = delete;
    OrderedCounterparts& operator=(const OrderedCounterparts&) = delete;

    // What `chunk`'s counterpart query would return, for the chunks in the selection's order; nothing
    // when only that query can tell.
    std::optional<db::ResultSet> of(const db::ResultSet& chunk);

  private:
    using Group = std::vector<std::int64_t>;  // the integer part of a key
    struct Key {
        Group group;
        std::vector<db::Value> parts;  // the whole key, as the counterpart query compares it
    };
    struct AppRow {
        db::Row row;
        Key key;
    };

    std::optional<db::ResultSet> find(const db::ResultSet& chunk);
    std::optional<Key> sourceKey(const db::ResultSet& chunk, const db::Row& row) const;
    std::optional<Key> appKey(const db::Row& row) const;
    // The app row the pass stands on, reading the next part of the table as needed; null at the end.
    const db::Row* peek();

    const TableSource& m_source;
    std::vector<std::size_t> m_appColumns;  // of each match column, once the app's columns are known
    std::vector<db::Field> m_fields;        // the app table's, once known
    db::ColumnMap m_columns;
    std::optional<ChunkReader> m_reader;
    std::optional<db::ResultSet> m_part;  // the part of the app table being passed
    std::size_t m_next = 0;               // its row the pass stands on
    bool m_ended = false;
    std::optional<Group> m_lastAppGroup;  // to check the app's order
    bool m_usable = true;

    // The last group of the previous chunk, which the next one may go on with.
    struct OpenGroup {
        Group group;
        std::vector<AppRow> appRows;                      // its app rows, already passed
        std::vector<std::vector<db::Value>> writtenKeys;  // the keys the chunks before wrote in it
    };
    std::optional<OpenGroup> m_open;
};

}  // namespace synchub::outbound
