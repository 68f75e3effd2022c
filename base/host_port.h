// HOST[:PORT], as the command line, the web requests and the chat client take it: one reader,
// so a host the command line accepts is never refused later, and the other way round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

struct HostPort {
    std::string host; // an IPv6 address without its brackets
    std::optional<std::uint16_t> port;
    bool ipv6 = false;
};

// A host name (letters, digits, "-", "_" and ".", not led by "-" or ".", at most 253 bytes),
// an IPv4 address, or an IPv6 address in brackets; then ":PORT" with a port from 1 to 65535
// without leading zeros, or nothing. Nothing that could change the meaning of a URL or a
// line built from it (user info, path, query, blanks, line breaks) passes.
std::optional<HostPort> parse_host_port(std::string_view text);

} // namespace lc
