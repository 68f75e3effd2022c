/*
 * Splits a text into host and optional port, refusing it whole at the first thing that does not
 * fit. A leading bracket selects the IPv6 form; both forms leave what follows the host, starting
 * at its colon, to one shared port check.
 */
#include "base/host_port.h"

namespace lc {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

bool is_ipv6_char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

std::optional<std::uint16_t> parse_port(std::string_view s) {
    // Five digits at most, so the sum below stays within 99999 and cannot overflow. Refusing a
    // leading zero also rules out port 0.
    if (s.empty() || s.size() > 5 || s.front() == '0')
        return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<HostPort> parse_host_port(std::string_view text) {
    HostPort out;
    std::string_view rest;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // A closing bracket at position 1 means "[]", an empty address.
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        const std::string_view address = text.substr(1, close - 1);
        for (char c : address)
            if (!is_ipv6_char(c))
                return std::nullopt;
        out.host = std::string(address);
        out.ipv6 = true;
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::nullopt;
    } else {
        const std::size_t colon = text.find(':');
        // Without a colon the whole text is the name. An IPv6 address without brackets fails:
        // "::1" has an empty name, and "fe80::1" leaves ":1" as its port.
        const std::string_view name = text.substr(0, colon);
        if (name.empty() || name.size() > 253 || name.front() == '-' || name.front() == '.')
            return std::nullopt;
        for (char c : name)
            if (!is_name_char(c))
                return std::nullopt;
        out.host = std::string(name);
        if (colon != std::string_view::npos)
            rest = text.substr(colon);
    }
    // `rest` is empty or starts with a colon. "host:" therefore passes an empty port to parse_port
    // and is refused, while "host" gives no port.
    if (!rest.empty()) {
        out.port = parse_port(rest.substr(1));
        if (!out.port)
            return std::nullopt;
    }
    return out;
}

} // namespace lc
