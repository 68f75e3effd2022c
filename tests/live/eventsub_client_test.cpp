// The EventSub connection against the simulator's endpoint: the test is the owner that
// subscribes when told and makes followers join the simulated world.
#include "live/eventsub_client.h"
#include "platform/http.h"
#include "support/sim_process.h"

#include <gtest/gtest.h>

namespace lc::live {
namespace {

using Kind = LiveEvent::Kind;
using namespace std::chrono_literals;

// A missing port becomes 443 for wss, and a missing path becomes "/", also in front of a bare
// query: "?x=1" gives "/?x=1". A port has to be from 1 to 65535 and may not be empty after its
// colon. User names, blanks, line breaks and fragments are refused; a line break in the target
// would cut the request line of the WebSocket handshake short.
TEST(LiveUrl, ReadsWebSocketUrlsAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* target;
    };
    const Case cases[] = {
        {"wss://eventsub.wss.twitch.tv/ws", true, true, "eventsub.wss.twitch.tv", 443, "/ws"},
        {"ws://127.0.0.1:8080/ws?reconnect=a_b", true, false, "127.0.0.1", 8080,
         "/ws?reconnect=a_b"},
        {"wss://localhost:9?x=1", true, true, "localhost", 9, "/?x=1"},
        {"wss://host", true, true, "host", 443, "/"},
        {"https://eventsub.wss.twitch.tv/ws", false, false, "", 0, ""},
        {"wss://", false, false, "", 0, ""},
        {"wss://user@host/ws", false, false, "", 0, ""},
        {"wss://host:0/ws", false, false, "", 0, ""},
        {"wss://host:65536/ws", false, false, "", 0, ""},
        {"wss://host:/ws", false, false, "", 0, ""},
        {"wss://ho st/ws", false, false, "", 0, ""},
        {"wss://host/w\r\nX: y", false, false, "", 0, ""},
        {"wss://host/ws#frag", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto url = parse_live_url(c.url);
        ASSERT_EQ(url.has_value(), c.ok) << c.url;
        // A refused URL has no parts to compare; the fields in its row are only fillers.
        if (!url)
            continue;
        EXPECT_EQ(url->tls, c.tls) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->target, c.target) << c.url;
    }
}

// The port and the path may change on a reconnect, but not the step from TLS to plain. For the
// service, another host under twitch.tv is allowed, compared without regard to case; the dot
// before the domain counts, so "eviltwitch.tv" does not pass. For a numeric address the host has
// to stay the same.
TEST(LiveUrl, AReconnectKeepsTheSchemeAndTheServicesDomain) {
    const LiveUrl service = *parse_live_url("wss://eventsub.wss.twitch.tv/ws");
    const LiveUrl local = *parse_live_url("ws://127.0.0.1:5000/ws");
    struct Case {
        const LiveUrl& from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {service, "wss://eventsub.wss.twitch.tv?reconnect=1", true},
        {service, "wss://EVENTSUB.wss.twitch.tv:444/ws", true},
        {service, "wss://other.twitch.tv/ws", true},
        {service, "ws://eventsub.wss.twitch.tv/ws", false}, // TLS to plain
        {service, "wss://evil.example/ws", false},
        {service, "wss://twitch.tv.evil.example/ws", false},
        {service, "wss://eviltwitch.tv/ws", false},
        {local, "ws://127.0.0.1:5001/ws?reconnect=x", true},
        {local, "ws://127.0.0.2:5000/ws", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reconnect_allowed(c.from, *parse_live_url(c.to)), c.allowed) << c.to;
}

// The simulator with its EventSub ports, a client on one of them, and the owner's side.
class LiveRig {
public:
    // sim_ has to be running before http_ is made from its options and before its ports are read
    // below. The client is started here, so events may already be queued when a test first calls
    // next().
    explicit LiveRig(std::vector<std::string> sim_args, bool tls = true, bool trust_sim = true)
        : sim_(with_ports(std::move(sim_args))),
          http_({"simclient", "simtoken"}, sim_.client_options()) {
        LiveSettings settings;
        settings.url = tls ? "wss://localhost:" + std::to_string(sim_.value("eventsubs")) + "/ws"
                           : "ws://127.0.0.1:" + std::to_string(sim_.value("eventsub")) + "/ws";
        // Without the simulator's CA file the client has only its usual roots to check the
        // certificate against.
        if (trust_sim)
            settings.ca_file = sim_.ca_file();
        // Kept short so that the tests which lose their connection come back quickly.
        settings.first_retry = 100ms;
        client_ = std::make_unique<EventSubClient>(settings);
        client_->start();
    }

    // The next event of `kind`, every event on the way kept in seen(); fails after 20 s.
    LiveEvent next(Kind kind) {
        // One take() may bring more events than the caller wants. With Subscribe and Follow in one
        // batch, next(Subscribe) returns at the first and leaves the Follow in pending_ for the
        // next call. The time limit is looked at only once pending_ is empty, and waiting in steps
        // of 200 ms keeps that check coming round.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            while (!pending_.empty()) {
                LiveEvent e = std::move(pending_.front());
                pending_.pop_front();
                // Copied before the kind is compared, so the event that is returned is in seen_ as
                // well as those passed over.
                seen_.push_back(e);
                if (e.kind == kind)
                    return e;
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("no event of the kind came");
            client_->queue().wait(200ms);
            for (LiveEvent& e : client_->queue().take())
                pending_.push_back(std::move(e));
        }
    }

    // Subscribes the session the client was told of, as the program does.
    long subscribe(const std::string& session_id) {
        HttpRequest request;
        request.method = "POST";
        request.url = sim_.url("/helix/eventsub/subscriptions");
        request.headers = {{"Client-Id", "simclient"},
                           {"Authorization", "Bearer simtoken"},
                           {"Content-Type", "application/json"}};
        // The channel stands in both roles, as broadcaster and as moderator.
        request.body = follow_subscription(channel_id(), channel_id(), session_id);
        return http_.send(request).status;
    }
    // A failed ASSERT leaves only this function; the test that called it carries on.
    void subscribe_next() { ASSERT_EQ(subscribe(next(Kind::Subscribe).text), 202); }

    // A user joins the world and follows; its login.
    std::string follow() {
        HttpRequest request;
        request.method = "POST";
        request.url = sim_.url("/sim/follow");
        const HttpReply reply = http_.send(request);
        // The login runs from this prefix to the next quote. If the reply has no such login,
        // substr() throws and the test fails there.
        const auto at = reply.body.find("live_follower_");
        return reply.body.substr(at, reply.body.find('"', at) - at);
    }

    UserId channel_id() {
        // 0 means not looked up yet; the id is fetched once and then kept.
        if (!channel_id_) {
            HttpRequest request;
            request.url = sim_.url("/helix/users?login=vardo");
            request.headers = {{"Client-Id", "simclient"}, {"Authorization", "Bearer simtoken"}};
            const std::string body = http_.send(request).body;
            // 6 is the length of "id":" with its quotes, so `at` points to the first digit.
            const auto at = body.find("\"id\":\"") + 6;
            channel_id_ = std::stoll(body.substr(at, body.find('"', at) - at));
        }
        return channel_id_;
    }

    std::size_t count(Kind kind) const {
        // Counts only what next() has taken so far; events still in pending_ or in the client's
        // queue are not included.
        return static_cast<std::size_t>(std::count_if(
            seen_.begin(), seen_.end(), [kind](const LiveEvent& e) { return e.kind == kind; }));
    }
    const std::vector<LiveEvent>& seen() const { return seen_; }
    void stop() { client_->stop(); }

private:
    // Static because it runs while sim_ is being initialised, before the rig has any members to
    // use.
    static std::vector<std::string> with_ports(std::vector<std::string> args) {
        args.insert(args.end(), {"--eventsub-port", "auto", "--eventsubs-port", "auto"});
        return args;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // client goes while the simulator is still running.
    test::SimProcess sim_;
    CurlHttpClient http_;
    std::unique_ptr<EventSubClient> client_;
    std::deque<LiveEvent> pending_;
    std::vector<LiveEvent> seen_;
    UserId channel_id_ = 0;
};

TEST(EventSubClient, FollowsArriveOverTlsAndPlain) {
    // Each round has its own rig, so the plain connection starts with a new simulator and a new
    // session.
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        LiveRig rig({}, tls);
        rig.subscribe_next();
        const std::string login = rig.follow();
        const LiveEvent e = rig.next(Kind::Follow);
        EXPECT_EQ(e.follow.user_login, login);
        EXPECT_GT(e.follow.user_id, 0);
        EXPECT_GT(e.follow.followed_at, 0);
    }
}

TEST(EventSubClient, AFollowDeliveredTwiceIsHandedOverOnce) {
    LiveRig rig({"--eventsub-duplicate"});
    rig.subscribe_next();
    std::vector<std::string> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(rig.follow());
        EXPECT_EQ(rig.next(Kind::Follow).follow.user_login, sent.back());
    }
    // The third came right after the second's copy: had the copy gone through, it would
    // have been the follow taken after the second.
    EXPECT_EQ(rig.count(Kind::Follow), 3u);
}

