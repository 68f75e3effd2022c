/*
 * Carries out GET requests to the service and keeps the last reply for its readers.
 * WebChannel::request() notes the URL and passes it with the channel's own stream to fetch(),
 * which either fills the stream or reports the failure to the observer. A reader that wants text
 * calls copy_response() afterwards, since request() leaves the earlier response text in place.
 */
#include "api/web_channel.h"

#include "base/text.h"

namespace lc {
namespace {

void check_url_length(const std::string& url) {
    if (url.size() > kMaxUrlBytes)
        throw UrlTooLong("request URL of " + std::to_string(url.size()) +
                         " bytes refused: the limit is " + std::to_string(kMaxUrlBytes));
}

} // namespace

bool is_http_error(const HttpReply& reply) {
    if (reply.status < 200 || reply.status > 299)
        return true;
    return reply.has_location && reply.status != 201;
}

bool fetch(HttpClient& http, ServiceObserver& observer, const std::string& url,
           std::string_view error_text, std::string& stream) {
    // A refused URL throws before the stream is emptied, so the caller's earlier contents survive
    // it.
    check_url_length(url);
    stream.clear();
    HttpReply reply = http.get(url);
    if (is_http_error(reply)) {
        observer.show_alert(reply.status_line);
        observer.show_note(error_text);
        return false;
    }
    stream = std::move(reply.body);
    return true;
}

std::string trace_record_head(std::string_view url) {
    std::string head = "\n\n";
    head += url;
    head += "\n\n";
    return head;
}

void append_trace_record(std::string& out, std::string_view url, std::string_view body) {
    out += trace_record_head(url);
    out += up_to_nul(body);
}

WebChannel::WebChannel(HttpClient& http, ServiceObserver& observer, ApiHosts hosts)
    : http_(http), observer_(observer), hosts_(std::move(hosts)) {}

std::string WebChannel::api_url(std::string_view path_and_query) const {
    return https_url(hosts_.api_host, path_and_query);
}

std::string WebChannel::chatter_url(std::string_view path_and_query) const {
    return https_url(hosts_.chatter_host, path_and_query);
}

bool WebChannel::request(const std::string& url, std::string_view error_text) {
    // fetch() checks the length too, but checking here first keeps a refused URL from replacing
    // request_url_.
    check_url_length(url);
    request_url_ = url;
    return fetch(http_, observer_, request_url_, error_text, response_stream_);
}

void WebChannel::copy_response() {
    response_text_.assign(up_to_nul(response_stream_));
}

} // namespace lc
