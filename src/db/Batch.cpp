/*
 * Implements the two Connection members that send many statements at once. maxStatementBytes()
 * asks the server's packet limit once and caches it in m_maxPacket. executeBatch() joins
 * consecutive statements with ';' into texts that fit that limit and sends each text through
 * query(). It then walks the results with mysql_next_result, keeping `index` on the statement
 * whose result is being read, so that a failure becomes a BatchError at the caller's position.
 * With `transaction`, a START TRANSACTION is put first and its result is dropped at the end.
 */
#include "db/Batch.h"

#include <mysql.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/ResultReader.h"

namespace synchub::db {

std::size_t Connection::maxStatementBytes() {
    if (m_maxPacket == 0) {
        const auto rs = select("select @@max_allowed_packet");
        // An empty answer counts as 0 and so falls to the floor: a packet of 4194304 gives
        // 4193280, while 0 gives 65536.
        const std::int64_t packet = rs.rows.empty() ? 0 : rs.rows[0][0].asInt();
        // Headroom for the packet header; at least 64 KiB, the smallest the server allows.
        m_maxPacket = static_cast<std::size_t>(std::max<std::int64_t>(packet - 1024, 64 * 1024));
    }
    return m_maxPacket;
}

std::vector<BatchResult> Connection::executeBatch(const std::vector<std::string>& batch, bool transaction) {
    // The batch opens its own transaction, so it refuses to run inside one that is already open.
    if (transaction && m_inTransaction)
        throw Error::transactionOpen(m_name);
    std::vector<std::string> opened;
    if (transaction) {
        opened.reserve(batch.size() + 1);
        opened.push_back("START TRANSACTION");
        opened.insert(opened.end(), batch.begin(), batch.end());
    }
    const std::vector<std::string>& statements = transaction ? opened : batch;
    std::vector<BatchResult> results;
    results.reserve(statements.size());
    // An empty batch never asks the server for its packet size: the loop below does not run and no
    // round trip is made.
    const std::size_t limit = statements.empty() ? 0 : maxStatementBytes();
    std::size_t next = 0;
    while (next < statements.size()) {
        // As many whole statements as one packet holds; a single larger one goes alone and the
        // server judges it.
        const std::size_t first = next;
        std::string text = statements[next++];
        // The 1 counts the ';' separator: with a limit of 100 and 60 bytes joined, a 39-byte
        // statement fits (100) but a 40-byte one (101) starts the next text.
        while (next < statements.size() && text.size() + 1 + statements[next].size() <= limit) {
            text += ';';
            text += statements[next++];
        }
        MYSQL* m = handle();
        ++m_statements;
        // The transaction is marked open before sending, because START TRANSACTION runs as the
        // first statement of the first text.
        if (transaction)
            m_inTransaction = true;
        std::size_t index = first;
        try {
            if (!query(m, text))
                fail(statements[index]);
            for (;;) {
                // Null when the statement returned no result set; the field count then tells a
                // plain write (0) apart from a result that could not be read.
                const ClientResult res(mysql_store_result(m));
                BatchResult result;
                if (res) {
                    result.rows = readAll(res.get(), statements[index]);
                } else if (mysql_field_count(m) != 0) {
                    fail(statements[index]);
                } else {
                    result.affected = writeOutcome();
                }
                results.push_back(std::move(result));
                // -1 means no more results, 0 means another follows, and above 0 means the next
                // statement failed, which is why `index` advances before fail() is called.
                const int more = mysql_next_result(m);
                if (more < 0)
                    break;
                ++index;
                if (more > 0)
                    fail(statements[index]);
            }
        } catch (const Error& e) {
            // Positions are the caller's, without the statement that opened the transaction.
            throw BatchError(e, transaction && index > 0 ? index - 1 : index);
        }
    }
    // Drops START TRANSACTION's result so that results[i] answers the caller's batch[i].
    if (transaction)
        results.erase(results.begin());
    return results;
}

}  // namespace synchub::db
