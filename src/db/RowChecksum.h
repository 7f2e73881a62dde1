#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/ResultSet.h"

namespace synchub::db {

// The server's CRC32() of `bytes`.
std::uint32_t crc32Of(std::string_view bytes);

// A row rendered as one text, column by column, alike by the server (in SQL) and by synchub (from
// values): so that the checksums of a range of app rows, computed by the app server, can be
// compared with those of the rows synchub would write there, without the rows crossing the link.
// Each value is rendered as the client reads it and compares it: integers and dates as the server
// writes them, decimals without trailing zeros (1.5 and 1.50 are one), texts as their UTF-8 bytes,
// date-times and times with their microseconds, binary values by length and CRC-32. A value that
// renders differently on the two sides only makes its range read.
class RowChecksum {
  public:
    // The columns compared, with the kinds of the app's columns.
    explicit RowChecksum(std::vector<Field> columns) : m_columns(std::move(columns)) {}

    // The SQL text of a row of the app table, to put inside CRC32().
    std::string renderSql() const;
    // The same text of `values`, already converted to the columns' kinds, in the columns' order.
    std::string render(const std::vector<Value>& values) const;

    // The two 32-bit checksums of a rendered row, as the server computes them with CRC32(text) and
    // CRC32(concat(char(1), text)): summed over a range, with the count of its rows.
    struct Sums {
        std::uint64_t rows = 0, first = 0, second = 0;
        void add(std::string_view text);
        bool operator==(const Sums&) const = default;
    };
    // The second checksum's SQL over `text` (the first is crc32(text)).
    static std::string secondSql(const std::string& text);

  private:
    std::vector<Field> m_columns;
};

// How a decimal's text compares: without trailing zeros after the point, and -0 as 0.
std::string trimmedDecimal(std::string text);
// Two values of an app column's kind that the app would store alike: decimals by value (1.5 and
// 1.50 are one), the rest exactly.
bool sameStored(const Value& a, const Value& b);

}  // namespace synchub::db
