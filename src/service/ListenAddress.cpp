/*
 * Splits host:port at its last colon, strips an IPv6 host's brackets and keeps only a port from 1
 * to 65535; "[::1]:9464" gives host ::1 and port 9464.
 */
#include "service/ListenAddress.h"

#include "db/Text.h"

namespace synchub::service {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    // The host is never empty here, since the colon is not at 0; "[]" is refused for being shorter
    // than 3.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    const auto port = db::parseInt32(text.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return ListenAddress{std::string(host), *port};
}

}  // namespace synchub::service
