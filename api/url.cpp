#include "api/url.h"

namespace lc {
namespace {

bool is_host_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool is_ipv6_char(char c) {
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

bool is_port(std::string_view s) {
    if (s.empty() || s.size() > 5 || s.front() == '0')
        return false;
    long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

[[noreturn]] void bad_host(std::string_view host_port) {
    throw std::invalid_argument("not a host name with an optional port: \"" +
                                std::string(host_port) + "\"");
}

} // namespace

std::string checked_host(std::string_view host_port) {
    std::string_view host = host_port;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1)
            bad_host(host_port);
        for (char c : host.substr(1, close - 1))
            if (!is_ipv6_char(c))
                bad_host(host_port);
        std::string_view rest = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                bad_host(host_port);
            port = rest.substr(1);
            if (!is_port(port))
                bad_host(host_port);
        }
        return std::string(host_port);
    }
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
        if (!is_port(port))
            bad_host(host_port);
    }
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.')
        bad_host(host_port);
    for (char c : host)
        if (!is_host_char(c))
            bad_host(host_port);
    return std::string(host_port);
}

std::string https_url(std::string_view host, std::string_view path_and_query) {
    std::string url = "https://";
    url += host;
    url += path_and_query;
    if (url.size() > kMaxUrlBytes)
        throw UrlTooLong("request URL of " + std::to_string(url.size()) +
                         " bytes refused: the limit is " + std::to_string(kMaxUrlBytes));
    return url;
}

} // namespace lc
