// The web request channel: every request to the service goes through it. It keeps the URL of
// the request being made, the reply body as received (response_stream) and as text up to its
// first zero byte (response_text), and carries out the request pattern: an HTTP error status
// is shown in the error dialog, the routine's error text goes to status panel 1, and the
// routine gives up with its failure result. Transport failures pass through as TransportError.
//
// response_text holds the whole body, however long: nothing is cut and nothing of an earlier
// reply remains behind a shorter one.
#pragma once

#include "api/service_observer.h"
#include "api/url.h"
#include "platform/http.h"

#include <string>
#include <string_view>

namespace lc {

// Any status outside 2xx, and any reply with a Location header unless its status is 201
// (that is a redirect, and redirects are not followed).
bool is_http_error(const HttpReply& reply);

// The request pattern for one GET into `stream` (emptied first). True when the body was
// received into `stream`; false after an HTTP error status, which has been shown with
// ServiceObserver::show_alert (the status line) and show_note(error_text); the body of
// such a reply is dropped. UrlTooLong for a URL over kMaxUrlBytes; TransportError passes.
[[nodiscard]] bool fetch(HttpClient& http, ServiceObserver& observer, const std::string& url,
                         std::string_view error_text, std::string& stream);

// Appends one trace record of "log.css" to `out`: two line feeds, the URL, two line feeds, the
// body up to its first zero byte. Nothing else (no header, no credential) goes into the trace.
void append_trace_record(std::string& out, std::string_view url, std::string_view body);
// What such a record holds before the answer.
std::string trace_record_head(std::string_view url);

class WebChannel {
public:
    WebChannel(HttpClient& http, ServiceObserver& observer, ApiHosts hosts = {});

    HttpClient& http() { return http_; }
    ServiceObserver& observer() { return observer_; }
    const ApiHosts& hosts() const { return hosts_; }

    // URLs on the two hosts; values inside `path_and_query` must already be percent_encode'd.
    std::string api_url(std::string_view path_and_query) const;
    std::string chatter_url(std::string_view path_and_query) const;

    // The request pattern into response_stream; the URL becomes request_url.
    [[nodiscard]] bool request(const std::string& url, std::string_view error_text);

    // response_text = response_stream up to its first zero byte.
    void copy_response();

    // Empties response_text (the readers' "fill with zeros").
    void clear_response_text() { response_text_.clear(); }

    const std::string& request_url() const { return request_url_; }
    const std::string& response_stream() const { return response_stream_; }
    const std::string& response_text() const { return response_text_; }

private:
    HttpClient& http_;
    ServiceObserver& observer_;
    ApiHosts hosts_;
    std::string request_url_;
    std::string response_stream_;
    std::string response_text_;
};

} // namespace lc
