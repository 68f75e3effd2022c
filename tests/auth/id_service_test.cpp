// Answers of the sign-in service that must not get through: each is read as malformed (or
// refused) rather than kept, sent on or shown as it is.
#include "auth/id_service.h"

#include <gtest/gtest.h>

namespace lc::test {
namespace {

// Answers every request with one fixed reply and keeps the last request.
class OneReply final : public HttpClient {
public:
    // The reply is fixed at construction, so a test that needs another answer makes a new object.
    OneReply(long status, std::string body)
        : reply_{status, "HTTP/1.1", std::move(body), false, {}} {}
    // Throws so that a test fails if the service ever fetches by this route, where no request
    // would be recorded.
    HttpReply get(const std::string&) override { throw std::logic_error("get"); }
    HttpReply send(const HttpRequest& request) override {
        // Kept as a copy, so it can be examined after the call. The next send overwrites it, so
        // checks on one request must come before the next call.
        last = request;
        return reply_;
    }
    HttpRequest last;

private:
    HttpReply reply_;
};

TEST(IdService, RequestsCarryNoSecretInTheUrlAndAskForScopesInThePlural) {
    // A complete device answer, so start_device gets through. The later poll receives the same
    // body, but its result is ignored because only the request sent is examined.
    OneReply http(200, R"({"device_code":"d","expires_in":1800,"interval":5,"user_code":"U",)"
                       R"("verification_uri":"https://www.twitch.tv/activate?device-code=U"})");
    auth::IdService id(http, "id.twitch.tv");
    id.start_device("client", "a:b c:d");
    EXPECT_EQ(http.last.url, "https://id.twitch.tv/oauth2/device");
    // The colon becomes %3A and the space between scopes %20, not a plus sign.
    EXPECT_EQ(http.last.body, "client_id=client&scopes=a%3Ab%20c%3Ad");
    id.poll_token("client", "secret&grant_type=x");
    EXPECT_EQ(http.last.url, "https://id.twitch.tv/oauth2/token");
    // The & and = inside the device code must arrive as %26 and %3D, or the code would add a
    // second grant_type field to the form. The closing & in the expected text shows that the value
    // ends there.
    EXPECT_NE(http.last.body.find("device_code=secret%26grant_type%3Dx&"), std::string::npos);
    // The host is checked in the constructor, before a request could be sent: text with a path and
    // query would change where the fixed paths end up.
    EXPECT_THROW(auth::IdService(http, "id.twitch.tv/evil?x="), std::invalid_argument);
}

TEST(IdService, MalformedDeviceAnswersAreRefused) {
    const char* bodies[] = {
        "",
        "[]",
        R"({"device_code":"d","expires_in":1800,"interval":5,"user_code":"U"})",
        R"({"device_code":"d","expires_in":"1800","interval":5,"user_code":"U",)"
        R"("verification_uri":"https://x/"})",
        R"({"device_code":"d e","expires_in":1800,"interval":5,"user_code":"U",)"
        R"("verification_uri":"https://x/"})",
        // A link that is no https link is never offered to the browser.
        R"({"device_code":"d","expires_in":1800,"interval":5,"user_code":"U",)"
        R"("verification_uri":"file:///etc/passwd"})",
        R"({"device_code":"d","expires_in":-1,"interval":5,"user_code":"U",)"
        R"("verification_uri":"https://x/"})",
    };
    // The status is 200 each time, so the refusal has to come from the body: empty, not an object,
    // a missing link, a lifetime given as text or below zero, a space in the device code, or a
    // link of the wrong scheme.
    for (const char* body : bodies) {
        OneReply http(200, body);
        auth::IdService id(http, "id.twitch.tv");
        EXPECT_THROW(id.start_device("c", "s"), auth::SignInFailed) << body;
    }
}

TEST(IdService, PollAnswersInEitherErrorFormAndMalformedGrants) {
    struct Case {
        long status;
        const char* body;
        auth::PollAnswer::Kind kind;
    };
    using K = auth::PollAnswer::Kind;
    // The reason may stand under "message" or "error". A null scope is still granted, but a list
    // holding a number is not. The raw strings carry JSON escapes, so \r\n in a token becomes a
    // real line break once parsed, which would start a new line in a header. The lifetime 1e99 is
    // a valid JSON number that no 64-bit integer can hold.
    const Case cases[] = {
        {400, R"({"status":400,"message":"authorization_pending"})", K::Pending},
        {400, R"({"error":"authorization_pending"})", K::Pending},
        {400, R"({"status":400,"message":"slow_down"})", K::SlowDown},
        {400, R"({"status":400,"message":"access_denied"})", K::Denied},
        {400, R"({"status":400,"message":"invalid device code"})", K::Failed},
        {500, "<html>", K::Unavailable}, // passes, as a cut connection does
        {503, R"({"status":503,"message":"Service Unavailable"})", K::Unavailable},
        {200, R"({"access_token":"a","expires_in":100,"refresh_token":"r","scope":["x"]})",
         K::Granted},
        {200, R"({"access_token":"a","expires_in":100,"refresh_token":"r","scope":null})",
         K::Granted},
        {200, R"({"access_token":"","expires_in":100,"refresh_token":"r"})", K::Failed},
        {200, R"({"access_token":"a\r\nX: y","expires_in":100})", K::Failed},
        {200, R"({"access_token":"a","expires_in":100,"scope":[1]})", K::Failed},
        {200, R"({"access_token":"a","expires_in":1e99})", K::Failed},
    };
    for (const Case& c : cases) {
        OneReply http(c.status, c.body);
        auth::IdService id(http, "id.twitch.tv");
        EXPECT_EQ(id.poll_token("c", "d").kind, c.kind) << c.body;
    }
}

TEST(IdService, TheServicesTextIsCutAndCleanedBeforeItIsShown) {
    const std::string long_text(1000, 'x');
    // Equality shows that the text is cut at exactly the limit, which only works while the limit
    // is below the 1000 bytes supplied.
    EXPECT_EQ(auth::service_message(R"({"message":")" + long_text + "\"}").size(),
              auth::kMaxServiceMessageBytes);
    // The escape character and the newline each become one space, while the printable "[2J" after
    // the escape stays as harmless text.
    EXPECT_EQ(auth::service_message(R"({"message":"a\u001b[2Jb\nc"})"), "a [2Jb c");
    EXPECT_EQ(auth::service_message("not json"), "no reason given");
}

} // namespace
} // namespace lc::test
