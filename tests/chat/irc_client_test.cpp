// The IRC client against the simulator's chat server: the lines on the wire, the events,
// PING, long lines, closed connections and refused texts.
#include "chat/chat_setup.h"
#include "chat/irc_client.h"
#include "chat/irc_line.h"
#include "support/irc_events_recorder.h"
#include "tools/sim/irc/irc_server.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lc {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using test::pump_until;
using test::wait_limit;

class IrcClientTest : public ::testing::Test {
protected:
    virtual sim::IrcServerOptions options() { return {}; }
    void SetUp() override {
        server = std::make_unique<sim::IrcServer>(options());
        server->start();
    }
    ChatServer plain() const { return ChatServer{false, "127.0.0.1", server->port()}; }
    void setup(std::string_view token = "simtoken", std::string_view channel = "SomeChannel") {
        chat_setup(client, plain(), token, channel);
    }
    // Waits until the server has seen `count` lines.
    bool server_saw(std::size_t count) {
        return server->wait_received([count](const auto& l) { return l.size() >= count; },
                                     wait_limit);
    }

    std::unique_ptr<sim::IrcServer> server;
    EventRecorder events;
    IrcClient client{events};
};

TEST_F(IrcClientTest, SetupSendsExactlyTheLoginJoinAndNamesLines) {
    setup("simtoken", "SomeChannel");
    ASSERT_TRUE(server_saw(5));
    EXPECT_EQ(server->received(),
              (std::vector<std::string>{"PASS oauth:simtoken", "NICK Glow_Meter",
                                        "USER  0 * :", "JOIN #SomeChannel", "PRIVMSG  :/names"}));
    // The raw event of the PASS line never carries the token.
    ASSERT_TRUE(pump_until(client, [&] { return events.raw_out.size() >= 5; }));
    EXPECT_EQ(events.raw_out.front(), "PASS ********");
    for (const auto& line : events.raw_out)
        EXPECT_EQ(line.find("simtoken"), std::string::npos);
}

TEST_F(IrcClientTest, ConnectedComesBeforeAnyServerLine) {
    setup();
    // The set-up does not wait for the connection: everything comes through the queue.
    EXPECT_TRUE(events.log.empty());
    EXPECT_TRUE(events.raw_in.empty());
    ASSERT_TRUE(pump_until(client, [&] { return events.has("names"); }));
    EXPECT_EQ(events.log[0], "status:Connected.");
    EXPECT_EQ(events.log[1], "connected");
    EXPECT_EQ(events.with_prefix("join:"), std::vector<std::string>{"join:#SomeChannel"});
    ASSERT_EQ(events.motds.size(), 1u);
    EXPECT_EQ(events.motds[0],
              (std::vector<std::string>{"glow_meter :-",
                                        "glow_meter :Simulated chat of the lumacast test world."}));
    EXPECT_EQ(events.raw_in.front(), ":tmi.twitch.tv 001 glow_meter :Welcome, GLHF!");
}

