// The sign-in tests' world: a simulator, a client that trusts it, the id service over it, a
// clock the test moves, and the simulator-only paths that mint a sign-in or read the
// counters (refresh_reuse above all, which must stay 0).
#pragma once

#include "auth/device_flow.h"
#include "auth/id_service.h"
#include "auth/sign_in.h"
#include "support/sim_process.h"

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lc::test {

inline constexpr const char* kTestClientId = "lumacasttest";

// Starts at a fixed moment; only the test moves it.
struct TestClock {
    // Milliseconds: the waits between polls are measured finer than the seconds of expiry.
    std::shared_ptr<std::atomic<std::int64_t>> now_ms =
        std::make_shared<std::atomic<std::int64_t>>(1'800'000'000'000);
    auth::Clock clock() const {
        return [n = now_ms] {
            return n->load() / 1000;
        };
    }
    auth::Ticks ticks() const {
        return [n = now_ms] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(n->load()));
        };
    }
    void advance(std::int64_t seconds) const { *now_ms += seconds * 1000; }
    void advance(std::chrono::milliseconds time) const { *now_ms += time.count(); }
};

// How often `part` stands in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class AuthSim {
public:
    explicit AuthSim(std::vector<std::string> args = {})
        : sim(std::move(args)), http(HttpCredentials{}, sim.client_options()),
          id(http, sim.host()) {}

    // A sign-in as the device flow would leave it, minted straight away.
    auth::StoredSignIn mint(long lifetime,
                            const std::string& scopes = std::string(auth::kSignInScopes)) {
        HttpRequest request;
        request.method = "POST";
        request.url = sim.url("/sim/oauth2/mint");
        request.body = "client_id=" + std::string(kTestClientId) +
                       "&lifetime=" + std::to_string(lifetime) + "&scopes=" + encode(scopes);
        const HttpReply reply = side.send(request);
        if (reply.status != 200)
            throw std::runtime_error("mint failed: " + reply.body);
        const auto body = nlohmann::json::parse(reply.body);
        auth::StoredSignIn s;
        s.client_id = kTestClientId;
        s.access_token = body["access_token"];
        s.refresh_token = body["refresh_token"];
        s.expires_at = 0; // the session learns it from its validation
        return s;
    }

    nlohmann::json state() {
        HttpRequest request;
        request.url = sim.url("/sim/oauth2/state");
        return nlohmann::json::parse(side.send(request).body);
    }
    int counter(const char* name) { return state()[name].get<int>(); }

    long post(const std::string& path) {
        HttpRequest request;
        request.method = "POST";
        request.url = sim.url(path);
        return side.send(request).status;
    }

    SimProcess sim;
    CurlHttpClient http; // the one the code under test uses
    auth::IdService id;

private:
    static std::string encode(const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    }

    CurlHttpClient side{HttpCredentials{}, sim.client_options()}; // the test's own requests
};

} // namespace lc::test
