#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "service/CommandLine.h"
#include "service/EventLog.h"

// What the program needs of the operating system: one implementation per platform, in its own
// folder (linux/, windows/). The code above it never tests which platform it runs on.
namespace synchub::service {

inline constexpr const char* kServiceName = "cadQuarvex";
inline constexpr const char* kDisplayName = "NORTAVEL - Quarvex";

// Full path of the running executable.
std::filesystem::path executablePath();

// Where the event log goes when no sink is given.
EventLog::Sink systemEventSink();

// Runs the service until the service manager (or a signal) stops it: start-up, then both timers.
// Returns the exit code.
int runService(const std::filesystem::path& ini);

// The parts of --help that differ by platform.
struct PlatformUsage {
    const char* installSynopsis;  // the second "Usage:" line, ending in a line break
    const char* serviceLines;     // running as the service, -INSTALL, -UNINSTALL, -SILENT and the like
};
PlatformUsage platformUsage();

// Where the service keeps its state when the settings' folder cannot be written (the packaged
// service's is read-only to it); nothing when the platform has no such place.
std::optional<std::filesystem::path> stateDirectory();

// Sets the options of a socket about to listen: it may take a port whose earlier connections linger,
// but never share one with another listener (no SO_REUSEPORT on Linux; SO_EXCLUSIVEADDRUSE on
// Windows, where a plain SO_REUSEADDR would let another program take over the port).
void exclusiveListenOptions(std::uintptr_t socket);

// When the settings file can be read by every user of this machine: how to restrict it (for
// --check). Nothing when it cannot, or when that cannot be told.
std::optional<std::string> settingsFileExposure(const std::filesystem::path& file);

// -INSTALL and -UNINSTALL. Return the exit code.
int installService(const std::filesystem::path& exe, const CommandLine& cl);
int uninstallService(const CommandLine& cl);

}  // namespace synchub::service
