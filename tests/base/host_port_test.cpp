// The one reader of HOST[:PORT] that the command line, the web requests and the chat share.
#include "base/host_port.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

// Two tables drive the test: a text from the first must give its exact host, port and IPv6 flag, a
// text from the second must give no result at all.
TEST(HostPort, ReadsHostsAndPortsAndNothingElse) {
    struct Good {
        const char* text;
        const char* host;
        // A missing port is nullopt, not 0, so the caller can choose a default; the written port 0
        // is refused among the bad texts below.
        std::optional<std::uint16_t> port;
        bool ipv6;
    };
    // Brackets mark an IPv6 address and are stripped from the host, whose letter case stays as
    // typed: "[fe80::1:A]:443" gives "fe80::1:A" and 443.
    const Good good[] = {
        {"api.twitch.tv", "api.twitch.tv", std::nullopt, false},
        {"localhost:8443", "localhost", 8443, false},
        {"127.0.0.1:1", "127.0.0.1", 1, false},
        {"my_host-2.example:65535", "my_host-2.example", 65535, false},
        {"[::1]", "::1", std::nullopt, true},
        {"[::1]:6697", "::1", 6697, true},
        {"[fe80::1:A]:443", "fe80::1:A", 443, true},
    };
    for (const Good& c : good) {
        const auto hp = parse_host_port(c.text);
        // ASSERT, because the next lines dereference the result.
        ASSERT_TRUE(hp) << c.text;
        EXPECT_EQ(hp->host, c.host) << c.text;
        EXPECT_EQ(hp->port, c.port) << c.text;
        EXPECT_EQ(hp->ipv6, c.ipv6) << c.text;
    }
    // One character more than the 253 a DNS name may have in text form.
    const std::string long_name(254, 'a');
    // Held as std::string so that the row with an embedded zero keeps all five bytes; as a C
    // string it would end at "ho".
    const std::string bad_texts[] = {"",
                                     "user@host",
                                     "host/path",
                                     "host?x",
                                     "host#x",
                                     "host:0",
                                     "host:65536",
                                     "host:080",
                                     "host:",
                                     "host:80x",
                                     "ho st",
                                     "-host",
                                     ".host",
                                     "host:1:2",
                                     "[::1",
                                     "[]",
                                     "[::1]x",
                                     "[::1]:",
                                     "[zz]",
                                     "host:8443/",
                                     "host\r\nX: 1",
                                     std::string("ho\0st", 5),
                                     long_name};
    for (const std::string& bad : bad_texts)
        EXPECT_FALSE(parse_host_port(bad)) << bad;
}

} // namespace
} // namespace lc
