/*
 * Reads the wall clock and judges a ServiceState, for the status command and the metrics.
 * staleness decides whether the last cycle (or start-up) ended too long ago. healthOf applies its
 * checks in a fixed order and returns the first one that fails, or a healthy reason.
 */
#include "service/status/ServiceState.h"

#include <chrono>

#include "service/status/TimeText.h"

namespace synchub::service::status {

Millis nowMillis() {
    // This uses the system clock rather than a steady one, so times written by the service can be
    // compared by another process reading the state file.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> staleness(const ServiceState& state, Millis now) {
    // Without cycles nothing is due; whether the service runs cannot be told from here.
    if (state.cycleIntervalMs <= 0)
        return std::nullopt;
    const CycleRecord* last = state.lastCycle();
    // The next cycle starts an interval after the last one ended and may take as long as it did.
    const Millis since = last ? last->ended : state.started;
    // Example: with a 60000 ms interval and a last cycle from 10:00:00 to 10:00:30, allowed is
    // 120000 + 30000 ms, so the state is stale after 10:03:00.
    const Millis allowed = 2 * state.cycleIntervalMs + (last ? last->ended - last->started : 0);
    if (now - since <= allowed)
        return std::nullopt;
    std::string warning = std::string(last ? "the last cycle ended " : "no cycle since start-up, ") +
                          spanText(now - since) + " ago, more than two cycle intervals: ";
    // A running mark later than the last cycle's end belongs to a cycle still in progress; an
    // older mark is ignored.
    if (state.cycleRunningSince && (!last || *state.cycleRunningSince > last->ended))
        return warning + "a cycle has been running since " + isoTime(*state.cycleRunningSince) + " (stuck?)";
    return warning + "the service is not running, or is stuck";
}

Health healthOf(const ServiceState& state, Millis now) {
    if (state.cycleIntervalMs <= 0)
        return {false, "no cycles run (TEMPOQUARVEX is 0 or less)"};
    // Staleness is checked before the last cycle's result, so an old good cycle still reports
    // unhealthy.
    if (const auto stale = staleness(state, now))
        return {false, *stale};
    const CycleRecord* last = state.lastCycle();
    if (!last)
        return {true, "started " + spanText(now - state.started) + " ago; no cycle yet"};
    // Only failures that ended a step count here; rows refused for their own data do not make the
    // service unhealthy.
    if (last->stepFailures > 0) {
        return {false, "a failure ended a step in the last cycle (" + std::to_string(last->stepFailures) +
                           " such failure" + (last->stepFailures == 1 ? "" : "s") + ", ended " +
                           isoTime(last->ended) + ")"};
    }
    if (!last->complete)
        return {false, "the last cycle did not run all its steps (ended " + isoTime(last->ended) + ")"};
    return {true, "ok: the last cycle ran every step, ended " + spanText(now - last->ended) + " ago"};
}

}  // namespace synchub::service::status
