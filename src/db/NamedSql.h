#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/Value.h"

namespace synchub::db {

class Connection;

// A statement text with named parameters (":name", any letter case) and the values bound to them.
// The text is split at each name once, passing over quoted text, backticked identifiers, comments
// and ':='.
class NamedSql {
  public:
    NamedSql() = default;
    explicit NamedSql(std::string sql);

    const std::string& text() const noexcept { return m_text; }
    // Binds a parameter; throws db::Error when the text has no parameter of that name.
    void set(std::string_view name, Value value);
    // The text with each parameter replaced by the literal of its value for `con`; throws db::Error
    // naming a parameter that has no value.
    std::string bound(Connection& con) const;

  private:
    struct Segment {
        std::string text;   // literal SQL before the parameter
        std::string param;  // lower-cased name, empty for the tail
    };

    std::string m_text;
    std::vector<Segment> m_segments;
    std::map<std::string, Value> m_values;  // by lower-cased name
};

}  // namespace synchub::db
