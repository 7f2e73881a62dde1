#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace synchub::service {

// Where a server listens: "host:port", an IPv6 host in brackets ("[::1]:9464").
struct ListenAddress {
    std::string host;  // without brackets
    int port = 0;      // 1 to 65535
};

// Nothing when `text` is not host:port with a host and a port from 1 to 65535.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace synchub::service
