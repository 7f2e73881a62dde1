#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace synchub::proxy {

// A host and port as given on the command line: "127.0.0.1:3306", "[::1]:3306".
struct Endpoint {
    std::string host;
    std::string port;
    std::string text() const;
};

struct Options {
    Endpoint listen;
    Endpoint target;
    std::chrono::milliseconds delay{0};
    std::uint64_t rateKbit = 0;  // each direction of each connection; 0: no limit
    std::string statsFile;       // empty: the counters go to standard error
};

// Reads the command line; an error message in `error` when it is not usable.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

std::optional<Endpoint> parseEndpoint(const std::string& text);

extern const char* const kUsage;

}  // namespace synchub::proxy
