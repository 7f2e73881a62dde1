#pragma once

#include <string>

#include "service/status/ServiceState.h"

namespace synchub::service::status {

// The metrics in Prometheus' text format (version 0.0.4), from a snapshot as of the last cycle or
// tick; `now` judges the health gauge. Holds no setting, so no secret.
std::string metricsText(const Snapshot& snapshot, Millis now);

}  // namespace synchub::service::status
