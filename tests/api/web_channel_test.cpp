/*
 * Runs a WebChannel against a fake HTTP client with replies queued in advance, and a recording
 * screen that shows what the user would have seen. A request fills the response stream, and only a
 * separate copy_response carries it into the response text, so the tests look at both to see what
 * an error, a zero byte or a shorter body leaves behind. The last test checks the layout of trace
 * records, which needs no channel.
 */
#include "api/recording_screen.h"
#include "api/v5/key_scan.h"
#include "api/web_channel.h"
#include "support/fake_http_client.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

// One reply and its expected outcome: `line` is also the text the error dialog must show when
// `http_error` is set.
struct ReplyCase {
    const char* name;
    long status;
    const char* line;
    bool has_location;
    bool http_error;
};

class RequestPattern : public testing::TestWithParam<ReplyCase> {
protected:
    test::FakeHttpClient http;
    test::RecordingScreen screen;
    // Declared after the client and the screen because it is built from them, and members are
    // initialised in order of declaration.
    WebChannel web{http, screen};
};

TEST_P(RequestPattern, ErrorStatusesShowTheStatusLineAndTheRoutinesText) {
    const ReplyCase& c = GetParam();
    // Error replies get the same body as good ones, so an empty stream below proves that it was
    // dropped and not that there was none.
    http.push(HttpReply{c.status, c.line, "{\"_id\":\"1\"}", c.has_location, {}});

    const bool received = web.request(web.api_url("/kraken/users?login=vardo"), "getID() ERROR");

    EXPECT_EQ(received, !c.http_error);
    EXPECT_EQ(web.request_url(), "https://api.twitch.tv/kraken/users?login=vardo");
    if (c.http_error) {
        EXPECT_EQ(screen.errors, std::vector<std::string>{c.line});
        EXPECT_EQ(screen.status[1], "getID() ERROR");
        EXPECT_EQ(web.response_stream(), ""); // the error reply's body is dropped
    } else {
        EXPECT_TRUE(screen.errors.empty());
        // contains() is used because operator[] would create the entry it is meant to find
        // missing.
        EXPECT_FALSE(screen.status.contains(1));
        EXPECT_EQ(web.response_stream(), "{\"_id\":\"1\"}");
    }
}

