#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text helpers that several parts of the system need alike. Letter case is ASCII only: the
// names compared here are SQL and INI names, and other bytes (accented letters in any encoding) are
// left as they are.
namespace synchub::db {

// `text` with A to Z turned into a to z; every other byte unchanged.
std::string lowerAscii(std::string_view text);
// `text` with a to z turned into A to Z; every other byte unchanged.
std::string upperAscii(std::string_view text);
// True when `a` and `b` are the same name but for the letter case of A to Z.
bool sameName(std::string_view a, std::string_view b) noexcept;

// The whole of `text` as a decimal number, or nothing when it is not one or does not fit: an optional
// '+', then what std::from_chars reads, with nothing before or after it (callers trim blanks first).
std::optional<int> parseInt32(std::string_view text) noexcept;
std::optional<std::int64_t> parseInt64(std::string_view text) noexcept;
std::optional<double> parseDouble(std::string_view text) noexcept;

}  // namespace synchub::db
