#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Connection.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// A chunk whose outcome only chunks of one row can tell: it is exported again row by row.
struct NeedsReplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The match keys of a chunk's source rows: which rows are written and which withdrawn, the
// statement that reads their app counterparts, and which app row is each key's counterpart.
class ChunkKeys {
  public:
    using Key = std::vector<db::Value>;

    ChunkKeys(const TableSource& source, const db::ResultSet& rows);

    // The match key of source row `row`, as the counterpart query compares it.
    Key keyOf(std::size_t row) const;
    // Rows written, in the order they came; keys withdrawn.
    const std::vector<std::size_t>& writes() const { return m_writes; }
    const std::vector<Key>& withdrawn() const { return m_withdrawKeys; }

    // "(a, b)" or "a": the app columns of the key, as an IN list compares them.
    std::string columns() const;
    // The keys as an IN list, each value through the app's quoting.
    std::string list(db::Connection& app, const std::vector<Key>& keys) const;
    // The statement that reads the counterparts of the written keys; empty when none is written.
    std::string counterpartQuery(db::Connection& app) const;

    // Which row of `found` (what counterpartQuery() read) is the counterpart of each written key,
    // by its key text: the first one returned. A chunk of one key takes the first row returned,
    // whatever its bytes, as the app matched it; a larger chunk cannot tell a row the app matched by
    // its collation and throws NeedsReplay.
    std::unordered_map<std::string, std::size_t> counterparts(const db::ResultSet& found) const;

  private:
    const TableSource& m_source;
    const db::ResultSet& m_rows;
    std::vector<std::size_t> m_writes;
    std::vector<Key> m_writeKeys, m_withdrawKeys;
    std::unordered_map<std::string, std::size_t> m_requested;  // key text -> index in m_writeKeys
};

// The match key of source row `row`, as the counterpart query compares it (a NULL number reads 0).
ChunkKeys::Key sourceKeyOf(const TableSource& source, const db::ResultSet& rows, std::size_t row);
// The match key of app row `row` of `found`, read as the source's is; nothing when `found` lacks a key
// column or holds a number that is not one.
std::optional<ChunkKeys::Key> appKeyOf(const TableSource& source, const db::ResultSet& found,
                                       std::size_t row);

}  // namespace synchub::outbound