TEST(EventSubClient, AReconnectMovesWithoutASecondSubscriptionAndLosesNoFollow) {
    // The reconnect message comes right after the subscription: the follow sent at once is
    // delivered on the old connection or the new one while the client moves.
    LiveRig rig({"--eventsub-reconnect-after", "0"});
    rig.subscribe_next();
    const std::string first = rig.follow();
    EXPECT_EQ(rig.next(Kind::Follow).follow.user_login, first);
    const std::string second = rig.follow();
    EXPECT_EQ(rig.next(Kind::Follow).follow.user_login, second);
    // next() keeps the events it passes over, so a second Subscribe that came before the second
    // follow would be counted here.
    EXPECT_EQ(rig.count(Kind::Subscribe), 1u);
}

TEST(EventSubClient, ASilentConnectionIsReplacedAndSubscribedAgain) {
    // Keepalives every second, and the first connection falls silent after its welcome.
    LiveRig rig({"--eventsub-keepalive", "1", "--eventsub-mute-first"});
    const std::string first_session = rig.next(Kind::Subscribe).text;
    ASSERT_EQ(rig.subscribe(first_session), 202);
    // The new connection has a session id of its own, and a subscription made for the first one
    // does not serve it. That is why the owner has to subscribe again with the new text.
    const LiveEvent again = rig.next(Kind::Subscribe);
    EXPECT_NE(again.text, first_session);
    ASSERT_EQ(rig.subscribe(again.text), 202);
    const std::string login = rig.follow();
    EXPECT_EQ(rig.next(Kind::Follow).follow.user_login, login);
    // The status came before the second Subscribe, so next() has already passed over it and it is
    // looked up in seen().
    EXPECT_TRUE(std::any_of(rig.seen().begin(), rig.seen().end(), [](const LiveEvent& e) {
        return e.kind == Kind::Status && e.text.find("silent") != std::string::npos;
    }));
}