TEST_F(IrcClientTest, DisconnectWithoutConnectionDoesNothing) {
    client.Disconnect("");
    client.Join("#x", "");
    client.Say("", "/names");
    EXPECT_TRUE(events.log.empty());
    EXPECT_TRUE(events.raw_out.empty());
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(IrcClientTest, DisconnectSendsQuitAndRefreshOpensANewConnection) {
    setup();
    ASSERT_TRUE(server_saw(5));
    server->clear_received();
    setup(); // what a click on Refresh does
    ASSERT_TRUE(server_saw(6));
    auto lines = server->received();
    EXPECT_EQ(lines[0], "QUIT :");
    EXPECT_EQ(lines[1], "PASS oauth:simtoken");
    ASSERT_TRUE(pump_until(client, [&] { return events.count_prefix("connected") == 2; }));
    EXPECT_EQ(events.statuses(), (std::vector<std::string>{"Connected.", "Disconnecting.",
                                                           "Disconnected.", "Connected."}));
    EXPECT_TRUE(server->wait_connections(1, wait_limit));
    client.Disconnect("bye now");
    EXPECT_TRUE(server->wait_for_line("QUIT :bye now", wait_limit));
    EXPECT_TRUE(server->wait_connections(0, wait_limit));
    ASSERT_TRUE(pump_until(client, [&] { return events.statuses().size() == 6; }));
    EXPECT_EQ(events.statuses().back(), "Disconnected.");
    EXPECT_FALSE(client.is_open());
}

TEST_F(IrcClientTest, DestructionClosesWithoutQuit) {
    {
        EventRecorder own;
        IrcClient short_lived(own);
        chat_setup(short_lived, plain(), "simtoken", "c");
        ASSERT_TRUE(server_saw(5));
    }
    EXPECT_TRUE(server->wait_connections(0, wait_limit));
    for (const auto& line : server->received())
        EXPECT_FALSE(line.starts_with("QUIT"));
}

TEST_F(IrcClientTest, PingIsAnsweredWithItsFirstParameter) {
    setup();
    ASSERT_TRUE(server_saw(5));
    struct Case {
        const char* ping;
        const char* pong;
    } cases[] = {
        {"PING :tmi.twitch.tv", "PONG tmi.twitch.tv"},
        {"PING abc def", "PONG abc"},
        {":irc.example PING :two words", "PONG :two words"},
        {"PING :", "PONG :"},
        {"PING ::x", "PONG ::x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ping);
        server->send_raw(c.ping);
        EXPECT_TRUE(server->wait_for_line(c.pong, wait_limit));
    }
}

TEST_F(IrcClientTest, ChatMessagesGiveNickAndText) {
    setup();
    ASSERT_TRUE(server_saw(5)); // joined
    server->send_chat("ann", "hi there");
    server->send_chat("Bob_2", "grüße 👋 :) : x");
    server->send_raw("@badge-info=;color=#FF0000 :carl!carl@carl.tmi.twitch.tv PRIVMSG #c :tagged");
    server->send_raw(":nobang PRIVMSG #c :x");
    // Malformed: without parameters, or without the text; nothing is made of them.
    server->send_raw(":ann!ann@ann.tmi.twitch.tv PRIVMSG");
    server->send_raw(":ann!ann@ann.tmi.twitch.tv PRIVMSG #c");
    server->send_raw("PRIVMSG");
    server->send_chat("ann", "last");
    ASSERT_TRUE(pump_until(client, [&] { return events.has("pm:ann|last"); }));
    EXPECT_EQ(events.with_prefix("pm:"),
              (std::vector<std::string>{"pm:ann|hi there", "pm:Bob_2|grüße 👋 :) : x",
                                        "pm:carl|tagged", "pm:nobang|x", "pm:ann|last"}));
}

// Asked for, the tags of chat lines tell who moderates: a badge adds, a line without it takes
// out, a line without tags says nothing.
TEST_F(IrcClientTest, ModeratorBadgesOfChatLinesAreHeard) {
    auto seen = std::make_shared<SeenModerators>();
    client.set_capabilities(std::string(chat_tag_capabilities));
    client.set_seen_moderators(seen);
    setup();
    ASSERT_TRUE(server_saw(6));
    EXPECT_EQ(server->received().front(), "CAP REQ :twitch.tv/tags twitch.tv/commands");
    const std::string from = "!x@x.tmi.twitch.tv PRIVMSG #somechannel :";
    server->send_raw("@badges=moderator/1;mod=1 :Mia" + from + "hi");
    server->send_raw("@badges=subscriber/3,moderator/1 :zed" + from + "hi");
    server->send_raw("@badges=broadcaster/1;mod=0 :vardo" + from + "hi");
    server->send_raw("@badges=;mod=0 :mia" + from + "no longer");
    server->send_raw(":zed" + from + "untagged");
    server->send_chat("ann", "last");
    ASSERT_TRUE(pump_until(client, [&] { return events.has("pm:ann|last"); }));
    EXPECT_EQ(seen->logins(), std::vector<std::string>{"zed"});
}

// Without reconnecting, as the chat once was: the end is said once, and only a new Connect
// opens the chat again.
TEST_F(IrcClientTest, ServerClosingIsSaidOnceAndANewConnectWorks) {
    ReconnectPolicy off;
    off.enabled = false;
    client.set_reconnect_policy(off);
    setup();
    ASSERT_TRUE(server_saw(5));
    server->drop_connections();
    ASSERT_TRUE(pump_until(client, [&] { return events.has("status:Connection lost."); }));
    EXPECT_FALSE(client.is_open());
    client.Join("#late", ""); // nothing is open: nothing sent, nothing raised
    client.Disconnect("");
    EXPECT_EQ(events.with_prefix("status:"),
              (std::vector<std::string>{"status:Connected.", "status:Connection lost."}));
    server->clear_received();
    setup();
    ASSERT_TRUE(server_saw(5));
    EXPECT_EQ(server->received().front(), "PASS oauth:simtoken");
    ASSERT_TRUE(pump_until(client, [&] { return client.is_open(); }));
    // A Disconnect of an open connection is no loss, even when the server closes on the QUIT
    // before the client does.
    client.Disconnect("");
    ASSERT_TRUE(pump_until(client, [&] { return events.has("status:Disconnected."); }));
    EXPECT_EQ(events.statuses(),
              (std::vector<std::string>{"Connected.", "Connection lost.", "Connected.",
                                        "Disconnecting.", "Disconnected."}));
}

// The server refuses the token with a notice and closes. The notice is heard, nothing is
// tried again (a wrong token stays wrong), and only a new set-up logs in anew.
TEST_F(IrcClientTest, RefusedLoginIsHeardAndNotTriedAgain) {
    ReconnectPolicy quick;
    quick.first = 1ms; // a client that tried again would do so at once
    client.set_reconnect_policy(quick);
    setup("wrong-token");
    ASSERT_TRUE(pump_until(client, [&] { return events.count_prefix("refused:") > 0; }));
    EXPECT_EQ(events.with_prefix("refused:"),
              std::vector<std::string>{"refused:Login authentication failed"});
    // The set-up with the right token reaches the I/O thread after whatever it did about the
    // refusal: nothing of that may come between.
    setup("simtoken");
    ASSERT_TRUE(pump_until(client, [&] { return events.has("names"); }));
    EXPECT_EQ(events.statuses(), (std::vector<std::string>{"Connected.", "Connected."}));
    const auto lines = server->received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PASS oauth:wrong-token"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PASS oauth:simtoken"), 1);
}

