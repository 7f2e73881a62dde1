#include "db/RowVersion.h"

#include <set>

#include "db/Literal.h"
#include "db/RowChecksum.h"
#include "db/Text.h"

namespace synchub::db {

namespace {

// Binary values longer than this are compared by their checksum.
constexpr std::size_t kLongValue = 256;

std::string compared(Connection& con, const Field& field, const Value& value) {
    const std::string column = identifier(field.orgName);
    if (value.isNull())
        return column + " is null";
    switch (field.kind) {
        case Kind::Float:
            // The client read the server's text of the number, which may hold fewer digits than
            // the number: compare that text, read back as a double on both sides.
            return "cast(cast(" + column + " as char) as double) = " + con.literal(Value(value.asFloat()));
        case Kind::Text:
            // Byte for byte in the character set the client reads, whatever the column's collation.
            return "cast(convert(" + column + " using utf8mb4) as binary) = cast(" + con.literal(value) +
                   " as binary)";
        case Kind::Blob: {
            // A long value (a photo) by its length and CRC-32, as CRC32() computes it on the server:
            // the statement stays small, whatever the value weighs.
            const std::string bytes = value.asText();
            if (bytes.size() <= kLongValue)
                return column + " = " + con.literal(value);
            const auto crc = crc32Of(bytes);
            return "length(" + column + ") = " + std::to_string(bytes.size()) + " and crc32(" + column +
                   ") = " + std::to_string(crc);
        }
        default:
            return column + " = " + con.literal(value);
    }
}

}  // namespace

std::vector<std::size_t> columnsOfTable(const std::vector<Field>& fields, std::string_view database,
                                        std::string_view table, std::string_view except) {
    std::vector<std::size_t> columns;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        if (f.orgTable == table && f.database == database && !f.orgName.empty() &&
            !sameName(f.orgName, except) && seen.insert(lowerAscii(f.orgName)).second)
            columns.push_back(i);
    }
    return columns;
}

std::string unchangedSql(Connection& con, const std::vector<Field>& fields, const Row& row,
                         std::string_view database, std::string_view table, std::string_view except) {
    std::string condition;
    for (const std::size_t i : columnsOfTable(fields, database, table, except))
        condition += (condition.empty() ? "" : " and ") + compared(con, fields[i], row[i]);
    return condition;
}

}  // namespace synchub::db
