#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

}  // namespace synchub::db
