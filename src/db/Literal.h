#pragma once

#include <string>
#include <string_view>

// SQL literals: identifier() here; the literals of values, which need the client's escaping for the
// connection's character set, are Connection::quote(), quoteBinary() and literal() (Literal.cpp).
namespace synchub::db {

// `name` as a quoted SQL identifier (`name`, inner backticks doubled).
std::string identifier(std::string_view name);

}  // namespace synchub::db