// The status alone does not decide. A Location header turns 200 into an error but leaves 201 a
// success, 304 is an error without one, and 101 is refused as well.
INSTANTIATE_TEST_SUITE_P(
    WebChannel, RequestPattern,
    testing::Values(
        ReplyCase{"ok", 200, "HTTP/1.1 200 OK", false, false},
        ReplyCase{"no_content", 204, "HTTP/1.1 204 No Content", false, false},
        ReplyCase{"created_with_location", 201, "HTTP/1.1 201 Created", true, false},
        ReplyCase{"ok_with_location", 200, "HTTP/1.1 200 OK", true, true},
        ReplyCase{"moved", 301, "HTTP/1.1 301 Moved Permanently", true, true},
        ReplyCase{"found", 302, "HTTP/1.1 302 Found", true, true},
        ReplyCase{"not_modified", 304, "HTTP/1.1 304 Not Modified", false, true},
        ReplyCase{"unauthorized", 401, "HTTP/1.1 401 Unauthorized", false, true},
        ReplyCase{"proxy_auth", 407, "HTTP/1.1 407 Proxy Authentication Required", false, true},
        ReplyCase{"not_found", 404, "HTTP/1.1 404 Not Found", false, true},
        ReplyCase{"server_error", 500, "HTTP/1.1 500 Internal Server Error", false, true},
        ReplyCase{"informational", 101, "HTTP/1.1 101 Switching Protocols", false, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

class WebChannelTest : public testing::Test {
protected:
    test::FakeHttpClient http;
    test::RecordingScreen screen;
    WebChannel web{http, screen};
};

TEST_F(WebChannelTest, ErrorReplyLeavesTheEarlierTextAndCopiesNothing) {
    // The replies are handed out in the order they are queued, so /a gets the good one and /b the
    // 404.
    http.push_body("{\"_id\":\"1\"}");
    http.push(HttpReply{404, "HTTP/1.1 404 Not Found", "{\"_id\":\"2\"}", false, {}});
    ASSERT_TRUE(web.request(web.api_url("/a"), "x"));
    web.copy_response();
    EXPECT_FALSE(web.request(web.api_url("/b"), "x"));
    EXPECT_EQ(web.response_stream(), "");
    EXPECT_EQ(web.response_text(), "{\"_id\":\"1\"}");
}

TEST_F(WebChannelTest, TransportFailurePassesThroughWithoutDialog) {
    http.push_transport_error("connection refused");
    // The exception reaches the caller before anything is shown, unlike an HTTP error status,
    // which gives a dialog and a status text.
    EXPECT_THROW(static_cast<void>(web.request(web.api_url("/a"), "getID() ERROR")),
                 TransportError);
    EXPECT_TRUE(screen.errors.empty());
    EXPECT_TRUE(screen.status.empty());
}

TEST_F(WebChannelTest, ShortBodyAfterLongOneLeavesNothingOfTheLongOne) {
    // The long body is far over 100,000 bytes and is held whole; its key lies at the end.
    std::string long_body = "{\"bio\":\"" + std::string(150000, 'x') + "\",\"cursor\":\"77\"}";
    http.push_body(long_body);
    http.push_body("{\"_total\":0}");
    ASSERT_TRUE(web.request(web.api_url("/long"), "x"));
    web.copy_response();
    EXPECT_EQ(web.response_text(), long_body);
    ASSERT_TRUE(scan_string(web.response_text(), "cursor"));

    ASSERT_TRUE(web.request(web.api_url("/short"), "x"));
    web.copy_response();
    EXPECT_EQ(web.response_text(), "{\"_total\":0}");
    // The key sat at the end of the long body, so finding it now would mean that old bytes
    // remained behind the short one.
    EXPECT_FALSE(scan_string(web.response_text(), "cursor"));
}

TEST_F(WebChannelTest, CopyStopsAtAZeroByteAndAnEmptyBodyGivesEmptyText) {
    // The explicit length keeps what follows the zero byte: 9 bytes, the zero and 11 more make 21.
    // Only the first 9 may reach the text.
    http.push_body(std::string("{\"a\":\"1\"}\0{\"_id\":\"2\"}", 21));
    http.push_body("");
    ASSERT_TRUE(web.request(web.api_url("/a"), "x"));
    web.copy_response();
    EXPECT_EQ(web.response_text(), "{\"a\":\"1\"}");
    EXPECT_FALSE(scan_string(web.response_text(), "_id"));
    ASSERT_TRUE(web.request(web.api_url("/b"), "x"));
    web.copy_response();
    EXPECT_EQ(web.response_text(), "");
}

TEST_F(WebChannelTest, UrlOverTheLimitIsRefusedBeforeAnyRequest) {
    const std::string base = "https://api.twitch.tv/";
    const std::string at_limit = base + std::string(kMaxUrlBytes - base.size(), 'a');
    http.push_body("{}");
    EXPECT_TRUE(web.request(at_limit, "x"));
    EXPECT_THROW(static_cast<void>(web.request(at_limit + "a", "x")), UrlTooLong);
    // The client saw only the URL at the limit, so the longer one was refused before sending, and
    // request_url still holds the accepted one.
    EXPECT_EQ(http.urls.size(), 1u);
    EXPECT_EQ(web.request_url(), at_limit);
}

TEST_F(WebChannelTest, HostsComeFromTheConfiguration) {
    // API and chatter addresses have a host each, and the ports stay in the URLs.
    WebChannel local(http, screen, ApiHosts{"127.0.0.1:8443", "localhost:9443"});
    EXPECT_EQ(local.api_url("/kraken/streams/1"), "https://127.0.0.1:8443/kraken/streams/1");
    EXPECT_EQ(local.chatter_url("/group/user/x/chatters"),
              "https://localhost:9443/group/user/x/chatters");
}

TEST(TraceRecord, HoldsUrlAndBodyUpToItsZeroByteAndNothingElse) {
    std::string trace;
    append_trace_record(trace, "https://h/1", "{\"a\":1}");
    // The 7 bytes are "{}", the zero and "tail", of which only the first two are written. Each
    // record is appended behind the earlier text with a blank line before its URL and before its
    // body.
    append_trace_record(trace, "https://h/2", std::string("{}\0tail", 7));
    EXPECT_EQ(trace, "\n\nhttps://h/1\n\n{\"a\":1}\n\nhttps://h/2\n\n{}");
}

} // namespace
} // namespace lc
