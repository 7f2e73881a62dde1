/*
 * Indexes columns by lower-cased name; emplace ignores a repeated key, so find() returns the first
 * column of a name.
 */
#include "db/ResultSet.h"

#include "db/Text.h"

namespace synchub::db {

ColumnMap::ColumnMap(const std::vector<Field>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        m_index.emplace(lowerAscii(fields[i].name), i);
}

std::optional<std::size_t> ColumnMap::find(std::string_view name) const {
    const auto it = m_index.find(lowerAscii(name));
    if (it == m_index.end())
        return std::nullopt;
    return it->second;
}

}  // namespace synchub::db
