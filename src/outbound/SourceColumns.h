#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "db/Connection.h"
#include "db/Error.h"

namespace synchub::outbound {

// The columns of one source row of a chunk, by name.
class SourceColumns {
  public:
    SourceColumns(const db::ResultSet& rows, std::size_t row) : m_rows(rows), m_row(row) {}

    // The value of column `name`; a missing column fails as the server would name it.
    const db::Value& operator()(std::string_view name) const {
        const auto i = m_rows.columns.find(name);
        if (!i)
            throw db::Error::unknownColumn(name);
        return m_rows.rows[m_row][*i];
    }

  private:
    const db::ResultSet& m_rows;
    std::size_t m_row;
};

// Decimal digits of a value read as integer (NULL gives 0). The only form in which a value read
// from a database is pasted into SQL without the client's quoting.
inline std::string integerText(const db::Value& value) {
    return std::to_string(value.asInt());
}

}  // namespace synchub::outbound
