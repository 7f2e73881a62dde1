#pragma once

#include <string>
#include <string_view>

// Text the way a column of a narrower character set stores it, so that a value with characters the
// column lacks (an emoji into latin1) arrives with "?" in their place instead of being refused by a
// strict sql_mode.
namespace synchub::db {

class Connection;

// True when a column of character set `charset` holds every character of Unicode (or bytes as they
// are): utf8mb4, utf16, utf32, binary. False for latin1, utf8mb3 and the other narrower ones.
bool holdsAllOfUnicode(std::string_view charset);

// True when every character set stores `text` unchanged (plain ASCII): no need to know the column's.
bool storableAnywhere(std::string_view text);

// `text` as a column of character set `charset` stores it: each character the set cannot represent
// becomes "?", as the server stores it outside strict mode; unchanged when `charset` is empty or
// holds all of Unicode. Text whose characters the set surely holds costs nothing; other text is
// converted by the server (CONVERT ... USING, read in a select, where no sql_mode refuses it).
std::string storableText(Connection& con, std::string_view text, std::string_view charset);

// `text` as an escaped literal for column `column` of `table` in the connection's database, made
// storable there by storableText.
std::string storableLiteral(Connection& con, std::string_view text, const std::string& table,
                            std::string_view column);

}  // namespace synchub::db
