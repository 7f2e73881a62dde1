#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Error.h"

namespace synchub::db {

// Rows of INSERTs gathered into multi-row INSERTs, in order, each statement within the server's
// statement size (a single row larger than that goes alone, and the server judges it).
class BulkInsert {
  public:
    explicit BulkInsert(std::size_t maxStatementBytes) : m_limit(maxStatementBytes) {}

    // Adds `row` ("(1, 'a')") under `head` ("insert into t (a, b) values "); a row under another
    // head than the last one starts a new statement.
    void add(const std::string& head, const std::string& row) {
        if (m_statements.empty() || head != m_head || m_statements.back().size() + row.size() + 2 > m_limit) {
            m_head = head;
            m_statements.push_back(head + row);
        } else {
            m_statements.back() += ", " + row;
        }
    }

    // The statements so far, in order; the object starts empty again.
    std::vector<std::string> take() {
        m_head.clear();
        return std::move(m_statements);
    }

  private:
    std::size_t m_limit;
    std::string m_head;
    std::vector<std::string> m_statements;
};

// Runs `inserts` on `con`. When the server refuses them for their values (not for the set-up or the
// moment, which leave as they are), `replay` writes the same rows one by one, meeting the refusal at
// the refused row with its own message.
template <typename Replay>
void insertOrReplay(Connection& con, BulkInsert& inserts, Replay&& replay) {
    try {
        con.executeBatch(inserts.take());
    } catch (const Error& e) {
        if (e.fromEnvironment())
            throw;
        replay();
    }
}

}  // namespace synchub::db
