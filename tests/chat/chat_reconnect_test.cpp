// Chat that comes back: after the server or the network ended the connection, or the server
// asked for it (RECONNECT), the client waits a delay that doubles from attempt to attempt,
// connects again and joins its channel again; the owner hears each step.
#include "chat/backoff.h"
#include "chat/chat_setup.h"
#include "support/irc_events_recorder.h"
#include "tools/sim/irc/irc_server.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lc {
namespace {

using namespace std::chrono_literals;
using sim::ChatFault;
using test::EventRecorder;
using test::pump_until;

TEST(Backoff, DoublesFromTheFirstDelayUpToTheLongestLessItsJitter) {
    struct Case {
        const char* name;
        double random;
        std::vector<long long> delays_ms;
    } cases[] = {
        {"no jitter drawn", 0.0, {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
        {"all the jitter", 1.0, {750, 1500, 3000, 6000, 12000, 24000, 45000, 45000}},
        {"half of it", 0.5, {875, 1750, 3500, 7000, 14000, 28000, 52500, 52500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Backoff backoff(ReconnectPolicy{}, [&c] { return c.random; });
        std::vector<long long> delays;
        for (std::size_t i = 0; i < c.delays_ms.size(); ++i)
            delays.push_back(backoff.next().count());
        EXPECT_EQ(delays, c.delays_ms);
        backoff.reset();
        EXPECT_EQ(backoff.next().count(), c.delays_ms.front());
    }
}

TEST(Backoff, DrawnJitterStaysWithinItsPart) {
    Backoff backoff; // the system's randomness
    for (int round = 0; round < 3; ++round) {
        long long nominal = 1000;
        for (int i = 0; i < 8; ++i) {
            const long long delay = backoff.next().count();
            EXPECT_LE(delay, nominal);
            EXPECT_GE(delay, nominal * 3 / 4);
            nominal = std::min(nominal * 2, 60000LL);
        }
        backoff.reset();
    }
}

TEST(Backoff, ReconnectingTextRoundsUpToWholeSeconds) {
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {{1, "Reconnecting in 1 s..."},      {750, "Reconnecting in 1 s..."},
                 {1000, "Reconnecting in 1 s..."},   {1001, "Reconnecting in 2 s..."},
                 {45000, "Reconnecting in 45 s..."}, {60000, "Reconnecting in 60 s..."}};
    for (const Case& c : cases)
        EXPECT_EQ(reconnecting_text(std::chrono::milliseconds(c.ms)), c.text);
}

class ChatReconnect : public ::testing::Test {
protected:
    void start(ChatFault::Kind kind, std::size_t lines) {
        sim::IrcServerOptions o;
        o.fault.kind = kind;
        o.fault.value = lines;
        o.fault.times = 1; // the first connection only
        server = std::make_unique<sim::IrcServer>(o);
        server->start();
        ReconnectPolicy quick;
        quick.first = 20ms;
        client.set_reconnect_policy(quick);
        chat_setup(client, ChatServer{false, "127.0.0.1", server->port()}, "simtoken", "Chan");
    }
    std::size_t received(const std::string& line) const {
        const auto lines = server->received();
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }

    std::unique_ptr<sim::IrcServer> server;
    EventRecorder events;
    IrcClient client{events};
};

TEST_F(ChatReconnect, DroppedConnectionComesBackAndJoinsAgain) {
    start(ChatFault::Kind::DropAfter, 2);
    ASSERT_TRUE(pump_until(client, [&] { return events.count_prefix("join:") == 2; }))
        << ::testing::PrintToString(events.log);
    EXPECT_EQ(events.statuses(),
              (std::vector<std::string>{"Connected.", "Connection lost.", "Reconnecting in 1 s...",
                                        "Connected."}));
    EXPECT_EQ(events.count_prefix("pm:"), 2u);
    // The join is repeated; the names request of the set-up is not (the server may have
    // closed before it even read the first one).
    EXPECT_EQ(received("PASS oauth:simtoken"), 2u);
    EXPECT_EQ(received("JOIN #Chan"), 2u);
    EXPECT_LE(received("PRIVMSG  :/names"), 1u);
    server->send_chat("ann", "welcome back");
    ASSERT_TRUE(pump_until(client, [&] { return events.has("pm:ann|welcome back"); }));
    EXPECT_TRUE(client.is_open());
}

TEST_F(ChatReconnect, ServerAskingToReconnectIsFollowed) {
    start(ChatFault::Kind::Reconnect, 1);
    ASSERT_TRUE(pump_until(client, [&] { return events.count_prefix("join:") == 2; }))
        << ::testing::PrintToString(events.log);
    // The client leaves on the RECONNECT itself: the server's close that follows is no loss.
    EXPECT_EQ(events.statuses(),
              (std::vector<std::string>{"Connected.", "The chat server asked to reconnect.",
                                        "Reconnecting in 1 s...", "Connected."}));
    EXPECT_EQ(received("JOIN #Chan"), 2u);
}

// A server that keeps refusing the connection is tried again and again, each time said.
TEST_F(ChatReconnect, UnreachableServerIsTriedAgainAndAgain) {
    const sim::IrcServerOptions o;
    server = std::make_unique<sim::IrcServer>(o);
    server->start();
    const std::uint16_t port = server->port();
    server->stop();
    ReconnectPolicy quick;
    quick.first = 5ms;
    quick.longest = 20ms;
    client.set_reconnect_policy(quick);
    chat_setup(client, ChatServer{false, "127.0.0.1", port}, "simtoken", "Chan");
    ASSERT_TRUE(pump_until(client, [&] { return events.statuses().size() >= 8; }));
    const auto statuses = events.statuses();
    for (std::size_t i = 0; i < 8; ++i) {
        if (i % 2 == 0)
            EXPECT_TRUE(statuses[i].starts_with("IRC: cannot connect to 127.0.0.1:"))
                << statuses[i];
        else
            EXPECT_EQ(statuses[i], "Reconnecting in 1 s...");
    }
    // A Disconnect ends the attempts without a word: nothing was open.
    client.Disconnect("");
    client.wait_for_io_thread();
    client.dispatch_events();
    const std::size_t after_disconnect = events.statuses().size();
    EXPECT_EQ(after_disconnect % 2, 0u) << "the last failure is followed by its announcement";
    EXPECT_FALSE(events.has("status:Disconnecting."));
}

} // namespace
} // namespace lc
