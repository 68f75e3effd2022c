// URLs of the service's two HTTPS hosts. Values put into a path or query are percent-encoded,
// so that a channel name or cursor can never add a parameter, a path step or a fragment.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lc {

// The longest request URL (the request text buffer held 1023 bytes and a terminating zero).
inline constexpr std::size_t kMaxUrlBytes = 1023;

// A URL over kMaxUrlBytes; it is refused, never cut.
class UrlTooLong : public std::length_error {
public:
    using std::length_error::length_error;
};

// Where the requests go: HOST or HOST:PORT each (a host name, an IPv4 address or an IPv6
// address in brackets). The program fills it from --api-host and --chatter-host.
struct ApiHosts {
    std::string api_host = "api.twitch.tv";
    std::string chatter_host = "tmi.twitch.tv";
};

// `host_port` when it is a well-formed HOST[:PORT]; otherwise std::invalid_argument. Nothing
// that could change the URL's meaning (user info, path, query, blanks) gets through.
std::string checked_host(std::string_view host_port);

// "https://" + host + path_and_query; UrlTooLong when the result is over kMaxUrlBytes.
std::string https_url(std::string_view host, std::string_view path_and_query);

} // namespace lc
