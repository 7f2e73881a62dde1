/*
 * Turns a state read from the state file into what `synchub --status` shows: a few lines for a
 * person or one JSON object, both judged by statusOk at the same moment. runStatus reads through
 * StateFile, with stateDirectory() as the fallback folder, prints either form and gives the exit
 * code. Moments are printed as UTC with isoTime and spans with spanText. Cycles are stored oldest
 * first and both forms list them newest first.
 */
#include "service/status/StatusReport.h"

#include <cstdio>

#include "service/JsonText.h"
#include "service/Platform.h"
#include "service/status/TimeText.h"

namespace synchub::service::status {
namespace {

std::string seconds(Millis ms) {
    char text[32];
    // Milliseconds as seconds with three decimals: 1500 gives "1.500".
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string failuresText(const CycleRecord& c) {
    if (c.failures == 0)
        return c.complete ? "ok" : "did not run every step";
    std::string out = std::to_string(c.failures) + (c.failures == 1 ? " failure" : " failures");
    if (c.stepFailures > 0)
        out += " (" + std::to_string(c.stepFailures) + " ended a step)";
    // For example, 3 failures, 1 ending a step, not complete gives "3 failures (1 ended a step);
    // did not run every step".
    return c.complete ? out : out + "; did not run every step";
}

std::string cycleJson(const CycleRecord& c) {
    return "{\"started\": " + jsonString(isoTime(c.started)) +
           ", \"ended\": " + jsonString(isoTime(c.ended)) +
           ", \"duration_s\": " + seconds(c.ended - c.started) +
           ", \"failures\": " + std::to_string(c.failures) +
           ", \"step_failures\": " + std::to_string(c.stepFailures) +
           ", \"complete\": " + (c.complete ? "true" : "false") + "}";
}

template <typename T, typename F>
std::string jsonList(const std::vector<T>& items, F item, bool newestFirst = false) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + item(items[newestFirst ? items.size() - 1 - i : i]);
    return out + "]";
}

std::string optionalTime(const std::optional<Millis>& ms) {
    // An absent time becomes JSON null, not a quoted string.
    return ms ? jsonString(isoTime(*ms)) : "null";
}

}  // namespace

bool statusOk(const ServiceState& state, Millis now) {
    const CycleRecord* last = state.lastCycle();
    // Any staleness warning fails; with no cycle yet only staleness decides.
    return !staleness(state, now) && (!last || last->failures == 0);
}

std::string statusText(const StateFile::Found& found, Millis now) {
    const ServiceState& s = found.state;
    std::string out = "synchub " + s.version + ": state " + found.path.string() + ", written " +
                      isoTime(s.written) + " (" + spanText(now - s.written) + " ago)\n";
    out += "Started " + isoTime(s.started) + "; cycle every " +
           (s.cycleIntervalMs > 0 ? spanText(s.cycleIntervalMs) : std::string("(none)")) +
           (s.laneIntervalMs > 0 ? ", order lane every " + spanText(s.laneIntervalMs) : std::string()) + "\n";
    if (const auto stale = staleness(s, now))
        out += "WARN " + *stale + "\n";
    if (s.cycleRunningSince)
        out += "A cycle is running since " + isoTime(*s.cycleRunningSince) + "\n";
    out += s.cycles.empty() ? "No cycle yet\n" : "Last cycles, newest first:\n";
    for (auto it = s.cycles.rbegin(); it != s.cycles.rend(); ++it) {
        out += "  " + isoTime(it->started) + "  " + spanText(it->ended - it->started) + "  " +
               failuresText(*it) + "\n";
    }
    if (s.lastLaneTick) {
        out += "Last order lane tick with work: " + isoTime(s.lastLaneTick->ended) + ", " +
               std::to_string(s.lastLaneTick->failures) + " failures\n";
    }
    // Without pendingAsOf the service has not recorded any count in this state.
    if (s.pendingAsOf) {
        out += "Pending rows as of " + isoTime(*s.pendingAsOf) + ":";
        bool any = false;
        for (const sync::PendingCount& p : s.pending) {
            // Zero counts are left out; when every count is zero the line ends in "none".
            if (p.rows > 0) {
                out +=
                    std::string(any ? "," : "") + " " + p.side + " " + p.table + " " + std::to_string(p.rows);
                any = true;
            }
        }
        out += any ? "\n" : " none\n";
        if (s.oldestOrderAgeSeconds)
            out += "Oldest pending app order: " + spanText(*s.oldestOrderAgeSeconds * 1000) + " old\n";
    } else {
        out += "Pending rows: not counted yet\n";
    }
    if (s.failingRows > 0)
        out += "Rows refused for their own data: " + std::to_string(s.failingRows) + "\n";
    for (const FailingRow& f : s.failing)
        out +=
            "  " + f.side + " " + f.table + " " + f.key + " since " + isoTime(f.since) + ": " + f.line + "\n";
    // Printed from the same statusOk and `now` as the exit code, so OK always goes with 0.
    out += statusOk(s, now) ? "OK\n" : "FAIL\n";
    return out;
}

std::string statusJson(const StateFile::Found& found, Millis now) {
    const ServiceState& s = found.state;
    const auto stale = staleness(s, now);
    const CycleRecord* last = s.lastCycle();
    std::string out = std::string("{\"ok\": ") + (statusOk(s, now) ? "true" : "false");
    out += ", \"stale\": " + std::string(stale ? "true" : "false");
    // Only the staleness text can be a warning; a fresh state gives an empty list.
    out += ", \"warnings\": " + (stale ? "[" + jsonString(*stale) + "]" : std::string("[]"));
    out += ",\n \"state_file\": " + jsonString(found.path.string()) +
           ", \"written\": " + jsonString(isoTime(s.written)) + ", \"version\": " + jsonString(s.version) +
           ", \"started\": " + jsonString(isoTime(s.started)) +
           ", \"cycle_interval_ms\": " + std::to_string(s.cycleIntervalMs) +
           ", \"lane_interval_ms\": " + std::to_string(s.laneIntervalMs);
    out += ",\n \"cycle_running_since\": " + optionalTime(s.cycleRunningSince);
    out += ",\n \"last_cycle\": " + (last ? cycleJson(*last) : std::string("null"));
    out += ",\n \"cycles\": " + jsonList(s.cycles, cycleJson, true);
    out += ",\n \"pending_as_of\": " + optionalTime(s.pendingAsOf);
    out += ",\n \"pending\": " + jsonList(s.pending, [](const sync::PendingCount& p) {
               return "{\"side\": " + jsonString(p.side) + ", \"table\": " + jsonString(p.table) +
                      ", \"rows\": " + std::to_string(p.rows) + "}";
           });
    out += ",\n \"failing_rows\": " + std::to_string(s.failingRows);
    out += ",\n \"failing\": " + jsonList(s.failing, [](const FailingRow& f) {
               return "{\"side\": " + jsonString(f.side) + ", \"table\": " + jsonString(f.table) +
                      ", \"step\": " + jsonString(f.step) + ", \"key\": " + jsonString(f.key) +
                      ", \"message\": " + jsonString(f.line) +
                      ", \"since\": " + jsonString(isoTime(f.since)) + "}";
           });
    out += ",\n \"oldest_pending_order_age_s\": " +
           (s.oldestOrderAgeSeconds ? std::to_string(*s.oldestOrderAgeSeconds) : std::string("null"));
    return out + "}\n";
}

int runStatus(const std::filesystem::path& ini, bool json) {
    const StateFile file(ini, stateDirectory());
    std::string error;
    const auto found = file.read(error);
    const Millis now = nowMillis();
    // Without a state, JSON output still gives an object, on stdout, with ok false; the text form
    // goes to stderr. Both exit with 1.
    if (!found) {
        const std::string message = "no state of the service for " + ini.string() + ": " + error +
                                    " (has the service run with these settings?)";
        if (json)
            std::printf("{\"ok\": false, \"error\": %s}\n", jsonString(message).c_str());
        else
            std::fprintf(stderr, "synchub: %s\n", message.c_str());
        return 1;
    }
    std::fputs((json ? statusJson(*found, now) : statusText(*found, now)).c_str(), stdout);
    return statusOk(found->state, now) ? 0 : 1;
}

}  // namespace synchub::service::status
