#pragma once

#include <exception>
#include <filesystem>

namespace synchub::service {

class TcadQuarvex;

// Runs ServiceStart as the service framework does: a failure that leaves it is reported as
// "Service failed on start: " + message. Returns whether the service runs; a running service serves
// its metrics (METRICS) when `serveMetrics`.
bool startModule(TcadQuarvex& module, bool serveMetrics = true);

// Starts the service as ServiceStart does, runs the one-shot receivables export and one cycle, and
// returns 0 (all ran), 1 (start-up failed) or 2 (a failure escaped the export or the cycle).
int runOnce(const std::filesystem::path& ini);

}  // namespace synchub::service
