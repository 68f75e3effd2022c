// Two clients of one sign-in (the poll and a background sync) spend one request budget: what
// one of them learnt from the service's answer makes the other wait.
#include "api/helix/helix_client.h"
#include "api/recording_screen.h"
#include "api/web_channel.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

// Every answer says the bucket is down to its reserve until a reset 30 s on.
class SpentBudget : public HttpClient {
public:
    HttpReply get(const std::string& url) override {
        throw std::logic_error("no standing-header GET: " + url);
    }
    HttpReply send(const HttpRequest&) override {
        ++requests;
        return HttpReply{200,
                         "HTTP/1.1 200 OK",
                         R"({"data":[]})",
                         false,
                         {{"Ratelimit-Limit", "800"},
                          {"Ratelimit-Remaining", "5"},
                          {"Ratelimit-Reset", "1700000030"}}};
    }
    int requests = 0;
};

TEST(SharedBudget, WhatOneClientSpentTheOtherWaitsFor) {
    SpentBudget http_a, http_b;
    test::RecordingScreen screen_a, screen_b;
    WebChannel web_a{http_a, screen_a, ApiHosts{"api.test", "tmi.test"}};
    WebChannel web_b{http_b, screen_b, ApiHosts{"api.test", "tmi.test"}};
    FixedAccess access("cid", "token");
    std::vector<std::chrono::milliseconds> waits_a, waits_b;
    const auto pacing = [](std::vector<std::chrono::milliseconds>& waits) {
        return Pacing{[] { return std::int64_t{1700000000000}; },
                      [&waits](std::chrono::milliseconds ms) {
                          waits.push_back(ms);
                      }};
    };
    helix::HelixClient a(web_a, access, pacing(waits_a));
    helix::HelixClient b(web_b, access, pacing(waits_b));
    helix::HelixClient alone(web_b, access, pacing(waits_b));
    b.share_budget(a.budget());

    std::string body;
    ASSERT_TRUE(a.get("/helix/users", "x", body)); // learns: 5 left, the reserve
    ASSERT_TRUE(b.get("/helix/users", "x", body));
    ASSERT_EQ(waits_b.size(), 1u) << "the second client spent into the reserve";
    EXPECT_EQ(waits_b[0], std::chrono::seconds(30));
    EXPECT_TRUE(waits_a.empty());

    // A client with a budget of its own knows nothing of it and would not wait.
    waits_b.clear();
    ASSERT_TRUE(alone.get("/helix/users", "x", body));
    EXPECT_TRUE(waits_b.empty());
}

} // namespace
} // namespace lc
