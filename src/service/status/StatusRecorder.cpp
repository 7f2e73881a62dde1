/*
 * Keeps the service's record of what it did, a state plus running totals held in m_current, and
 * publishes it after every event. Each recording member first updates m_current without a lock,
 * then calls publish(), which copies it into a new immutable Snapshot, swaps that in under m_mutex
 * and rewrites the state file. Readers of snapshot() share a finished copy that later records
 * never change. publish() runs even when recording threw, so the written time still moves on. A
 * write problem reaches the event log only when it differs from the last one told.
 */
#include "service/status/StatusRecorder.h"

#include <exception>
#include <utility>

namespace synchub::service::status {

StatusRecorder::StatusRecorder(const std::filesystem::path& ini,
                               std::optional<std::filesystem::path> fallbackDir, EventLog eventLog)
    : m_file(ini, std::move(fallbackDir)),
      m_eventLog(std::move(eventLog)),
      m_published(std::make_shared<const Snapshot>()) {
    // Set once here; no recording member changes it.
    m_current.state.version = SYNCHUB_VERSION;
}

void StatusRecorder::started(std::int64_t cycleIntervalMs, std::int64_t laneIntervalMs) noexcept {
    m_current.state.started = nowMillis();
    m_current.state.cycleIntervalMs = cycleIntervalMs;
    m_current.state.laneIntervalMs = laneIntervalMs;
    publish();
}

void StatusRecorder::cycleBegan() noexcept {
    // Stays set until cycleEnded resets it, and while set the status report shows a cycle as
    // running.
    m_current.state.cycleRunningSince = nowMillis();
    publish();
}

void StatusRecorder::cycleEnded(const sync::CycleTally& tally, const sync::RefusedRows& refused,
                                bool complete, bool escaped,
                                const std::optional<sync::PendingSnapshot>& pending) noexcept {
    try {
        ServiceState& s = m_current.state;
        const Millis now = nowMillis();
        // An escaped failure adds one failure and one step failure and makes the cycle incomplete:
        // a tally of 2 failures, 1 ending a step, with `escaped` gives 3 and 2, complete false.
        // Without cycleBegan the start falls back to now, so the duration is zero.
        CycleRecord cycle{s.cycleRunningSince.value_or(now), now, tally.failures() + (escaped ? 1 : 0),
                          tally.stepFailures() + (escaped ? 1 : 0), complete && !escaped};
        s.cycleRunningSince.reset();
        s.cycles.push_back(cycle);
        // `cycles` runs oldest first; past kCyclesKept the front one is dropped, and the report
        // reverses the order.
        if (s.cycles.size() > ServiceState::kCyclesKept)
            s.cycles.erase(s.cycles.begin());
        // When the cycle did not count, the previous counts and their pendingAsOf stay as they
        // were.
        if (pending) {
            s.pendingAsOf = now;
            s.pending = pending->counts;
            s.oldestOrderAgeSeconds = pending->oldestOrderAgeSeconds;
        }
        Counters& c = m_current.counters;
        ++c.cycles;
        if (cycle.failures > 0)
            ++c.cycleFailures;
        // Only the step failures hold this back: a complete cycle with failures but none ending a
        // step still counts as a success.
        if (cycle.complete && cycle.stepFailures == 0)
            c.lastSuccess = now;
        count(tally);
        keepFailing(refused);
    } catch (const std::exception& e) {
        m_eventLog.info(std::string("Status not recorded: ") + e.what());
    }
    publish();
}

void StatusRecorder::tickEnded(const sync::CycleTally& tally, const sync::RefusedRows& refused, bool lane,
                               bool ranSteps) noexcept {
    // A tick with no step changes nothing, so the file is not rewritten.
    if (!ranSteps)
        return;
    try {
        // Only lane ticks replace lastLaneTick; the receivables export adds to the totals and the
        // failing list only.
        if (lane)
            m_current.state.lastLaneTick = LaneRecord{nowMillis(), tally.failures(), tally.stepFailures()};
        count(tally);
        keepFailing(refused);
    } catch (const std::exception& e) {
        m_eventLog.info(std::string("Status not recorded: ") + e.what());
    }
    publish();
}

void StatusRecorder::count(const sync::CycleTally& tally) {
    Counters& c = m_current.counters;
    // Totals add up over every cycle and tick since construction; a table seen for the first time
    // starts at zero.
    for (const auto& sent : tally.sentCounts())
        c.sent[sent.table] += sent.rows;
    for (const auto& received : tally.receivedCounts())
        c.received[received.table] += received.rows;
    for (const auto& refused : tally.refusals())
        c.rowFailures[{refused.side, refused.table}] += refused.rows;
    for (const auto& done : tally.doneSteps()) {
        // Overwritten each time, so it holds the latest finish of each side and table, in ms since
        // the epoch.
        c.tableSuccess[{done.side, done.table}] =
            std::chrono::duration_cast<std::chrono::milliseconds>(done.at.time_since_epoch()).count();
    }
}

void StatusRecorder::keepFailing(const sync::RefusedRows& refused) {
    ServiceState& s = m_current.state;
    // Rebuilt on every record, so it shows the rows refused now, not earlier ones.
    s.failing.clear();
    s.failingRows = 0;
    for (const auto& [step, rows] : refused.all()) {
        const sync::StepOrigin origin = sync::stepOrigin(step);
        std::size_t listed = 0;
        for (const auto& [key, refusal] : rows) {
            ++s.failingRows;
            // Every refused row is counted, but at most kFailingKeptPerStep are listed per step:
            // with a limit of 5 and 8 rows, failingRows grows by 8 and 5 are listed.
            if (listed == ServiceState::kFailingKeptPerStep)
                continue;
            ++listed;
            s.failing.push_back(
                {origin.side, origin.table, step, key, refusal.line,
                 std::chrono::duration_cast<std::chrono::milliseconds>(refusal.since.time_since_epoch())
                     .count()});
        }
    }
}

std::shared_ptr<const Snapshot> StatusRecorder::snapshot() const {
    const std::lock_guard lock(m_mutex);
    // Callers keep their shared_ptr, so the snapshot stays valid after later publishes replace it.
    return m_published;
}

void StatusRecorder::publish() {
    try {
        // Stamped before the copy so the snapshot and the file carry the same time.
        m_current.state.written = nowMillis();
        auto next = std::make_shared<const Snapshot>(m_current);
        {
            const std::lock_guard lock(m_mutex);
            m_published = std::move(next);
        }
        std::string problem;
        // The file is written after the swap, so a failed write still leaves the snapshot current.
        const auto written = m_file.write(m_current.state, problem);
        // Told once each: where the state goes when not beside the settings, or why it goes nowhere.
        if (written && *written != m_file.beside())
            problem = "kept in " + written->string() + " (" + problem + ")";
        // An empty problem is not told but still replaces the last one, so a problem that comes
        // back after it is told again.
        if (problem != m_writeProblem && !problem.empty())
            m_eventLog.info(
                (written ? "Status for synchub --status " : "Status not saved for synchub --status: ") +
                problem);
        m_writeProblem = problem;
    } catch (const std::exception& e) {
        m_eventLog.info(std::string("Status not saved for synchub --status: ") + e.what());
    }
}

}  // namespace synchub::service::status
