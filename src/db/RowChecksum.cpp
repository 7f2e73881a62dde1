/*
 * Renders a row to one text in two ways that must agree byte for byte: renderSql() as SQL the
 * server evaluates per column, and render() from values the client holds. Sums adds two CRC-32s of
 * each text, which the server can also compute in SQL, so ranges of rows can be compared by their
 * counts and sums alone.
 */
#include "db/RowChecksum.h"

#include <cstdio>

#include <zlib.h>

#include "db/Literal.h"

namespace synchub::db {

namespace {

// These must match char(31) and char(0) in renderSql(): the separator between columns and the mark
// of a NULL.
constexpr char kSeparator = '\x1f';
constexpr char kNull = '\0';

std::string clock(const Time& t) {
    char buf[48];
    // Six microsecond digits, matching %f in the server's date_format() and time_format().
    std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d.%06d", t.negative ? "-" : "", t.hour, t.minute, t.second,
                  t.microsecond);
    return buf;
}

std::string columnSql(const Field& field) {
    const std::string c = identifier(field.orgName.empty() ? field.name : field.orgName);
    const std::string text = "cast(" + c + " as char)";
    switch (field.kind) {
        case Kind::Decimal:
            // Zero of any scale renders as '0'. Otherwise trailing zeros and then a bare point are
            // trimmed, as trimmedDecimal() does: 1.50 gives 1.5, 2.00 gives 2, and 10 stays 10.
            return "if(" + c + " = 0, '0', if(instr(" + text +
                   ", '.') > 0, trim(trailing '.' from trim(trailing '0' from " + text + ")), " + text + "))";
        case Kind::Text:
            return "convert(" + c + " using utf8mb4)";
        case Kind::DateTime:
            return "date_format(" + c + ", '%Y-%m-%d %H:%i:%s.%f')";
        case Kind::Time:
            return "time_format(" + c + ", '%H:%i:%s.%f')";
        case Kind::Blob:
            return "concat(length(" + c + "), ':', crc32(" + c + "))";
        default:
            return text;
    }
}

std::string rendered(Kind kind, const Value& value) {
    if (value.isNull())
        return std::string(1, kNull);
    switch (kind) {
        case Kind::Integer:
            // Unsigned values beyond the signed range come as exact decimals.
            return value.kind() == Kind::Decimal ? value.asText() : std::to_string(value.asInt());
        case Kind::Float:
            return formatDouble(value.asFloat());
        case Kind::Decimal:
            return trimmedDecimal(value.asText());
        case Kind::Date:
            return formatDate(value.asDateTime().date);
        case Kind::DateTime: {
            const DateTime dt = value.asDateTime();
            return formatDate(dt.date) + " " + clock(dt.time);
        }
        case Kind::Time:
            if (const auto* t = std::get_if<Time>(&value.variant()))
                return clock(*t);
            return value.asText();
        case Kind::Blob: {
            const std::string bytes = value.asText();
            return std::to_string(bytes.size()) + ":" + std::to_string(crc32Of(bytes));
        }
        default:
            return value.asText();
    }
}

}  // namespace

std::uint32_t crc32Of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string RowChecksum::renderSql() const {
    std::string sql = "concat(";
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        sql += (i == 0 ? "" : ", char(31), ") + ("coalesce(" + columnSql(m_columns[i]) + ", char(0))");
    return sql + ")";
}

std::string RowChecksum::render(const std::vector<Value>& values) const {
    std::string text;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (i != 0)
            text += kSeparator;
        text += rendered(m_columns[i].kind, values[i]);
    }
    return text;
}

std::string RowChecksum::secondSql(const std::string& text) {
    return "crc32(concat(char(1), " + text + "))";
}

void RowChecksum::Sums::add(std::string_view text) {
    ++rows;
    // Plain sums do not depend on row order, and 64-bit totals leave room for many 32-bit values.
    first += crc32Of(text);
    const std::string prefixed = '\x01' + std::string(text);
    second += crc32Of(prefixed);
}

std::string trimmedDecimal(std::string text) {
    if (text.find('.') != std::string::npos) {
        // Trimming happens only when there is a point: "-0.0" becomes "-0." and then "-0", which
        // is returned as "0"; "100" is left alone.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? std::string("0") : text;
}

bool sameStored(const Value& a, const Value& b) {
    if (a.kind() == Kind::Decimal && b.kind() == Kind::Decimal)
        return trimmedDecimal(a.asText()) == trimmedDecimal(b.asText());
    return a == b;
}

}  // namespace synchub::db
