// Single statements on a Connection: execute(), select() and stream().
#include <mysql.h>

#include "db/Connection.h"
#include "db/ResultReader.h"

namespace synchub::db {

std::uint64_t Connection::writeOutcome() {
    m_lastInsertId = mysql_insert_id(m_mysql.get());
    const auto affected = mysql_affected_rows(m_mysql.get());
    return affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
}

void Connection::failWithoutResult(std::string_view sql) {
    MYSQL* m = m_mysql.get();
    if (mysql_field_count(m) != 0 || mysql_errno(m) != 0)
        fail(sql);
    throw Error::noResultSet(std::string(sql));
}

std::uint64_t Connection::execute(std::string_view sql) {
    send(sql);
    MYSQL* m = m_mysql.get();
    // A statement that unexpectedly returns rows still has to be drained.
    const ClientResult res(mysql_store_result(m));
    if (!res && mysql_field_count(m) != 0)
        fail(sql);
    return writeOutcome();
}

ResultSet Connection::select(std::string_view sql) {
    send(sql);
    const ClientResult res(mysql_store_result(m_mysql.get()));
    if (!res)
        failWithoutResult(sql);
    return readAll(res.get(), sql);
}

void Connection::stream(std::string_view sql, std::size_t chunkRows, std::size_t chunkBytes,
                        const std::function<void(ResultSet&)>& onChunk) {
    send(sql);
    MYSQL* m = m_mysql.get();
    const ClientResult res(mysql_use_result(m));
    if (!res)
        failWithoutResult(sql);
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_streaming);
    ResultSet chunk = columnsOf(res.get());
    bool handedOver = false;
    while (readRow(res.get(), chunk, sql)) {
        if (chunk.rows.size() >= chunkRows || chunk.bytes >= chunkBytes) {
            handedOver = true;
            onChunk(chunk);
            chunk.rows.clear();
            chunk.bytes = 0;
        }
    }
    // A row that never came because the link broke is an error, not the end of the result.
    if (mysql_errno(m) != 0)
        fail(sql);
    // A result without rows is handed over as one empty chunk, so that its columns are known.
    if (!chunk.rows.empty() || !handedOver)
        onChunk(chunk);
}

}  // namespace synchub::db
