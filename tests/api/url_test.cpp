/*
 * Tests the pieces that build a URL: encoding a value, checking a host and joining both under a
 * length limit. Unfit hosts and overlong URLs must raise an exception and are not repaired or
 * shortened.
 */
#include "api/url.h"
#include "base/text.h"

#include <gtest/gtest.h>
#include <string>

namespace lc {
namespace {

TEST(UrlEncode, LeavesOnlyUnreservedBytesAsTheyAre) {
    const struct {
        // A std::string and not a char pointer, so that the case with a zero byte keeps all its 8
        // bytes.
        std::string in;
        std::string out;
    } cases[] = {
        {"vardo", "vardo"},
        {"Some_User-1.2~", "Some_User-1.2~"},
        {"44322889", "44322889"},
        {"a&login=b", "a%26login%3Db"},
        {"../streams/1", "..%2Fstreams%2F1"},
        {"x#frag", "x%23frag"},
        {"x?y", "x%3Fy"},
        {"two words", "two%20words"},
        {"100%", "100%25"},
        {"a+b", "a%2Bb"},
        {"line\r\nHost: evil", "line%0D%0AHost%3A%20evil"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"\xC3\xA4", "%C3%A4"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(CheckedHost, AcceptsHostsAndPortsOnly) {
    // Ports 1 and 65535 are the ends of the accepted range; 0 and 65536 below fall just outside
    // it.
    for (const char* good : {"api.twitch.tv", "tmi.twitch.tv", "localhost:8443", "127.0.0.1:1",
                             "[::1]", "[::1]:65535", "my-host.example"})
        EXPECT_EQ(checked_host(good), good);
    for (const char* bad :
         {"", "user@host", "host/path", "host?x", "host#x", "host:0", "host:65536",
          "host:", "host:80x", "ho st", "-host", "[::1", "[]", "[::1]x", "[zz]", "host:8443/"})
        EXPECT_THROW(checked_host(bad), std::invalid_argument) << bad;
}

TEST(HttpsUrl, RefusesUrlsOverTheLimitInsteadOfCuttingThem) {
    const std::string host = "api.twitch.tv";
    const std::string prefix = "https://" + host;
    // The prefix takes 8 + 13 = 21 bytes and the path fills the rest, so one more byte crosses the
    // limit.
    const std::string fits(kMaxUrlBytes - prefix.size(), 'a');
    EXPECT_EQ(https_url(host, fits).size(), kMaxUrlBytes);
    EXPECT_THROW(https_url(host, fits + "a"), UrlTooLong);
}

} // namespace
} // namespace lc