TEST_F(IrcClientTest, TextsThatCouldBreakALineAreRefused) {
    setup();
    ASSERT_TRUE(server_saw(5));
    const std::string nul("#a\0b", 4);
    for (const std::string& channel :
         {std::string("#a\r\nPRIVMSG #b :spam"), std::string("#a\nb"), std::string("#a\rb"), nul,
          std::string("#a b"), std::string("#a,#b"), std::string()}) {
        SCOPED_TRACE(channel);
        EXPECT_THROW(client.Join(channel, ""), std::invalid_argument);
    }
    EXPECT_THROW(client.Join("#ok", "key\r\nQUIT"), std::invalid_argument);
    EXPECT_THROW(client.Say("#ok", "one\r\nQUIT :two"), std::invalid_argument);
    EXPECT_THROW(client.Say("#ok", std::string("a\0b", 3)), std::invalid_argument);
    EXPECT_THROW(client.Say("#a\n", "x"), std::invalid_argument);
    EXPECT_THROW(client.Disconnect("x\r\nJOIN #y"), std::invalid_argument);
    EXPECT_TRUE(client.is_open());
    // The set-up refuses such a channel before it closes or sends anything.
    EXPECT_THROW(chat_setup(client, plain(), "simtoken", "x\r\nPRIVMSG #y :spam"),
                 std::invalid_argument);
    EXPECT_TRUE(client.is_open());
    client.Say("#ok", "last");
    ASSERT_TRUE(server->wait_for_line("PRIVMSG #ok :last", wait_limit));
    EXPECT_EQ(server->received().size(), 6u);
}

// PONGs from the reading thread and lines from the owner's thread share the connection;
// each arrives whole.
TEST_F(IrcClientTest, LinesFromBothThreadsArriveWhole) {
    setup();
    ASSERT_TRUE(server_saw(5));
    server->clear_received();
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
        server->send_raw("PING :tmi.twitch.tv");
    const std::string text(200, 'm');
    for (int i = 0; i < count; ++i)
        client.Say("#c", text + std::to_string(i));
    ASSERT_TRUE(server_saw(2 * count));
    int says = 0;
    for (const auto& line : server->received()) {
        if (line == "PONG tmi.twitch.tv")
            continue;
        EXPECT_EQ(line, "PRIVMSG #c :" + text + std::to_string(says));
        ++says;
    }
    EXPECT_EQ(says, count);
}

