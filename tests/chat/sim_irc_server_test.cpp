// The simulator's chat server answers as the streaming service's chat did.
#include "chat/chat_setup.h"
#include "support/irc_events_recorder.h"
#include "tools/sim/irc/irc_server.h"

#include <algorithm>
#include <asio.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lc {
namespace {

// A bare line client: writes lines as given and reads the server's answers.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        // This overload throws when nothing listens on the port, which fails the test at once.
        socket_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    void send(const std::string& lines) { asio::write(socket_, asio::buffer(lines)); }
    // The next line, or "<closed>" when the server closed the connection.
    std::string line() {
        // With an error code instead of an exception, a closed connection becomes a result the
        // tests can compare.
        std::error_code ec;
        // The count n includes the line end, and in_ may receive more than one line. With
        // "A\r\nB\r\n" in it, n is 3, "A" is returned and "B\r\n" stays for the next call. There
        // is no time limit: the call blocks until a line or an error comes.
        std::size_t n = asio::read_until(socket_, asio::dynamic_buffer(in_), "\r\n", ec);
        if (ec)
            return "<closed>";
        std::string l = in_.substr(0, n - 2);
        in_.erase(0, n);
        return l;
    }
    // After a close the remaining places are filled with "<closed>", so the result has count
    // elements and can be indexed without a size check.
    std::vector<std::string> lines(std::size_t count) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(line());
        return out;
    }

private:
    // Must be declared before socket_, which is constructed from it.
    asio::io_context io_;
    asio::ip::tcp::socket socket_{io_};
    std::string in_;
};

class SimIrcServerTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    sim::IrcServer server;
};

TEST_F(SimIrcServerTest, LoginJoinAndUnknownCommand) {
    RawClient c(server.port());
    c.send("PASS oauth:simtoken\r\nNICK Glow_Meter\r\nUSER  0 * :\r\n");
    // Seven lines make up the welcome: 001 to 004, then 375, 372 and 376. Reading fewer would
    // leave some of them in front of the answer to JOIN.
    auto welcome = c.lines(7);
    EXPECT_EQ(welcome[0], ":tmi.twitch.tv 001 glow_meter :Welcome, GLHF!");
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(welcome[i].starts_with(":tmi.twitch.tv 00" + std::to_string(i + 1)));
    EXPECT_TRUE(welcome[4].starts_with(":tmi.twitch.tv 375 glow_meter :"));
    EXPECT_TRUE(welcome[5].starts_with(":tmi.twitch.tv 372 glow_meter :"));
    EXPECT_TRUE(welcome[6].starts_with(":tmi.twitch.tv 376 glow_meter :"));
    c.send("JOIN #SomeChannel\r\n");
    // The nickname comes back in lower case, while the channel keeps the spelling it was joined
    // with.
    EXPECT_EQ(c.lines(3),
              (std::vector<std::string>{
                  ":glow_meter!glow_meter@glow_meter.tmi.twitch.tv JOIN #SomeChannel",
                  ":glow_meter.tmi.twitch.tv 353 glow_meter = #SomeChannel :glow_meter",
                  ":glow_meter.tmi.twitch.tv 366 glow_meter #SomeChannel :End of /NAMES list"}));
    // Two commands in one write must be answered one by one and in order.
    c.send("FOO bar\r\nPING :x\r\n");
    EXPECT_EQ(c.line(), ":tmi.twitch.tv 421 glow_meter FOO :Unknown command");
    EXPECT_EQ(c.line(), ":tmi.twitch.tv PONG tmi.twitch.tv :x");
    // The acknowledgement is read before send_chat(), so tags are switched on by the time the chat
    // line is built.
    c.send("CAP REQ :twitch.tv/tags\r\n");
    EXPECT_EQ(c.line(), ":tmi.twitch.tv CAP * ACK :twitch.tv/tags");
    server.send_chat("ann", "tagged now");
    std::string chat = c.line();
    EXPECT_TRUE(chat.starts_with("@badge-info=;")) << chat;
    EXPECT_TRUE(chat.ends_with(" :ann!ann@ann.tmi.twitch.tv PRIVMSG #SomeChannel :tagged now"));
}

TEST_F(SimIrcServerTest, RefusedLogins) {
    {
        // NICK without a PASS before it is refused differently from a wrong token, which also ends
        // the connection.
        RawClient c(server.port());
        c.send("NICK Glow_Meter\r\n");
        EXPECT_EQ(c.line(), ":tmi.twitch.tv NOTICE * :Improperly formatted auth");
    }
    {
        RawClient c(server.port());
        c.send("PASS oauth:wrong\r\nNICK Glow_Meter\r\n");
        EXPECT_EQ(c.line(), ":tmi.twitch.tv NOTICE * :Login authentication failed");
        EXPECT_EQ(c.line(), "<closed>");
    }
}

TEST(SimIrcServer, UnansweredPingDropsTheClient) {
    sim::IrcServerOptions options;
    options.ping_interval = std::chrono::milliseconds(20);
    sim::IrcServer server(options);
    server.start();
    RawClient c(server.port());
    c.send("PASS oauth:simtoken\r\nNICK x\r\n");
    // The welcome has to be read off first, so that the next line is the ping. This client never
    // answers it.
    c.lines(7);
    EXPECT_EQ(c.line(), "PING :tmi.twitch.tv");
    EXPECT_EQ(c.line(), "<closed>");
}

TEST(SimIrcServer, ChattersWriteAtTheChosenRate) {
    sim::IrcServerOptions options;
    // At this rate eight lines take about 40 ms.
    options.chat_lines_per_second = 200;
    sim::IrcServer server(options);
    server.start();
    test::EventRecorder events;
    IrcClient client(events);
    chat_setup(client, ChatServer{false, "127.0.0.1", server.port()}, "simtoken", "c");
    // Eight lines in a row go through every text of the simulated chatters once.
    ASSERT_TRUE(test::pump_until(client, [&] { return events.count_prefix("pm:") >= 8; }));
    auto pms = events.with_prefix("pm:");
    // More than eight may have arrived by now; the surplus could repeat a text and break the count
    // of exactly one below.
    pms.resize(8);
    for (const auto& pm : pms) {
        // In "pm:ann|hi" the bar is at index 6, so 6 - 3 = 3 characters are taken from index 3:
        // "ann".
        std::string nick = pm.substr(3, pm.find('|') - 3);
        EXPECT_NE(std::find(options.chatters.begin(), options.chatters.end(), nick),
                  options.chatters.end())
            << pm;
    }
    EXPECT_EQ(
        std::count_if(pms.begin(), pms.end(),
                      [](const std::string& pm) { return pm.ends_with("|grüße aus Köln 👋"); }),
        1);
}

} // namespace
} // namespace lc
