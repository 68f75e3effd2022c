// An HttpClient that answers the requests of one channel's start-up and poll by their path,
// with small fixed bodies in the service's shapes: the user (id 44), one follower ("ann"),
// no live stream and an empty chatter list. Any other request is answered 404. The program
// owns its client, so the stages get a Forwarding client over one the test keeps.
#pragma once

#include "platform/http.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lc::test {

class ChannelHttpClient : public HttpClient {
public:
    static constexpr std::int32_t kChannelId = 44;

    HttpReply get(const std::string& url) override {
        {
            std::lock_guard lock(mutex_);
            urls_.push_back(url);
        }
        const std::string_view u = url;
        if (u.find("/kraken/users?login=") != std::string_view::npos)
            return ok(R"({"_total":1,"users":[{"display_name":"Vardo","_id":"44","name":"vardo",)"
                      R"("type":"user","bio":null,"logo":null}]})");
        if (u.find("/kraken/channels/44/follows?") != std::string_view::npos)
            // No cursor: the one page is also the last.
            return ok(R"({"_total":1,"follows":[{"created_at":"2017-02-05T16:04:10.5Z",)"
                      R"("notifications":false,"user":{"display_name":"ann","_id":"7",)"
                      R"("name":"ann","type":"user","bio":null,"logo":null}}]})");
        if (u.find("/kraken/streams/44") != std::string_view::npos)
            return ok(R"({"stream":null})");
        if (u.find("/chatters?") != std::string_view::npos)
            return ok(R"({"chatter_count":0,"chatters":{"moderators":[],"viewers":[]}})");
        return HttpReply{404, "HTTP/1.1 404 Not Found", "", false, {}};
    }

    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

private:
    static HttpReply ok(std::string body) {
        return HttpReply{200, "HTTP/1.1 200 OK", std::move(body), false, {}};
    }

    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

// Forwards to a client that someone else keeps.
class ForwardingHttpClient : public HttpClient {
public:
    explicit ForwardingHttpClient(HttpClient& to) : to_(to) {}
    HttpReply get(const std::string& url) override { return to_.get(url); }

private:
    HttpClient& to_;
};

} // namespace lc::test
