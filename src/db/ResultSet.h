#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/Value.h"

namespace synchub::db {

// A column of a result set, in select order.
struct Field {
    std::string name;      // label as selected (alias)
    std::string orgName;   // column of the base table, empty for expressions
    std::string orgTable;  // base table, empty for expressions
    std::string database;  // database of the base table
    Kind kind = Kind::Text;
};

// Column positions by name, built once per result: letter case is ignored and the first column
// of a name wins.
class ColumnMap {
  public:
    ColumnMap() = default;
    explicit ColumnMap(const std::vector<Field>& fields);
    std::optional<std::size_t> find(std::string_view name) const;

  private:
    std::unordered_map<std::string, std::size_t> m_index;
};

using Row = std::vector<Value>;

// A result set read into memory (a whole small one, or one chunk of a streamed one).
struct ResultSet {
    std::vector<Field> fields;
    ColumnMap columns;
    std::vector<Row> rows;
    std::size_t bytes = 0;  // size of the values as the server sent them
};

}  // namespace synchub::db
