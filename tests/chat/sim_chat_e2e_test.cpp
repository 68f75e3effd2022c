// lumacast-sim's chat servers, as the program meets them: TLS with the simulator's CA, the
// login with the accepted token, the welcome and the message of the day, the join, and chat
// lines from the chatters of the simulated world.
#include "chat/chat_setup.h"
#include "platform/http.h"
#include "support/irc_events_recorder.h"
#include "support/sim_process.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace lc {
namespace {

bool any_line(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(SimChat, TlsLoginJoinAndChatFromTheWorldsChatters) {
    test::SimProcess sim({"--irc-port", "auto", "--ircs-port", "auto", "--chat-rate", "20"});
    ASSERT_GT(sim.value("irc"), 0);
    ASSERT_GT(sim.value("ircs"), 0);
    EXPECT_NE(sim.value("irc"), sim.value("ircs"));

    test::EventRecorder events;
    IrcClient client(events);
    client.set_ca_file(sim.ca_file());
    chat_setup(client, parse_chat_server("ircs://localhost:" + std::to_string(sim.value("ircs"))),
               "simtoken", "vardo");
    ASSERT_TRUE(test::pump_until(client, [&] {
        return events.has("join:#vardo") && !events.motds.empty() && events.count_prefix("pm:") > 0;
    })) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(any_line(events.raw_in, " 001 glow_meter :Welcome"));
    EXPECT_FALSE(any_line(events.raw_in, "Login authentication failed"));
    // Without --chat-tags the lines come without tags, since the client asked for none.
    for (const auto& line : events.raw_in)
        EXPECT_FALSE(line.starts_with('@')) << line;

    // The one who spoke is in the simulated world's chatter list.
    const std::string pm = events.with_prefix("pm:").front();
    const std::string nick = pm.substr(3, pm.find('|') - 3);
    {
        CurlHttpClient http({"client", "token"}, sim.client_options());
        const HttpReply chatters = http.get(sim.url("/group/user/vardo/chatters?api_version=5"));
        ASSERT_EQ(chatters.status, 200);
        EXPECT_NE(chatters.body.find('"' + nick + '"'), std::string::npos) << nick;
    }

    client.Disconnect("");
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimChat, PlainServerTakesOnlyItsTokenAndSendsTagsWhenTold) {
    test::SimProcess sim(
        {"--irc-port", "auto", "--chat-token", "right", "--chat-tags", "--chat-rate", "20"});
    ASSERT_GT(sim.value("irc"), 0);
    EXPECT_EQ(sim.value("ircs"), 0) << "no TLS server was asked for";
    const ChatServer plain =
        parse_chat_server("irc://127.0.0.1:" + std::to_string(sim.value("irc")));

    {
        // A wrong token: the server answers with a notice and closes the connection, which
        // may already fail the client's last login line.
        test::EventRecorder events;
        IrcClient client(events);
        try {
            chat_setup(client, plain, "simtoken", "vardo");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(test::pump_until(client, [&] { return !client.is_open(); }));
        EXPECT_FALSE(any_line(events.raw_in, " 001 "));
        EXPECT_FALSE(events.has("join:#vardo"));
    }

    test::EventRecorder events;
    IrcClient client(events);
    chat_setup(client, plain, "right", "vardo");
    ASSERT_TRUE(test::pump_until(client, [&] {
        return std::any_of(events.raw_in.begin(), events.raw_in.end(), [](const std::string& l) {
            return l.starts_with('@') && l.find(" PRIVMSG #vardo :") != std::string::npos;
        });
    }));
    EXPECT_TRUE(events.has("join:#vardo"));
    client.Disconnect("");
}

} // namespace
} // namespace lc
