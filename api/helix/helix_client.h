// The request pattern of today's API: every request carries the client id and the user's
// token, waits for the request budget, waits out a 429, renews the token once after a 401, and
// shows any other error status with the service's own message.
#pragma once

#include "api/access.h"
#include "api/rate_limit.h"
#include "api/service_observer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lc {

class WebChannel;

namespace helix {

// The longest page of a list the program reads; the service's are about 15 KB.
inline constexpr std::size_t kMaxPageBytes = 10u << 20;
// 429s waited out for one request before it counts as failed.
inline constexpr int kMaxRateWaits = 10;

class HelixClient {
public:
    HelixClient(WebChannel& web, Access& access, Pacing pacing);

    // GET of the API host's `path_and_query`, values already percent-encoded. True with the
    // body of a success; false after an error status, which has been shown (status line and
    // the service's message) with `error_text` in status panel 1. Throws TransportError,
    // UrlTooLong, and SignInNeeded when there is no token.
    [[nodiscard]] bool get(std::string_view path_and_query, std::string_view error_text,
                           std::string& body);

    // The same, but an error status is handed back, not shown, and a 401 is taken as an
    // answer (not as an expired token). The status of the final answer (0 for a success that
    // came with a redirect).
    long get_status(std::string_view path_and_query, std::string& body);

    // A POST of `json` to the API host's `path`, with the same budget, 429 waits and one
    // renewal after a 401; the reply as it came, for the caller to read.
    HttpReply post_json(std::string_view path, const std::string& json);

    // The URL of the latest request.
    const std::string& url() const { return url_; }
    // The message for a status line and error body, as get() shows it.
    std::string error_text_of(const HttpReply& reply);

    simdjson::dom::parser& parser() { return parser_; }
    WebChannel& web() { return web_; }
    Access& access() { return access_; }
    // The request budget, to be shared with another client of the same sign-in.
    const std::shared_ptr<SharedRateBucket>& budget() const { return bucket_; }
    void share_budget(std::shared_ptr<SharedRateBucket> budget) { bucket_ = std::move(budget); }

private:
    HttpReply send(std::string_view path_and_query, bool renew_on_401,
                   const std::string* json = nullptr);

    WebChannel& web_;
    Access& access_;
    Pacing pacing_;
    std::shared_ptr<SharedRateBucket> bucket_ = std::make_shared<SharedRateBucket>();
    simdjson::dom::parser parser_;
    std::string url_;
};

} // namespace helix
} // namespace lc
