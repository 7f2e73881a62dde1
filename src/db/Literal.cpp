/*
 * Turns names and values into SQL text. identifier() needs no connection. The value literals go
 * through the client's escaping, which needs the open handle, so quote() and the literals built on
 * it may open the connection first.
 */
#include "db/Literal.h"

#include <mysql.h>

#include "db/Connection.h"
#include "db/Error.h"

namespace synchub::db {

std::string identifier(std::string_view name) {
    std::string out = "`";
    // Each backtick is doubled, so a`b becomes `a``b`.
    for (const char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    return out + "`";
}

std::string Connection::quote(std::string_view text) {
    MYSQL* m = handle();
    // Escaping writes at most 2n+1 bytes; the two extra bytes hold the opening quote and the
    // closing one, and the escape starts just after the opening quote.
    std::string out(text.size() * 2 + 3, '\0');
    out[0] = '\'';
    const auto len = mysql_real_escape_string(m, out.data() + 1, text.data(), text.size());
    // len counts the escaped bytes, so this keeps the opening quote plus them and drops the unused
    // rest of the buffer.
    out.resize(len + 1);
    out += '\'';
    return out;
}

std::string Connection::quoteBinary(std::string_view bytes) {
    return "_binary" + quote(bytes);
}

std::string Connection::literal(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return "NULL";
        case Kind::Integer:
            return v.asText();
        case Kind::Float: {
            const double d = v.asFloat();
            // Only NaN differs from itself, and an infinity minus itself gives NaN, which is not
            // 0.
            if (d != d || d - d != 0)  // NaN or an infinity
                throw Error("Cannot store a non-finite number");
            return formatDouble(d);
        }
        case Kind::Blob:
            return quoteBinary(v.asText());
        case Kind::Decimal:
            // Exact, and pasted only in the form parseDecimal gives; anything else is quoted.
            if (const auto d = parseDecimal(v.asText()); d && d->text == v.asText())
                return d->text;
            return quote(v.asText());
        default:
            return quote(v.asText());
    }
}

}  // namespace synchub::db
