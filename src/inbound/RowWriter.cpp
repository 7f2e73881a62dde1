/*
 * Buffers the INSERTs of one ERP table and writes them in write(). When m_together holds and more
 * than one row waits, the rows go as multi-row INSERTs of up to m_lote rows behind a savepoint,
 * and a refusal of their values replays them one statement per row. stored() then counts the
 * leading rows that stand.
 */
#include "inbound/RowWriter.h"

#include "db/BulkInsert.h"

namespace synchub::inbound {
namespace {

constexpr const char* kSavepoint = "synchub_rows";

}  // namespace

RowWriter::RowWriter(db::Connection& erp, const std::string& table, std::size_t lote)
    : m_erp(erp),
      m_lote(lote),
      m_together(lote > 1 && erp.inTransaction() && erp.tableInfo(erp.database(), table).transactional) {}

void RowWriter::add(std::pair<std::string, std::string> insert) {
    m_rows.push_back(std::move(insert));
}

std::vector<std::string> RowWriter::oneByOne() const {
    std::vector<std::string> statements;
    for (const auto& [head, row] : m_rows)
        statements.push_back(head + row);
    return statements;
}

void RowWriter::write() {
    m_stored = 0;
    if (m_rows.empty())
        return;
    if (m_together && m_rows.size() > 1) {
        std::vector<std::string> batch{std::string("savepoint ") + kSavepoint};
        for (std::size_t first = 0; first < m_rows.size(); first += m_lote) {
            db::BulkInsert inserts(m_erp.maxStatementBytes());
            for (std::size_t i = first; i < m_rows.size() && i < first + m_lote; ++i)
                inserts.add(m_rows[i].first, m_rows[i].second);
            for (std::string& statement : inserts.take())
                batch.push_back(std::move(statement));
        }
        try {
            m_erp.executeBatch(batch);
            m_stored = m_rows.size();
            return;
        } catch (const db::BatchError& e) {
            // Index 0 is the savepoint statement itself; its failure, or a failure of the
            // environment, is rethrown instead of being replayed.
            if (e.fromEnvironment() || e.index() == 0)
                throw;
        }
        m_erp.execute(std::string("rollback to savepoint ") + kSavepoint);
    }
    try {
        m_erp.executeBatch(oneByOne());
        m_stored = m_rows.size();
    } catch (const db::BatchError& e) {
        // One statement per row, so the failing index is the count of rows before it: a refusal at
        // index 3 leaves rows 0, 1 and 2 stored.
        m_stored = e.index();
        throw;
    }
}

}  // namespace synchub::inbound
