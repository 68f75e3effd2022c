/*
 * Carries out API requests through one loop, which the public calls wrap, each with its own
 * treatment of a 401 and of an error status. A turn of the loop waits for the budget, takes the
 * token afresh and sends; a 429 or a renewed token can lead to another turn, and other replies go
 * back to the caller. Error texts are parsed with the parser that is also lent to callers, so
 * making one ends the views they hold.
 */
#include "api/helix/helix_client.h"

#include "api/helix/helix_json.h"
#include "api/service_observer.h"
#include "api/web_channel.h"
#include "base/text.h"

#include <thread>

namespace lc {

namespace {

// Texts of the service that reach a message: their control characters as blanks, cut.
std::string message_text(std::string_view text) {
    std::string out(cut_utf8(text, 300));
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative,
    // count as below 0x20 and be blanked.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

} // namespace

namespace helix {

HelixClient::HelixClient(WebChannel& web, Access& access, Pacing pacing)
    : web_(web), access_(access), pacing_(std::move(pacing)) {}

HttpReply HelixClient::send(std::string_view path_and_query, bool renew_on_401,
                            const std::string* json) {
    url_ = web_.api_url(path_and_query);
    if (url_.size() > kMaxUrlBytes)
        throw UrlTooLong("request URL of " + std::to_string(url_.size()) +
                         " bytes refused: the limit is " + std::to_string(kMaxUrlBytes));
    bool renewed = false;
    int rate_waits = 0;
    for (;;) {
        if (const auto wait = bucket_->before_request(pacing_.now_ms()); wait.count() > 0) {
            if (wait >= std::chrono::seconds(1)) // a pause the user notices is explained
                web_.observer().show_note("Waiting for the request budget...");
            pacing_.wait(wait);
        }
        // Read on each turn, so the turn after a renewal sends the new token; this copy tells
        // renew_after_401 which one was refused.
        const std::string token = access_.access_token();
        HttpRequest request;
        request.url = url_;
        request.headers = {{"Client-Id", access_.client_id()},
                           {"Authorization", "Bearer " + token},
                           {"Accept", "application/json"},
                           {"User-Agent", std::string(kUserAgent)}};
        if (json) {
            request.method = "POST";
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = *json;
        }
        HttpReply reply = web_.http().send(request);
        // Ten 429s are waited out; an eleventh falls through and is returned like other error
        // statuses.
        if (reply.status == 429 && rate_waits < kMaxRateWaits) {
            ++rate_waits;
            web_.observer().show_note("Waiting for the request budget...");
            pacing_.wait(bucket_->after_429(reply, pacing_.now_ms()));
            continue;
        }
        bucket_->update(reply);
        if (reply.status == 401 && renew_on_401 && !renewed) {
            // Set before the attempt, so a second 401 is returned, not renewed again.
            renewed = true;
            if (access_.renew_after_401(token))
                continue;
        }
        return reply;
    }
}

std::string HelixClient::error_text_of(const HttpReply& reply) {
    std::string text = reply.status_line;
    const std::string message = message_text(error_message(parser_, reply.body));
    if (!message.empty())
        text += ": " + message;
    if (reply.status == 401)
        text += ". The sign-in has expired or was revoked: sign in again.";
    else if (message.starts_with("Missing scope"))
        text += ". Sign in again and allow what Lumacast asks for.";
    return text;
}

bool HelixClient::get(std::string_view path_and_query, std::string_view error_text,
                      std::string& body) {
    HttpReply reply = send(path_and_query, true);
    if (is_http_error(reply)) {
        // A failed request leaves no earlier page behind for the caller to read as this one.
        body.clear();
        web_.observer().show_alert(error_text_of(reply));
        web_.observer().show_note(error_text);
        return false;
    }
    body = std::move(reply.body);
    return true;
}

long HelixClient::get_status(std::string_view path_and_query, std::string& body) {
    HttpReply reply = send(path_and_query, false);
    body = std::move(reply.body);
    // A 200 that is_http_error rejects gives 0, so a caller testing status / 100 == 2 takes it as
    // a failure; a 404 stays 404.
    return is_http_error(reply) && reply.status / 100 == 2 ? 0 : reply.status;
}

HttpReply HelixClient::post_json(std::string_view path, const std::string& json) {
    return send(path, true, &json);
}

} // namespace helix
} // namespace lc
