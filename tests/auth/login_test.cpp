// The whole device-code sign-in without a window, against the simulator: what is printed,
// what is kept, and how each way it can end is said in one line.
#include "auth/login.h"
#include "auth_sim.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>

namespace lc::test {
namespace {

struct Login {
    explicit Login(AuthSim& s) : sim(s), session(s.id, store, clock.clock()) {
        session.set_notice([this](const std::string& n) { err << "lumacast: " << n << '\n'; });
    }

    // Runs the login; every wait moves the test clock on instead of sleeping, by what was
    // asked for, or by `early` less (a wait that ends early). `on_wait` may cancel (return
    // false) or act in the middle of the flow.
    int run(std::function<bool(int)> on_wait = nullptr,
            std::chrono::milliseconds early = std::chrono::milliseconds(0)) {
        auth::LoginIo io{out, err, [this, on_wait, early](std::chrono::milliseconds time) {
                             waits.push_back(time.count());
                             clock.advance(time > early ? time - early : time);
                             if (track_polls)
                                 polls_seen.push_back(sim.counter("device_polls"));
                             return on_wait ? on_wait(static_cast<int>(waits.size())) : true;
                         }};
        return auth::run_login(sim.id, session, kTestClientId, clock.clock(), io, clock.ticks());
    }

    AuthSim& sim;
    TestClock clock;
    auth::MemoryTokenStore store;
    auth::SignInSession session;
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::int64_t> waits; // milliseconds asked for
    bool track_polls = false;
    std::vector<int> polls_seen; // with track_polls: the simulator's poll count after each wait
};

TEST(Login, PrintsLinkAndCodeThenWhoSignedInAndKeepsTheSignIn) {
    AuthSim sim({"--device-interval", "0", "--oauth-approve-after", "3"});
    Login login(sim);
    EXPECT_EQ(login.run(), auth::kExitSignedIn) << login.err.str();
    const std::string out = login.out.str();
    EXPECT_NE(out.find("To sign in, open https://" + sim.sim.host() + "/activate?device-code="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("and enter the code "), std::string::npos);
    EXPECT_NE(out.find("Signed in as vardo (user id "), std::string::npos) << out;
    EXPECT_NE(out.find("with the scopes: " + std::string(auth::kSignInScopes) + "."),
              std::string::npos)
        << out;
    EXPECT_EQ(login.err.str(), "");
    EXPECT_EQ(sim.counter("device_polls"), 3);
    const auth::StoreRead kept = login.store.load();
    ASSERT_EQ(kept.status, auth::StoreRead::Status::Found);
    EXPECT_TRUE(kept.sign_in.signed_in());
    EXPECT_FALSE(kept.sign_in.refresh_token.empty());
    EXPECT_EQ(kept.sign_in.login, "vardo");
    EXPECT_EQ(kept.sign_in.client_id, kTestClientId);
    // No secret on the screen.
    EXPECT_EQ(out.find(kept.sign_in.access_token), std::string::npos);
    EXPECT_EQ(out.find(kept.sign_in.refresh_token), std::string::npos);
}

TEST(Login, SlowDownAddsFiveSecondsToTheInterval) {
    AuthSim sim({"--device-interval", "0", "--oauth-slow-down", "2", "--oauth-approve-after", "4"});
    Login login(sim);
    EXPECT_EQ(login.run(), auth::kExitSignedIn) << login.err.str();
    // The simulator asks for no interval, which the client takes as one second.
    EXPECT_EQ(login.waits, (std::vector<std::int64_t>{1000, 6000, 11000, 11000}));
}

// A wait may end before its time (the poll of Ctrl-C's pipe, a timer's slack): the login
// waits out the rest, so no poll goes out before a whole interval has passed, which the
// service answers with slow_down.
TEST(Login, AWaitThatEndsEarlyIsWaitedOutBeforeThePoll) {
    AuthSim sim({"--device-interval", "0", "--oauth-approve-after", "3"});
    Login login(sim);
    login.track_polls = true;
    EXPECT_EQ(login.run(nullptr, std::chrono::milliseconds(3)), auth::kExitSignedIn)
        << login.err.str();
    // Each interval of one second is waited as 997 ms, then the 3 ms left.
    EXPECT_EQ(login.waits, (std::vector<std::int64_t>{1000, 3, 1000, 3, 1000, 3}));
    EXPECT_EQ(login.polls_seen, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(sim.counter("device_polls"), 3);
}

TEST(Login, ApprovedFromOutsideWhileWaiting) {
    AuthSim sim({"--device-interval", "0"});
    Login login(sim);
    const int status = login.run([&](int wait) {
        if (wait == 3) {
            const std::string out = login.out.str();
            const auto at = out.find("device-code=") + 12;
            const std::string code = out.substr(at, out.find('\n', at) - at);
            EXPECT_EQ(sim.post("/sim/oauth2/decide?user_code=" + code + "&answer=approve"), 200);
        }
        return true;
    });
    EXPECT_EQ(status, auth::kExitSignedIn) << login.err.str();
    EXPECT_EQ(login.waits.size(), 3u);
}

struct Ending {
    const char* name;
    std::vector<std::string> sim_args;
    std::string said; // the one line on stderr
    int status;
};

class LoginEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(LoginEnding, EndsWithOneLineAndKeepsNothing) {
    const Ending& e = GetParam();
    AuthSim sim(e.sim_args);
    Login login(sim);
    // Ctrl-C comes at the second wait, where asked for.
    const int status = login.run([&](int wait) { return !(e.status == 130 && wait == 2); });
    EXPECT_EQ(status, e.status);
    EXPECT_EQ(login.err.str(), e.said + "\n");
    EXPECT_NE(login.store.load().status, auth::StoreRead::Status::Found);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LoginEnding,
    ::testing::Values(
        Ending{"Denied",
               {"--device-interval", "0", "--oauth-approve-after", "2", "--oauth-deny"},
               "lumacast: sign-in failed: the sign-in was denied on the service's page",
               auth::kExitSignInFailed},
        // The test clock passes the code's lifetime without anyone approving it.
        Ending{"Expired",
               {"--device-interval", "0", "--device-expiry", "5"},
               "lumacast: sign-in failed: the code expired before it was approved: sign in again",
               auth::kExitSignInFailed},
        Ending{"Cancelled", {"--device-interval", "0"}, "lumacast: sign-in cancelled", 130},
        Ending{"ServiceRefusesToStart",
               {"--fault-status", "/oauth2/device=500"},
               "lumacast: sign-in failed: the sign-in service refused to start a sign-in (500): "
               "simulated fault",
               auth::kExitSignInFailed},
        Ending{"ServiceEndsTheCode",
               {"--device-interval", "0", "--fault-status", "/oauth2/token=400"},
               "lumacast: sign-in failed: the sign-in service ended the sign-in: simulated fault",
               auth::kExitSignInFailed}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Login, NetworkGoneWhilePollingIsSaidOnceAndTheCodeRunsOut) {
    AuthSim sim({"--device-interval", "0", "--device-expiry", "10"});
    Login login(sim);
    const int status = login.run([&](int wait) {
        if (wait == 2)
            sim.sim.kill_now();
        return true;
    });
    EXPECT_EQ(status, auth::kExitSignInFailed);
    const std::string err = login.err.str();
    EXPECT_EQ(occurrences(err, "no answer from the sign-in service"), 1u) << err;
    EXPECT_NE(err.find("trying again"), std::string::npos);
    EXPECT_NE(err.find("sign-in failed: the code expired"), std::string::npos) << err;
}

// A server error while waiting for the approval passes as a cut connection does.
TEST(Login, AServerErrorWhilePollingIsRiddenOut) {
    AuthSim sim({"--device-interval", "0", "--oauth-approve-after", "2", "--fault-status",
                 "/oauth2/token=500*1"});
    Login login(sim);
    EXPECT_EQ(login.run(), auth::kExitSignedIn) << login.err.str();
    EXPECT_NE(login.err.str().find("trying again"), std::string::npos) << login.err.str();
    EXPECT_TRUE(login.store.load().sign_in.signed_in());
}

TEST(Login, AMissingScopeIsNamed) {
    AuthSim sim({"--device-interval", "0", "--oauth-approve-after", "1", "--oauth-withhold-scope",
                 "moderation:read"});
    Login login(sim);
    EXPECT_EQ(login.run(), auth::kExitSignedIn);
    EXPECT_EQ(login.err.str(),
              "lumacast: moderation:read missing: moderators are read from chat badges only\n");
    EXPECT_NE(login.out.str().find("scopes: moderator:read:followers moderator:read:chatters "
                                   "chat:read."),
              std::string::npos)
        << login.out.str();
}

} // namespace
} // namespace lc::test
