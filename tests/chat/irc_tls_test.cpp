// TLS to the simulated chat server: the certificate chain and the host name are verified.
#include "chat/chat_setup.h"
#include "support/irc_events_recorder.h"
#include "support/temp_dir.h"
#include "tools/sim/irc/irc_server.h"
#include "tools/sim/irc/sim_certs.h"

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>

namespace lc {
namespace {

// Each row is one handshake; accepted picks which half of the test body runs, so a new row needs
// no new code unless it fails in some other way.
struct TlsCase {
    const char* name;
    const char* cert_names; // the names of the server certificate (subjectAltName)
    const char* host;       // what the client connects to
    bool trust_ca;          // the client is given the simulator's CA file
    bool accepted;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// TlsCase; without it a failing case would be printed as raw bytes.
void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

class IrcTlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(IrcTlsTest, ConnectsOnlyToAVerifiedServer) {
    const TlsCase& c = GetParam();
    test::TempDir dir;
    // The certificate files live in dir, which is declared first and so is destroyed last, after
    // the server and the client.
    const sim::CertFiles certs = sim::make_certificates(dir.path().string(), c.cert_names);
    sim::IrcServerOptions options;
    options.cert_file = certs.server;
    options.key_file = certs.server_key;
    sim::IrcServer server(options);
    server.start();
    ASSERT_TRUE(server.tls());

    test::EventRecorder events;
    IrcClient client(events);
    // Left out for UnknownCa, where the names match and only the missing CA can cause the refusal.
    if (c.trust_ca)
        client.set_ca_file(certs.ca);
    ChatServer where =
        parse_chat_server("ircs://" + std::string(c.host) + ":" + std::to_string(server.port()));
    if (c.accepted) {
        chat_setup(client, where, "simtoken", "tls");
        ASSERT_TRUE(test::pump_until(client, [&] { return events.has("names"); }));
        // The token is handed over bare, yet the server must see it with the "oauth:" prefix.
        EXPECT_TRUE(server.wait_for_line("PASS oauth:simtoken", test::wait_limit));
        // The exchange shows that lines pass both ways over the encrypted connection after the
        // login.
        server.send_raw("PING :tmi.twitch.tv");
        EXPECT_TRUE(server.wait_for_line("PONG tmi.twitch.tv", test::wait_limit));
        client.Disconnect("");
        EXPECT_TRUE(server.wait_for_line("QUIT :", test::wait_limit));
    } else {
        chat_setup(client, where, "simtoken", "tls");
        ASSERT_TRUE(test::pump_until(client, [&] { return !events.statuses().empty(); }));
        // The first status can arrive while the I/O thread is still running. Waiting for that
        // thread and then dispatching what it left behind makes the count below final; without
        // both steps a second status could go unnoticed.
        client.wait_for_io_thread();
        client.dispatch_events();
        // Said once, and not tried again: waiting does not make a certificate trusted.
        const auto statuses = events.statuses();
        ASSERT_EQ(statuses.size(), 1u) << ::testing::PrintToString(statuses);
        EXPECT_TRUE(statuses[0].starts_with("IRC: TLS connection to ")) << statuses[0];
        EXPECT_NE(statuses[0].find("certificate not accepted"), std::string::npos) << statuses[0];
        // Status lines are shown to the user, so the token must not appear in one.
        EXPECT_EQ(statuses[0].find("simtoken"), std::string::npos);
        EXPECT_FALSE(events.has("connected"));
        EXPECT_FALSE(client.is_open());
        // PASS is the line that carries the token, so a refused certificate has to stop the client
        // before the login is written.
        for (const auto& line : server.received())
            EXPECT_FALSE(line.starts_with("PASS")) << "the token crossed to an unverified server";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IrcTlsTest,
    ::testing::Values(
        TlsCase{"TrustedByName", "DNS:localhost,IP:127.0.0.1", "localhost", true, true},
        TlsCase{"TrustedByAddress", "DNS:localhost,IP:127.0.0.1", "127.0.0.1", true, true},
        TlsCase{"UnknownCa", "DNS:localhost,IP:127.0.0.1", "localhost", false, false},
        TlsCase{"OtherName", "DNS:chat.example.invalid", "localhost", true, false},
        TlsCase{"NameButNoAddress", "DNS:localhost", "127.0.0.1", true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(IrcTls, UnreadableCaFileIsReported) {
    test::TempDir dir;
    const sim::CertFiles certs = sim::make_certificates(dir.path().string());
    sim::IrcServerOptions options;
    options.cert_file = certs.server;
    options.key_file = certs.server_key;
    sim::IrcServer server(options);
    server.start();
    test::EventRecorder events;
    IrcClient client(events);
    // Nothing writes missing.pem into the fresh folder. Setting the path does not fail here; the
    // error shows up as a status once Connect() has run.
    client.set_ca_file(dir.file("missing.pem"));
    client.set_server(parse_chat_server("ircs://localhost:" + std::to_string(server.port())));
    client.set_nickname("Glow_Meter");
    client.Connect();
    ASSERT_TRUE(test::pump_until(client, [&] { return !events.statuses().empty(); }));
    client.wait_for_io_thread();
    client.dispatch_events();
    const auto statuses = events.statuses();
    ASSERT_EQ(statuses.size(), 1u) << ::testing::PrintToString(statuses);
    EXPECT_TRUE(statuses[0].starts_with("IRC: cannot load the trusted certificates of " +
                                        dir.file("missing.pem")))
        << statuses[0];
    EXPECT_FALSE(client.is_open());
}

TEST(IrcTls, CertificatesAreReusedFromTheirFolder) {
    test::TempDir dir;
    const sim::CertFiles first = sim::ensure_certificates(dir.path().string());
    std::string ca = dir.read("ca.pem");
    const sim::CertFiles second = sim::ensure_certificates(dir.path().string());
    EXPECT_EQ(second.ca, first.ca);
    // Equal paths alone would also hold if the files had been written anew, so the content is
    // compared with what was read before the second call.
    EXPECT_EQ(dir.read("ca.pem"), ca);
    EXPECT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
}

} // namespace
} // namespace lc
