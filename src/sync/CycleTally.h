#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace synchub::sync {

// What one cycle moved, for the operator's summary line: rows sent per app table (and how many of
// them the app already held unchanged), rows received per ERP table, and failures reported in the
// monitor log.
class CycleTally {
  public:
    void sent(const std::string& table, std::uint64_t rows, std::uint64_t unchanged = 0);
    void received(const std::string& table, std::uint64_t rows = 1);
    void failure() { ++m_failures; }
    void clear();

    // "sent cliente 12, estoque 100000 (99988 unchanged); received pedido 3; 1 failure"
    std::string summary() const;

  private:
    struct Count {
        std::string table;
        std::uint64_t rows = 0, unchanged = 0;
    };
    static Count& entry(std::vector<Count>& counts, const std::string& table);
    std::vector<Count> m_sent, m_received;
    std::uint64_t m_failures = 0;
};

}  // namespace synchub::sync
