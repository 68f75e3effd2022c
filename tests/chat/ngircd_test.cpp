// Our client against a real IRC server (Debian's ngircd). A standard server refuses the
// empty USER line of the login with 461 and closes the unregistered connection after its
// time-out; the client shows its status lines and comes through both without harm.
#include "chat/chat_setup.h"
#include "support/irc_events_recorder.h"
#include "support/irc_ngircd.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace lc {
namespace {

bool received_containing(const test::EventRecorder& events, const std::string& part) {
    return std::any_of(events.raw_in.begin(), events.raw_in.end(),
                       [&part](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(Ngircd, RefusedLoginAndIdleCloseAreSurvived) {
    test::TempDir dir;
    test::Ngircd ngircd(dir);
    if (std::string why = ngircd.start(); !why.empty())
        GTEST_SKIP() << why;

    test::EventRecorder events;
    IrcClient client(events);
    ReconnectPolicy once; // one connection at a time is what this test follows
    once.enabled = false;
    client.set_reconnect_policy(once);
    const ChatServer server{false, "127.0.0.1", ngircd.port()};
    chat_setup(client, server, "token", "lumacast");

    // "USER  0 * :" has an empty user name: ngircd answers 461 (need more parameters).
    ASSERT_TRUE(test::pump_until(client, [&] { return received_containing(events, " 461 "); }))
        << ngircd.log();
    EXPECT_TRUE(received_containing(events, " 461 Glow_Meter USER "));
    EXPECT_EQ(std::vector<std::string>(events.log.begin(), events.log.begin() + 2),
              (std::vector<std::string>{"status:Connected.", "connected"}));
    EXPECT_EQ(events.raw_out,
              (std::vector<std::string>{"PASS ********", "NICK Glow_Meter",
                                        "USER  0 * :", "JOIN #lumacast", "PRIVMSG  :/names"}));

    // Unregistered, the connection is closed by the server after its time-out, which the
    // client says once.
    ASSERT_TRUE(test::pump_until(
        client, [&] { return events.has("status:Connection lost."); }, std::chrono::seconds(60)))
        << ngircd.log();
    EXPECT_FALSE(client.is_open());
    EXPECT_EQ(events.with_prefix("status:"),
              (std::vector<std::string>{"status:Connected.", "status:Connection lost."}));
    EXPECT_EQ(events.count_prefix("pm:"), 0u);

    // The next set-up opens a new connection; a Disconnect of an open one goes as usual.
    chat_setup(client, server, "token", "lumacast");
    ASSERT_TRUE(test::pump_until(client, [&] { return client.is_open(); }));
    client.Disconnect("");
    ASSERT_TRUE(test::pump_until(client, [&] { return events.has("status:Disconnected."); }));
    EXPECT_EQ(events.with_prefix("status:"),
              (std::vector<std::string>{"status:Connected.", "status:Connection lost.",
                                        "status:Connected.", "status:Disconnecting.",
                                        "status:Disconnected."}));
}

} // namespace
} // namespace lc
