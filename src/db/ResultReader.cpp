/*
 * Turns what the MySQL client library returns into ResultSets. columnsOf() takes each column's
 * names, base table, database and a Kind chosen from its wire type and character set. readRow()
 * fetches one row and decodes each value by that Kind, and readAll() repeats readRow() until no
 * row is left.
 */
#include "db/ResultReader.h"

#include <mysql.h>

#include <string>

#include "db/Error.h"

namespace synchub::db {
namespace {

Kind kindOf(const MYSQL_FIELD& f) {
    // BIT and GEOMETRY are read as text or bytes by their character set, and any type not listed
    // here is read as text.
    switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return Kind::Integer;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return Kind::Decimal;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return Kind::Float;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return Kind::Date;
        case MYSQL_TYPE_TIME:
            return Kind::Time;
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            return Kind::DateTime;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_GEOMETRY:
            // Character set 63 is "binary": bytes, not text.
            return f.charsetnr == 63 ? Kind::Blob : Kind::Text;
        default:
            return Kind::Text;
    }
}

Value toValue(Kind kind, const char* data, unsigned long length) {
    // A null pointer is SQL NULL and becomes an empty Value, whatever the kind.
    if (data == nullptr)
        return {};
    const std::string_view text(data, length);
    switch (kind) {
        case Kind::Integer:
            // BIGINT UNSIGNED may exceed the signed range; such a value is kept exact as decimal text.
            if (const auto d = parseDecimal(text); d && d->text.size() > 18)
                return Value(*d).convertedTo(Kind::Integer, {});
            return Value(Value(std::string(text)).asInt());
        case Kind::Decimal:
            if (auto d = parseDecimal(text))
                return Value(std::move(*d));
            // Text that the decimal parser rejects throws, and readRow() adds the column name and
            // the statement.
            throw Error::invalidText(text, "decimal value");
        case Kind::Float:
            return Value(Value(std::string(text)).asFloat());
        case Kind::Date:
            return Value(parseDate(text));
        case Kind::Time:
            return Value(parseTime(text));
        case Kind::DateTime:
            return Value(parseDateTime(text));
        case Kind::Blob:
            return Value(Blob{std::string(text)});
        default:
            return Value(std::string(text));
    }
}

}  // namespace

void ResultFree::operator()(st_mysql_res* res) const noexcept {
    mysql_free_result(res);
}

ResultSet columnsOf(MYSQL_RES* res) {
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    ResultSet out;
    out.fields.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD& f = fields[i];
        out.fields.push_back(
            Field{std::string(f.name, f.name_length), std::string(f.org_name, f.org_name_length),
                  std::string(f.org_table, f.org_table_length), std::string(f.db, f.db_length), kindOf(f)});
    }
    out.columns = ColumnMap(out.fields);
    return out;
}

bool readRow(MYSQL_RES* res, ResultSet& into, std::string_view sql) {
    const MYSQL_ROW row = mysql_fetch_row(res);
    if (row == nullptr)
        return false;
    // The lengths are taken instead of relying on terminators, so binary values that hold zero
    // bytes are read whole.
    const unsigned long* lengths = mysql_fetch_lengths(res);
    const std::vector<Field>& fields = into.fields;
    Row values;
    values.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // This counts the bytes as the server sent them; a NULL value adds its length of 0.
        into.bytes += lengths[i];
        try {
            values.push_back(toValue(fields[i].kind, row[i], lengths[i]));
        } catch (const Error& e) {
            throw Error("Cannot read column " + fields[i].name + ": " + e.what() +
                            " (statement: " + std::string(sql) + ")",
                        0, {}, std::string(sql));
        }
    }
    into.rows.push_back(std::move(values));
    return true;
}

ResultSet readAll(MYSQL_RES* res, std::string_view sql) {
    ResultSet out = columnsOf(res);
    // mysql_num_rows() gives the full count only for a result stored on the client; for a streamed
    // one it gives nothing to reserve.
    out.rows.reserve(mysql_num_rows(res));
    while (readRow(res, out, sql)) {
    }
    return out;
}

}  // namespace synchub::db
