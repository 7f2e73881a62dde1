/*
 * Rewrites text into what a column of a given character set would store, with "?" in place of each
 * character the set lacks. storableText settles the common cases locally, without asking the
 * server: an empty or all-Unicode charset, plain ASCII, utf8mb3, and latin1 text within the range
 * latin1 surely holds. Every other case goes to the server through CONVERT ... USING.
 * storableLiteral adds the lookup of the column's charset through the connection's TableInfo cache
 * and quotes the result. The local cases decode UTF-8 with forEachCodePoint.
 */
#include "db/Storable.h"

#include <algorithm>
#include <cstdint>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Text.h"

namespace synchub::db {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code points of UTF-8 `text`, in order; a malformed byte counts as a code point of its own.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
    // The lead byte alone sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // else four, and continuation bytes are not checked. E.g. C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text yields only its lead byte, and decoding
        // resumes at the next byte.
        if (i + length > text.size()) {
            visit(std::uint32_t{lead}, text.substr(i, 1));
            ++i;
            continue;
        }
        std::uint32_t code = length == 1   ? lead
                             : length == 2 ? lead & 0x1F
                             : length == 3 ? lead & 0x0F
                                           : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        visit(code, text.substr(i, length));
        i += length;
    }
}

bool isUtf8mb3(std::string_view charset) {
    return charset == "utf8mb3" || charset == "utf8";
}

// latin1 surely holds ASCII and U+00A0 to U+00FF (the server's latin1 holds a few more, which it is
// asked about).
bool latin1Holds(std::string_view text) {
    bool holds = true;
    forEachCodePoint(text, [&](std::uint32_t code, std::string_view) {
        // Once a character falls outside the range, holds stays false. 0x80 to 0x9F is left out,
        // so text with those characters goes to the server.
        holds = holds && (code < 0x80 || (code >= 0xA0 && code <= 0xFF));
    });
    return holds;
}

// utf8mb3 holds every character but those beyond U+FFFF, which take four bytes in UTF-8.
std::string utf8mb3Text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](std::uint32_t code, std::string_view bytes) {
        // F0 9F 98 80 decodes to 0x1F600, which is above 0xFFFF, so it becomes a single '?'.
        // Shorter characters keep their original bytes.
        if (code > 0xFFFF)
            out += '?';
        else
            out += bytes;
    });
    return out;
}

bool isCharsetName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

bool storableAnywhere(std::string_view text) {
    return isAscii(text);
}

bool holdsAllOfUnicode(std::string_view charset) {
    const std::string name = lowerAscii(charset);
    return name == "utf8mb4" || name == "utf16" || name == "utf16le" || name == "utf32" || name == "binary";
}

std::string storableText(Connection& con, std::string_view text, std::string_view charset) {
    const std::string name = lowerAscii(charset);
    // The cheap checks come first, so the server is asked only about a narrower set other than
    // utf8mb3, or about latin1 text it may not hold.
    if (name.empty() || holdsAllOfUnicode(name) || isAscii(text))
        return std::string(text);
    if (isUtf8mb3(name))
        return utf8mb3Text(text);
    if (name == "latin1" && latin1Holds(text))
        return std::string(text);
    // The name is spliced into the SQL unquoted, so only lower-case letters, digits and '_' are
    // let through. The name has already been lowered, so upper-case input still passes.
    if (!isCharsetName(name))
        throw Error("'" + name + "' is not a character set name");
    const std::string sql = "select convert(" + con.quote(text) + " using " + name + ")";
    const ResultSet rs = con.select(sql);
    if (rs.rows.empty() || rs.rows[0].empty())
        throw Error::noResultSet(sql);
    return rs.rows[0][0].asText();
}

std::string storableLiteral(Connection& con, std::string_view text, const std::string& table,
                            std::string_view column) {
    if (isAscii(text))
        return con.quote(text);
    // ASCII text returns before this point, so quoting plain text never reads information_schema.
    // A column that is not found gives an empty charset, and its text then passes unchanged.
    const std::string_view charset = con.tableInfo(con.database(), table).charsetOf(column);
    return con.quote(storableText(con, text, charset));
}

}  // namespace synchub::db
