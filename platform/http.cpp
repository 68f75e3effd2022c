/*
 * Looks up a reply's headers by name, and provides the default send() that throws, naming method
 * and URL, for clients without their own.
 */
#include "platform/http.h"

#include "base/text.h"

namespace lc {

std::optional<std::string_view> HttpReply::header(std::string_view name) const {
    for (const HttpHeader& h : headers)
        if (equals_ascii_nocase(h.name, name))
            return std::string_view(h.value);
    return std::nullopt;
}

HttpReply HttpClient::send(const HttpRequest& request) {
    throw std::logic_error("this HTTP client cannot send " + request.method + " " + request.url);
}

} // namespace lc
