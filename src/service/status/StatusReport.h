#pragma once

#include <filesystem>
#include <string>

#include "service/status/ServiceState.h"
#include "service/status/StateFile.h"

namespace synchub::service::status {

// Whether `synchub --status` reports success: the state is recent and the last cycle (if one ran)
// wrote no failure line.
bool statusOk(const ServiceState& state, Millis now);

// What `synchub --status` prints: a few lines for a person, or one JSON object.
std::string statusText(const StateFile::Found& found, Millis now);
std::string statusJson(const StateFile::Found& found, Millis now);

// `synchub --status [--json]`: reads the state the service keeps for the settings file `ini` (no
// database is asked), prints it and returns 0 when statusOk, 1 otherwise (also when there is no
// state to read).
int runStatus(const std::filesystem::path& ini, bool json);

}  // namespace synchub::service::status
