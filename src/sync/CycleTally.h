#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace synchub::sync {

// What one cycle (or lane tick, or the receivables export) moved, for the operator's summary line and
// the service's status: rows sent per app table (and how many of them the app already held
// unchanged), rows received per ERP table, failures reported in the monitor log, and which of them
// were rows refused for their own data or ended a step.
class CycleTally {
  public:
    struct Count {
        std::string table;
        std::uint64_t rows = 0, unchanged = 0;
    };
    // Rows of a table on a side ("erp" or "app", where the row lives).
    struct SideCount {
        std::string side, table;
        std::uint64_t rows = 0;
    };
    // A step of a table that ran through and wrote its success line.
    struct Done {
        std::string side, table;
        std::chrono::system_clock::time_point at;
    };

    void sent(const std::string& table, std::uint64_t rows, std::uint64_t unchanged = 0);
    void received(const std::string& table, std::uint64_t rows = 1);
    // A failure line that neither ended a step nor told a refused row (a cancelled order, a chat row).
    void failure() { ++m_failures; }
    // A failure line of a row of `table` on `side` refused for its own data.
    void refused(const std::string& side, const std::string& table);
    // A failure line of a failure that ended a step (or the cycle's parameters check).
    void stepEnded();
    // The step of `table` on `side` ran through, nothing refused.
    void done(const std::string& side, const std::string& table);
    void clear();

    // "sent cliente 12, estoque 100000 (99988 unchanged); received pedido 3; 1 failure"
    std::string summary() const;

    const std::vector<Count>& sentCounts() const { return m_sent; }
    const std::vector<Count>& receivedCounts() const { return m_received; }
    const std::vector<SideCount>& refusals() const { return m_refused; }
    const std::vector<Done>& doneSteps() const { return m_done; }
    std::uint64_t failures() const { return m_failures; }
    std::uint64_t stepFailures() const { return m_stepFailures; }

  private:
    static Count& entry(std::vector<Count>& counts, const std::string& table);
    std::vector<Count> m_sent, m_received;
    std::vector<SideCount> m_refused;
    std::vector<Done> m_done;
    std::uint64_t m_failures = 0;
    std::uint64_t m_stepFailures = 0;
};

}  // namespace synchub::sync
