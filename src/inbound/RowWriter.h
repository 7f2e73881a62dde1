#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"

namespace synchub::inbound {

// New rows of one ERP table, written set-based: up to `lote` rows per INSERT, inside a savepoint of
// the running transaction. When the server refuses them for their values, the savepoint is rolled
// back and the rows are written again one per statement, so the refusal is met at the refused row
// with its own message and the rows before it stay, as when each row is written alone. With `lote`
// 1, outside a transaction or on a table that cannot roll back, each row is written alone at once.
class RowWriter {
  public:
    RowWriter(db::Connection& erp, const std::string& table, std::size_t lote);

    // Adds a row as Query::insertSql() gives it (head, row).
    void add(std::pair<std::string, std::string> insert);
    // Writes the rows added; throws the refusal of the first refused row. stored() tells afterwards
    // how many of the rows, from the first, stand in the ERP.
    void write();
    std::size_t stored() const { return m_stored; }

  private:
    std::vector<std::string> oneByOne() const;

    db::Connection& m_erp;
    std::size_t m_lote;
    bool m_together;  // the rows may share statements: a refused one can be undone
    std::vector<std::pair<std::string, std::string>> m_rows;
    std::size_t m_stored = 0;
};

}  // namespace synchub::inbound
