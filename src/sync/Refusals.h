#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>

namespace synchub::sync {

class StepContext;

// The rows each step saw refused for their own data, kept between cycles: a step tries them after
// its other rows, so that a table with a few bad rows still carries every good one.
class RefusedRows {
  public:
    struct Refusal {
        std::string line;  // the monitor log line that told it
        std::chrono::system_clock::time_point since;
    };

    bool contains(const std::string& step, const std::string& key) const;
    // `key` of `step` was refused again (the first time stays as `since`).
    void refused(const std::string& step, const std::string& key, const std::string& line);
    // `key` of `step` went through.
    void carried(const std::string& step, const std::string& key);
    // The integer keys refused in `step`, as an SQL list ("12, 15"); empty when none.
    std::string integerKeys(const std::string& step) const;
    // The refusals of every step, by step and key.
    const std::map<std::string, std::map<std::string, Refusal>>& all() const { return m_steps; }

  private:
    std::map<std::string, std::map<std::string, Refusal>> m_steps;
};

// One run of a step that goes on past rows refused for their own data. It logs the first
// kLogged refusals one by one and the rest as one count line at the end, and tells the step to end
// after kInARow refusals with no row carried in between: a table whose every row is refused then
// costs a few statements, not one per row.
class StepRefusals {
  public:
    static constexpr int kLogged = 20;
    static constexpr int kInARow = 20;

    // `step` names the step in RefusedRows; `line` turns a failure message into its log line.
    StepRefusals(StepContext& context, std::string step, std::function<std::string(const std::string&)> line);

    // Rows of this step were refused in an earlier run; `key` was.
    bool anyBefore() const;
    bool refusedBefore(const std::string& key) const;
    // Row `key` was refused with `message`. Returns true when the step must end now.
    bool refuse(const std::string& key, const std::string& message);
    // Row `key` went through.
    void carried(const std::string& key);
    // Rows that were not refused before went through.
    void rowsCarried() { m_inARow = 0; }
    // Any refusal in this run: the step's success line is not written.
    bool any() const { return m_count > 0; }
    std::uint64_t count() const { return m_count; }
    // Logs the count of refusals that were not logged one by one, if any.
    void finish();

  private:
    StepContext& m_context;
    std::string m_step;
    std::function<std::string(const std::string&)> m_line;
    std::uint64_t m_count = 0;
    int m_inARow = 0;
};

// The side ("erp" or "app") and table whose rows a step of RefusedRows carries: "receber cliente" is
// app cliente, "enviar cliente" and "enviar status pedido" are ERP cliente and pedido.
struct StepOrigin {
    std::string side, table;
};
StepOrigin stepOrigin(const std::string& step);

// A failure that is the row's own (a value too long or out of range, NULL into NOT NULL, a duplicate
// key, a trigger's refusal): the step goes on with its other rows. Anything else ends the step.
bool refusedForItsData(const std::exception& failure);

}  // namespace synchub::sync