// A server that cannot be reached does not hold the caller: the reason arrives as a status,
// then the next attempt is announced.
TEST_F(IrcClientTest, ConnectFailuresAreShownAndTriedAgain) {
    const std::uint16_t port = server->port();
    server->stop();
    struct Case {
        ChatServer where;
        std::string reason;
    } cases[] = {
        {ChatServer{false, "127.0.0.1", port},
         "IRC: cannot connect to 127.0.0.1:" + std::to_string(port) + ": "},
        {ChatServer{false, "host.invalid", 6667},
         "IRC: cannot find the chat server host.invalid: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::EventRecorder own;
        IrcClient failing(own);
        failing.set_server(c.where);
        failing.set_nickname("Glow_Meter");
        failing.Connect();
        EXPECT_TRUE(own.log.empty());
        ASSERT_TRUE(pump_until(failing, [&] { return own.statuses().size() >= 2; }))
            << ::testing::PrintToString(own.log);
        const auto statuses = own.statuses();
        EXPECT_TRUE(statuses[0].starts_with(c.reason)) << statuses[0];
        EXPECT_EQ(statuses[1], "Reconnecting in 1 s...");
        EXPECT_FALSE(own.has("connected"));
        EXPECT_FALSE(failing.is_open());
    }
}

// Tagged chat lines far beyond 512 bytes, lines over the limit, and a flood.
class IrcClientLongLineTest : public IrcClientTest, public ::testing::WithParamInterface<bool> {
protected:
    sim::IrcServerOptions options() override {
        sim::IrcServerOptions o;
        o.always_send_tags = GetParam();
        return o;
    }
};

TEST_P(IrcClientLongLineTest, LinesOverTheLimitAreSkippedAndReadingGoesOn) {
    setup();
    ASSERT_TRUE(pump_until(client, [&] { return events.has("names"); }));
    struct Case {
        std::size_t bytes; // before CR LF
        bool shown;
    } cases[] = {{irc_max_line_bytes - 2, true},
                 {irc_max_line_bytes - 1, false},
                 {8191 + 512 + 1, false},
                 {100 * 1024, false},
                 {2000, true}};
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        events.log.clear();
        events.raw_in.clear();
        server->send_line_of_size(c.bytes);
        const std::string after = "after " + std::to_string(++marker);
        server->send_chat("ann", after);
        ASSERT_TRUE(pump_until(client, [&] { return events.has("pm:ann|" + after); }));
        auto pms = events.with_prefix("pm:");
        ASSERT_EQ(pms.size(), c.shown ? 2u : 1u);
        if (c.shown) {
            EXPECT_TRUE(pms[0].starts_with("pm:longline|"));
            EXPECT_TRUE(pms[0].ends_with("end"));
            EXPECT_EQ(events.raw_in[0].size(), c.bytes);
        }
    }
    EXPECT_TRUE(client.is_open());
}

TEST_P(IrcClientLongLineTest, FloodArrivesCompleteAndInOrder) {
    setup();
    ASSERT_TRUE(pump_until(client, [&] { return events.has("names"); }));
    constexpr std::size_t count = 3000;
    server->flood(count);
    server->send_raw("PING :after-flood");
    ASSERT_TRUE(pump_until(client, [&] { return events.count_prefix("pm:") == count; }));
    auto pms = events.with_prefix("pm:");
    for (std::size_t i = 0; i < count; i += 499)
        EXPECT_TRUE(pms[i].ends_with("|flood " + std::to_string(i))) << pms[i];
    EXPECT_TRUE(server->wait_for_line("PONG after-flood", wait_limit));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTags, IrcClientLongLineTest, ::testing::Bool());

// The server's periodic PING is answered, so the connection outlives several intervals.
class IrcClientPingTest : public IrcClientTest {
protected:
    sim::IrcServerOptions options() override {
        sim::IrcServerOptions o;
        o.ping_interval = 50ms;
        return o;
    }
};

TEST_F(IrcClientPingTest, ServerPingsKeepTheConnection) {
    setup();
    ASSERT_TRUE(server->wait_received(
        [](const auto& lines) {
            return std::count(lines.begin(), lines.end(), "PONG tmi.twitch.tv") >= 4;
        },
        wait_limit));
    EXPECT_EQ(server->connections(), 1u);
    client.dispatch_events();
    EXPECT_TRUE(client.is_open());
}

TEST(ChatServerUrl, ReadsSchemeHostAndPort) {
    struct Case {
        const char* url;
        bool tls;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"ircs://irc.chat.twitch.tv", true, "irc.chat.twitch.tv", 6697},
        {"ircs://irc.chat.twitch.tv:443", true, "irc.chat.twitch.tv", 443},
        {"irc://127.0.0.1", false, "127.0.0.1", 6667},
        {"irc://localhost:7000/", false, "localhost", 7000},
        {"ircs://[::1]:6697", true, "::1", 6697}, // the address the command line accepts too
        {"irc://chat_host", false, "chat_host", 6667},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ChatServer s = parse_chat_server(c.url);
        EXPECT_EQ(s.tls, c.tls);
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(parse_chat_server(s.url()).host, c.host); // the URL said in messages
    }
}

TEST(ChatServerUrl, RefusesWhatIsNoChatServer) {
    for (const char* url :
         {"", "irc.chat.twitch.tv", "http://x", "ircs://", "ircs://:6697", "irc://host:0",
          "irc://host:65536", "irc://host:12a", "irc://host:", "irc://ho st", "irc://host/path",
          "irc://user@host", "irc://host\r\n:1"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(parse_chat_server(url), std::invalid_argument);
    }
}

} // namespace
} // namespace lc
