/*
 * Turns the command line into Options. Arguments are read strictly as name and value pairs, each
 * value is checked as it is read, and a repeated option replaces the earlier one. parseEndpoint
 * splits HOST:PORT at the last colon and strips one pair of brackets, so IPv6 hosts work;
 * Endpoint::text puts the brackets back. On failure the caller gets no Options and a one-line
 * reason in `error`.
 */
#include "Options.h"

#include <charconv>

namespace synchub::proxy {

const char* const kUsage =
    "usage: synchub-proxy --listen HOST:PORT --target HOST:PORT [--delay-ms N] [--rate-kbit N] [--stats "
    "FILE]\n"
    "  --listen    where to accept connections; port 0 picks a free one (printed as the first line)\n"
    "  --target    where every accepted connection is forwarded\n"
    "  --delay-ms  hold every chunk N ms before forwarding it, in each direction\n"
    "  --rate-kbit let each direction of each connection carry at most N kbit/s (0, the default: no\n"
    "              limit); a chunk is forwarded once it has crossed such a link, then after --delay-ms\n"
    "  --stats     file the counters are written to on SIGUSR2, SIGTSTP, SIGCONT and at exit (default:\n"
    "              standard error); FILE.sessions gets a line per connection as it ends\n"
    "signals: SIGUSR1 drops every live connection, SIGUSR2 writes the counters, SIGTSTP holds all traffic\n"
    "         (connections stay up) until SIGCONT, SIGTERM/SIGINT end it\n";

std::string Endpoint::text() const {
    return host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;
}

std::optional<Endpoint> parseEndpoint(const std::string& text) {
    // The last colon, so "[::1]:3306" splits into "[::1]" and "3306"; an empty host or port is
    // refused here.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    Endpoint e{text.substr(0, colon), text.substr(colon + 1)};
    // Only a host longer than "[]" loses its brackets.
    if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']') {
        e.host = e.host.substr(1, e.host.size() - 2);
    }
    // The port stays text; it only has to read fully as a number from 0 to 65535, so "+80" or
    // "80x" fail and "-1" is caught by the range check.
    int port = -1;
    const char* end = e.port.data() + e.port.size();
    const auto [ptr, ec] = std::from_chars(e.port.data(), end, port);
    if (ec != std::errc() || ptr != end || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return e;
}

namespace {

// A whole number, 0 or more, and nothing else.
std::optional<std::uint64_t> parseCount(const std::string& text) {
    // An unsigned parse takes no sign, and a value too large for 64 bits sets an error code, so
    // both give nullopt.
    std::uint64_t n = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    bool haveListen = false;
    bool haveTarget = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Every argument needs one after it, so a lone trailing word is reported here, even when
        // it is no option at all.
        if (i + 1 >= args.size()) {
            error = "missing value or unknown option: " + name;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (name == "--listen" || name == "--target") {
            const auto e = parseEndpoint(value);
            if (!e) {
                error = "not HOST:PORT: " + value;
                return std::nullopt;
            }
            (name == "--listen" ? o.listen : o.target) = *e;
            (name == "--listen" ? haveListen : haveTarget) = true;
        } else if (name == "--delay-ms") {
            const auto ms = parseCount(value);
            // At most 3,600,000 ms, one hour.
            if (!ms || *ms > 3'600'000) {
                error = "--delay-ms needs a whole number of milliseconds, 0 or more: " + value;
                return std::nullopt;
            }
            o.delay = std::chrono::milliseconds(*ms);
        } else if (name == "--rate-kbit") {
            const auto kbit = parseCount(value);
            if (!kbit || *kbit > 100'000'000) {
                error = "--rate-kbit needs a whole number of kbit/s, 0 or more: " + value;
                return std::nullopt;
            }
            o.rateKbit = *kbit;
        } else if (name == "--stats") {
            o.statsFile = value;
        } else {
            error = "unknown option: " + name;
            return std::nullopt;
        }
    }
    if (!haveListen || !haveTarget) {
        error = "--listen and --target are required";
        return std::nullopt;
    }
    // Port 0 is fine for --listen, where it picks a free port, but a connection has nowhere to go
    // on it.
    if (o.target.port == "0") {
        error = "the target needs a port";
        return std::nullopt;
    }
    return o;
}

}  // namespace synchub::proxy
