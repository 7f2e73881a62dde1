#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/EventLog.h"
#include "service/status/ServiceState.h"
#include "service/status/StateFile.h"
#include "sync/CycleTally.h"
#include "sync/Pending.h"
#include "sync/Refusals.h"

namespace synchub::service::status {

// Keeps what the service did where the operator can see it: the state file that `synchub --status`
// reads, rewritten after start-up, when a cycle begins and ends, and after a lane tick or the
// receivables export that ran a step; and a snapshot of it, with totals, for the metrics endpoint.
// The module's thread calls the recording members; snapshot() may be called from any thread. Nothing
// here throws: a state that cannot be written is told once in the event log and the cycle goes on.
class StatusRecorder {
  public:
    StatusRecorder(const std::filesystem::path& ini, std::optional<std::filesystem::path> fallbackDir,
                   EventLog eventLog);

    // Start-up ended; the intervals the state is judged by.
    void started(std::int64_t cycleIntervalMs, std::int64_t laneIntervalMs) noexcept;
    void cycleBegan() noexcept;
    // A cycle ended: `complete` when every step ran, `escaped` when a failure left it. `pending` is
    // what the cycle counted at its end, nothing when it did not count.
    void cycleEnded(const sync::CycleTally& tally, const sync::RefusedRows& refused, bool complete,
                    bool escaped, const std::optional<sync::PendingSnapshot>& pending) noexcept;
    // A lane tick (`lane`) or the receivables export ended; `ranSteps` when it ran any step.
    void tickEnded(const sync::CycleTally& tally, const sync::RefusedRows& refused, bool lane,
                   bool ranSteps) noexcept;

    // The state and totals as of the last record.
    std::shared_ptr<const Snapshot> snapshot() const;
    const StateFile& file() const { return m_file; }

  private:
    void count(const sync::CycleTally& tally);
    void keepFailing(const sync::RefusedRows& refused);
    void publish();

    StateFile m_file;
    EventLog m_eventLog;
    Snapshot m_current;  // the module's thread only
    mutable std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_published;  // under m_mutex
    std::string m_writeProblem;                   // the last problem told, so each is told once
};

}  // namespace synchub::service::status
