#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/Pending.h"

namespace synchub::service::status {

// Milliseconds since the Unix epoch, by the system's clock.
using Millis = std::int64_t;
Millis nowMillis();

// One cycle, as it ended.
struct CycleRecord {
    Millis started = 0, ended = 0;
    std::uint64_t failures = 0;      // failure lines in the monitor log, and a failure that escaped
    std::uint64_t stepFailures = 0;  // of them, failures that ended a step (or the parameters check)
    bool complete = false;           // every step ran: the parameters check passed, nothing escaped
};

// The last order lane tick that ran a step.
struct LaneRecord {
    Millis ended = 0;
    std::uint64_t failures = 0, stepFailures = 0;
};

// A row refused for its own data, not carried since.
struct FailingRow {
    std::string side, table, step, key, line;  // line: the monitor log line that told it
    Millis since = 0;                          // when it was first refused
};

// What the service keeps where `synchub --status` can read it: written after start-up, when a cycle
// begins and ends, and after a lane tick or the receivables export that ran a step. No setting
// is kept, so no secret: only the two intervals.
struct ServiceState {
    static constexpr std::size_t kCyclesKept = 10;
    static constexpr std::size_t kFailingKeptPerStep = 50;

    std::string version;
    Millis started = 0;  // start-up ended
    std::int64_t cycleIntervalMs = 0, laneIntervalMs = 0;
    std::optional<Millis> cycleRunningSince;
    std::vector<CycleRecord> cycles;  // the last kCyclesKept, oldest first
    std::optional<LaneRecord> lastLaneTick;
    std::optional<Millis> pendingAsOf;  // when the pending rows were last counted
    std::vector<sync::PendingCount> pending;
    std::optional<long long> oldestOrderAgeSeconds;  // at pendingAsOf; nothing when none was pending
    std::vector<FailingRow> failing;                 // up to kFailingKeptPerStep per step
    std::uint64_t failingRows = 0;                   // all rows refused now, listed or not
    Millis written = 0;

    const CycleRecord* lastCycle() const { return cycles.empty() ? nullptr : &cycles.back(); }
};

// Totals since the service started, for the metrics; kept in memory only.
struct Counters {
    using SideTable = std::pair<std::string, std::string>;
    std::uint64_t cycles = 0;
    std::uint64_t cycleFailures = 0;    // cycles that wrote a failure line (or let a failure escape)
    std::optional<Millis> lastSuccess;  // end of the last cycle whose every step ran through
    std::map<std::string, std::uint64_t> sent, received;  // rows, by app and by ERP table
    std::map<SideTable, std::uint64_t> rowFailures;       // rows refused for their own data
    std::map<SideTable, Millis> tableSuccess;             // the last run of a table's step without failure
};

// What the metrics endpoint serves: both, as of the last cycle or tick.
struct Snapshot {
    ServiceState state;
    Counters counters;
};

// Whether the service is healthy at `now`: its last cycle ran every step, no failure ended a step,
// and it ended recently (two intervals, plus as long as the cycle took). Rows refused for their own
// data do not count. The reason is one line.
struct Health {
    bool healthy = false;
    std::string reason;
};
Health healthOf(const ServiceState& state, Millis now);

// A warning when the state is older than the service, running, would leave it: two intervals (plus
// the last cycle's length) after the last cycle ended, or after start-up when none has run.
std::optional<std::string> staleness(const ServiceState& state, Millis now);

}  // namespace synchub::service::status
