/*
 * Checks getID, the lookup of a channel's id by its name, without a network: a test queues replies
 * in a fake HTTP client, calls getID through a WebChannel and compares the return value, the id
 * left in the reference argument and what reached the recording screen. A return of 1 means an id
 * string was found, 0 that there was none or an HTTP error; other failures come as exceptions,
 * with the id at 0 too.
 */
#include "api/channel_service.h"
#include "api/recording_screen.h"
#include "api/v5/channel_id.h"
#include "api/web_channel.h"
#include "support/fake_http_client.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

struct IdCase {
    const char* name;
    std::string body;
    int result;
    std::int64_t id;
};

class GetIdReply : public testing::TestWithParam<IdCase> {};

TEST_P(GetIdReply, TakesTheFirstIdStringOfTheReply) {
    const IdCase& c = GetParam();
    test::FakeHttpClient http;
    test::RecordingScreen screen;
    WebChannel web(http, screen);
    http.push_body(c.body);
    // No case expects 99, so a getID that left the argument alone would fail here.
    std::int64_t channel_id = 99;

    EXPECT_EQ(getID(web, "vardo", channel_id), c.result);
    EXPECT_EQ(channel_id, c.id);
    EXPECT_TRUE(screen.errors.empty()); // a missing id is not reported
    EXPECT_TRUE(screen.status.empty());
}

const char* const kUser = R"({"display_name":"Vardo","_id":"44322889","name":"vardo",)"
                          R"("type":"user","bio":null,"created_at":"2016-05-27T19:04:11Z",)"
                          R"("updated_at":"2020-05-02T10:00:01.5Z","logo":null})";

// A result of 1 does not promise a usable id: an empty string, or a blank between the colon and
// the value, gives 1 with the id 0.
INSTANTIATE_TEST_SUITE_P(
    GetId, GetIdReply,
    testing::Values(
        IdCase{"one_user", std::string(R"({"_total":1,"users":[)") + kUser + "]}", 1, 44322889},
        IdCase{"no_such_user", R"({"_total":0,"users":[]})", 0, 0},
        IdCase{"empty_id", R"({"_total":1,"users":[{"display_name":"X","_id":"","name":"x"}]})", 1,
               0},
        IdCase{"blank_before_the_id", R"({"users":[{"_id": "44322889"}]})", 1, 0},
        IdCase{"two_users_first_wins",
               R"({"_total":2,"users":[{"_id":"111","name":"a"},{"_id":"222","name":"b"}]})", 1,
               111},
        IdCase{"no_id_key", R"({"_total":1,"users":[{"display_name":"Vardo"}]})", 0, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A reply cut off or empty says nothing about the account: it fails the lookup as a transport
// failure does (the error dialog), never as "no such account", which would end the program.
TEST(GetIdBadReply, CutOrEmptyRepliesFailTheRequest) {
    // The first body stops inside the id, where 4432 could pass for another account's; the last is
    // a whole object with a stray brace behind it.
    for (const char* body : {R"({"_total":1,"users":[{"display_name":"Vardo","_id":"4432)", "",
                             R"({"_total":1,"users":[{"_id":"1"}]}{)"}) {
        SCOPED_TRACE(body);
        test::FakeHttpClient http;
        test::RecordingScreen screen;
        WebChannel web(http, screen);
        http.push_body(body);
        std::int64_t channel_id = 99;
        EXPECT_THROW(static_cast<void>(getID(web, "vardo", channel_id)), BadReply);
        EXPECT_EQ(channel_id, 0);
    }
}

class GetIdTest : public testing::Test {
protected:
    test::FakeHttpClient http;
    test::RecordingScreen screen;
    WebChannel web{http, screen};
    std::int64_t channel_id = 99;
};

TEST_F(GetIdTest, HttpErrorShowsTheDialogAndGivesZero) {
    // The body holds the id 5, so the zero below shows that an error reply's body is not used.
    http.push(HttpReply{404, "HTTP/1.1 404 Not Found", R"({"_id":"5"})", false, {}});
    EXPECT_EQ(getID(web, "vardo", channel_id), 0);
    EXPECT_EQ(channel_id, 0);
    EXPECT_EQ(screen.errors, std::vector<std::string>{"HTTP/1.1 404 Not Found"});
    EXPECT_EQ(screen.status[1], "getID() ERROR");
}

TEST_F(GetIdTest, IdIsZeroFromTheStartOfTheLookup) {
    http.push_transport_error("timed out");
    EXPECT_THROW(static_cast<void>(getID(web, "vardo", channel_id)), TransportError);
    EXPECT_EQ(channel_id, 0);
}

TEST_F(GetIdTest, ChannelNameCannotChangeTheRequest) {
    http.push_body(R"({"_total":0,"users":[]})");
    http.push_body(R"({"_total":0,"users":[]})");
    EXPECT_EQ(getID(web, "vardo", channel_id), 0);
    EXPECT_EQ(getID(web, "a&login=b #/x", channel_id), 0);
    // Unescaped, the & would start a second login parameter and the # would cut off the rest as a
    // fragment.
    EXPECT_EQ(http.urls, (std::vector<std::string>{
                             "https://api.twitch.tv/kraken/users?login=vardo",
                             "https://api.twitch.tv/kraken/users?login=a%26login%3Db%20%23%2Fx"}));
}

TEST_F(GetIdTest, NameThatMakesTheUrlTooLongIsRefused) {
    // The empty URL list shows that the refusal comes before any request goes out.
    EXPECT_THROW(static_cast<void>(getID(web, std::string(1000, 'a'), channel_id)), UrlTooLong);
    EXPECT_TRUE(http.urls.empty());
    EXPECT_EQ(channel_id, 0);
}

} // namespace
} // namespace lc