TEST(EventSubClient, AClosedConnectionSaysWhyAndComesBackSubscribedAgain) {
    LiveRig rig({"--eventsub-close", "4002@1"});
    rig.subscribe_next();
    rig.follow();
    rig.next(Kind::Follow);
    // Statuses that came before the follow were used up by the calls above, so this one is the
    // first after it and has to give the close code.
    const LiveEvent status = rig.next(Kind::Status);
    EXPECT_NE(status.text.find("4002"), std::string::npos) << status.text;
    EXPECT_NE(status.text.find("connecting again"), std::string::npos) << status.text;
    rig.subscribe_next();
    const std::string login = rig.follow();
    EXPECT_EQ(rig.next(Kind::Follow).follow.user_login, login);
}

TEST(EventSubClient, ARevocationEndsLiveFollows) {
    LiveRig rig({"--eventsub-revoke-after", "1"});
    rig.subscribe_next();
    rig.follow();
    rig.next(Kind::Follow);
    const LiveEvent revoked = rig.next(Kind::Revoked);
    EXPECT_NE(revoked.text.find("authorization_revoked"), std::string::npos) << revoked.text;
}

// With trust_sim false the TLS handshake fails, and the first status already has to say that live
// follows are off, not that the client is connecting again.
TEST(EventSubClient, AnUntrustedCertificateIsNotTriedAgain) {
    // The simulator's certificate is not among the system's trusted roots.
    LiveRig rig({}, true, false);
    const LiveEvent status = rig.next(Kind::Status);
    EXPECT_NE(status.text.find("Live follows off"), std::string::npos) << status.text;
    EXPECT_NE(status.text.find("certificate"), std::string::npos) << status.text;
}

TEST(EventSubClient, ANonWebSocketUrlIsRefusedAtStart) {
    LiveSettings settings;
    settings.url = "https://eventsub.wss.twitch.tv/ws";
    EventSubClient client(settings);
    // The constructor takes the URL as it is; the check comes in start(), before any connection.
    EXPECT_THROW(client.start(), std::invalid_argument);
}

} // namespace
} // namespace lc::live
