/*
 * Renders a Snapshot as Prometheus text exposition. Each Metric object writes its HELP and TYPE
 * lines as soon as it is built, and then one line per sample() call. So a metric with nothing to
 * report (no cycle yet, no success, empty maps) still appears, with headers and no samples. The
 * metrics come out in a fixed order, and the samples taken from maps come out in key order.
 */
#include "service/status/MetricsText.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace synchub::service::status {
namespace {

// Label values escape backslash, double quote and line break as the format requires: a"b\c becomes
// a\"b\\c, and a newline becomes the two characters \n.
std::string labelValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

// Milliseconds become seconds with three decimals: 1500 gives "1.500", and 1700000000123 gives
// "1700000000.123".
std::string seconds(Millis ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

// One metric: its help and type lines, then its samples.
class Metric {
  public:
    // The headers are appended here, before any sample, so a Metric that never samples still
    // leaves its two header lines.
    Metric(std::string& out, const char* name, const char* type, const char* help)
        : m_out(out), m_name(name) {
        m_out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    // Labels are written in the order given, separated by commas, e.g. name{side="erp",table="T"}
    // 5; with no labels, the value follows the name directly.
    void sample(const std::string& value,
                std::initializer_list<std::pair<const char*, std::string>> labels = {}) {
        m_out += m_name;
        if (labels.size() > 0) {
            m_out += '{';
            bool first = true;
            for (const auto& [name, text] : labels) {
                m_out += std::string(first ? "" : ",") + name + "=\"" + labelValue(text) + "\"";
                first = false;
            }
            m_out += '}';
        }
        m_out += " " + value + "\n";
    }
    void sample(std::uint64_t value, std::initializer_list<std::pair<const char*, std::string>> labels = {}) {
        // Integer counters are written as plain decimal text through the string overload.
        sample(std::to_string(value), labels);
    }

  private:
    // A reference to the caller's buffer, so a Metric must not outlive the string it writes into.
    std::string& m_out;
    const char* m_name;
};

}  // namespace

std::string metricsText(const Snapshot& snapshot, Millis now) {
    const ServiceState& s = snapshot.state;
    const Counters& c = snapshot.counters;
    // Null while no cycle has been recorded, which leaves the last-cycle metrics without samples.
    const CycleRecord* last = s.lastCycle();
    std::string out;

    Metric(out, "synchub_build_info", "gauge", "The running synchub's version.")
        .sample(1, {{"version", s.version}});
    Metric(out, "synchub_start_timestamp_seconds", "gauge", "When start-up ended.")
        .sample(seconds(s.started));
    Metric(out, "synchub_healthy", "gauge",
           "1 while the last cycle ran every step, no failure ended one and it ended within two intervals.")
        .sample(healthOf(s, now).healthy ? 1 : 0);
    Metric(out, "synchub_cycles_total", "counter", "Cycles run since start-up.").sample(c.cycles);
    Metric(out, "synchub_cycle_failures_total", "counter",
           "Cycles that wrote a failure line to the monitor log or let a failure escape.")
        .sample(c.cycleFailures);
    Metric duration(out, "synchub_last_cycle_duration_seconds", "gauge", "How long the last cycle took.");
    Metric failures(out, "synchub_last_cycle_failures", "gauge", "Failure lines of the last cycle.");
    // Both metrics were declared above, so their headers appear even when there is no last cycle.
    if (last) {
        duration.sample(seconds(last->ended - last->started));
        failures.sample(last->failures);
    }
    Metric success(out, "synchub_last_success_timestamp_seconds", "gauge",
                   "When the last cycle that ran every step without a failure ending one ended.");
    // lastSuccess stays empty until some cycle has run every step without a failure ending one.
    if (c.lastSuccess)
        success.sample(seconds(*c.lastSuccess));

    Metric sent(out, "synchub_rows_sent_total", "counter", "Rows written to each app table.");
    // std::map iteration gives the table samples sorted by name, and by (side, table) for the
    // pair-keyed maps below.
    for (const auto& [table, rows] : c.sent)
        sent.sample(rows, {{"table", table}});
    Metric received(out, "synchub_rows_received_total", "counter", "Rows created in each ERP table.");
    for (const auto& [table, rows] : c.received)
        received.sample(rows, {{"table", table}});
    Metric refused(out, "synchub_row_failures_total", "counter",
                   "Rows refused for their own data, by the side and table they wait in.");
    for (const auto& [where, rows] : c.rowFailures)
        refused.sample(rows, {{"side", where.first}, {"table", where.second}});
    Metric(out, "synchub_failing_rows", "gauge", "Rows refused for their own data and not carried since.")
        .sample(s.failingRows);

    Metric pending(out, "synchub_pending_rows", "gauge",
                   "Rows waiting to be carried, as the last cycle counted.");
    for (const sync::PendingCount& p : s.pending)
        pending.sample(std::to_string(p.rows), {{"side", p.side}, {"table", p.table}});
    Metric oldest(out, "synchub_oldest_pending_order_age_seconds", "gauge",
                  "Age of the oldest app order waiting to be imported (0: none), as the last cycle counted.");
    // No sample is written until pending rows have been counted; after that, 0 stands for no order
    // waiting.
    if (s.pendingAsOf)
        oldest.sample(std::to_string(s.oldestOrderAgeSeconds.value_or(0)));
    Metric table(out, "synchub_last_table_success_timestamp_seconds", "gauge",
                 "When a table's step last ran through without a failure (side erp: export or status return, "
                 "app: import).");
    for (const auto& [where, at] : c.tableSuccess)
        table.sample(seconds(at), {{"side", where.first}, {"table", where.second}});
    return out;
}

}  // namespace synchub::service::status
