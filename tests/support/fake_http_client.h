// An HttpClient that answers from a script: each request takes the next scripted reply (or
// transport failure) and is recorded by URL.
#pragma once

#include "platform/http.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lc::test {

class FakeHttpClient : public HttpClient {
public:
    // A 200 reply with `body`.
    void push_body(std::string body) {
        replies_.emplace_back(HttpReply{200, "HTTP/1.1 200 OK", std::move(body), false, {}});
    }
    void push(HttpReply reply) { replies_.emplace_back(std::move(reply)); }
    void push_transport_error(std::string message) {
        replies_.emplace_back(TransportError(std::move(message)));
    }

    HttpReply get(const std::string& url) override {
        urls.push_back(url);
        if (replies_.empty())
            throw std::logic_error("unexpected request: " + url);
        auto next = std::move(replies_.front());
        replies_.pop_front();
        if (auto* error = std::get_if<TransportError>(&next))
            throw *error;
        return std::get<HttpReply>(std::move(next));
    }

    bool all_used() const { return replies_.empty(); }

    std::vector<std::string> urls;

private:
    std::deque<std::variant<HttpReply, TransportError>> replies_;
};

} // namespace lc::test
