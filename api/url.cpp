/*
 * Checks a host text by parsing it and joins request URLs; both functions report unusable input by
 * throwing.
 */
#include "api/url.h"

#include "base/host_port.h"

#include <stdexcept>

namespace lc {
std::string checked_host(std::string_view host_port) {
    if (!parse_host_port(host_port))
        throw std::invalid_argument("not a host name with an optional port: \"" +
                                    std::string(host_port) + "\"");
    return std::string(host_port);
}

std::string https_url(std::string_view host, std::string_view path_and_query) {
    std::string url = "https://";
    url += host;
    url += path_and_query;
    // The whole URL counts, scheme and host included: 1023 bytes still pass, 1024 throw.
    if (url.size() > kMaxUrlBytes)
        throw UrlTooLong("request URL of " + std::to_string(url.size()) +
                         " bytes refused: the limit is " + std::to_string(kMaxUrlBytes));
    return url;
}

} // namespace lc
