// Today's API behind the stages' seam, against a scripted service: the requests it sends, how
// it pages, what it does with a list that moves, a token without the scope, a spent budget, an
// expired token and answers that are not what the endpoint promises.
#include "api/helix/helix_json.h"
#include "api/helix/helix_service.h"
#include "api/recording_screen.h"
#include "api/web_channel.h"
#include "platform/file.h"
#include "support/temp_dir.h"

#include <deque>
#include <gtest/gtest.h>
#include <map>

namespace lc {
namespace {

// Answers send() by path (the part of the URL before "?"), each path from its own queue;
// records every request.
class ScriptedHelix : public HttpClient {
public:
    // The path is the key, without host or query, such as "/helix/users". Queues aren't emptied
    // between downloads: after one answer has been served and kept, a second push stands behind
    // it, and the next request still gets the old one. Tests that need a fresh script therefore
    // assign a new ScriptedHelix to http.
    void push(const std::string& path, std::string body, long status = 200,
              std::vector<HttpHeader> headers = {}) {
        const std::string line =
            "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error");
        replies_[path].push_back(
            HttpReply{status, line, std::move(body), false, std::move(headers)});
    }
    // Throwing here ends a test at once if the service takes the other entry point, whose requests
    // would not be recorded.
    HttpReply get(const std::string& url) override {
        throw std::logic_error("today's API sends no standing-header GET: " + url);
    }
    // Records the request before looking for an answer, so one that ends in a throw is still in
    // requests.
    HttpReply send(const HttpRequest& request) override {
        requests.push_back(request);
        const std::string url = request.url;
        const std::string path = url.substr(0, url.find('?')).substr(url.find("/helix/"));
        // operator[] makes an empty queue for a path that was never pushed, so unknown paths and
        // paths without answers take the same throw below.
        auto& queue = replies_[path];
        if (queue.empty())
            throw std::logic_error("unexpected request: " + url);
        // Copied, not moved: the last answer stays in the queue and has to be whole for the next
        // request.
        HttpReply reply = queue.front();
        if (queue.size() > 1)
            queue.pop_front(); // the last answer repeats
        return reply;
    }
    // Scheme and host are cut off, leaving path and query in the order the requests were sent.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : requests)
            out.push_back(r.url.substr(r.url.find("/helix/")));
        return out;
    }
    std::vector<HttpRequest> requests;

private:
    std::map<std::string, std::deque<HttpReply>> replies_;
};

// Stands in for the sign-in. It starts with token "t1" and can hand out one new token, the one a
// test puts in next; with next empty a renewal is refused.
class TestAccess : public Access {
public:
    std::string client_id() override { return "cid"; }
    std::string access_token() override { return token; }
    bool renew_after_401(const std::string& rejected) override {
        // Noted before the decision, so a refused renewal is counted too.
        renewals.push_back(rejected);
        if (next.empty())
            return false;
        token = next;
        // Emptied so that the same token can't be handed out twice: a second 401 finds no
        // successor unless the test sets one.
        next.clear();
        return true;
    }
    std::string token = "t1";
    std::string next;
    std::vector<std::string> renewals;
};

// The id is text rather than a number so that tests can send ids that are no numbers, such as
// "1e3" or "-4".
struct Row {
    std::string id;
    std::string login;
};

// Builds a page of the followers endpoint. The total is given apart from the rows, because tests
// need pages that hold fewer followers than the total claims. Ids and logins go in without JSON
// escaping, so a caller writes the escape itself: the C++ text "line\\nbreak" arrives as the JSON
// escape for a line break.
std::string follower_page(int total, const std::vector<Row>& rows, const std::string& cursor) {
    std::string out = R"({"total":)" + std::to_string(total) + R"(,"data":[)";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? "," : "") + std::string(R"({"user_id":")") + rows[i].id + R"(","user_name":")" +
               rows[i].login + R"(","user_login":")" + rows[i].login +
               R"(","followed_at":"2022-05-24T22:22:08Z"})";
    // An empty cursor gives "pagination":{}, the form that ends a list.
    out += R"(],"pagination":{)";
    if (!cursor.empty())
        out += R"("cursor":")" + cursor + '"';
    return out + "}}";
}

// The page form shared by the chatters and moderators endpoints: no follow date, and a total that
// is simply the number of rows given.
std::string user_page(const std::vector<Row>& rows, const std::string& cursor = "") {
    std::string out = R"({"data":[)";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? "," : "") + std::string(R"({"user_id":")") + rows[i].id +
               R"(","user_login":")" + rows[i].login + R"(","user_name":")" + rows[i].login +
               R"("})";
    return out + R"(],"pagination":{)" + (cursor.empty() ? "" : R"("cursor":")" + cursor + '"') +
           R"(},"total":)" + std::to_string(rows.size()) + "}";
}

// A string_view, which does not convert to std::string by itself; hence the
// std::string(kFollowers) in each push.
constexpr std::string_view kFollowers = "/helix/channels/followers";

// Joins the service to the scripted client, a recorded screen and a clock that moves when the
// service waits. Members are initialised in the order they are declared, so web, access, the files
// and the lists must stay above the service and download that are built from them. Tests replace
// http by assignment, which keeps the object in its place, so web goes on using it.
struct HelixFixture : ::testing::Test {
    test::TempDir tmp;
    ScriptedHelix http;
    test::RecordingScreen screen;
    TestAccess access;
    WebChannel web{http, screen, ApiHosts{"api.test", "tmi.test"}};
    std::vector<std::chrono::milliseconds> waits;
    // Milliseconds since 1970, while the budget headers count in seconds.
    std::int64_t now_ms = 1700000000000;
    HelixService service{web, access,
                         Pacing{[this] { return now_ms; },
                                [this](std::chrono::milliseconds ms) {
                                    // Waiting moves the clock instead of sleeping. Without the
                                    // step forward the service would find the same time after a
                                    // wait as before it, and the waits that follow would come out
                                    // too long.
                                    waits.push_back(ms);
                                    now_ms += ms.count();
                                }}};
    File trace = File::open_unshared(tmp.file("log.css"), File::Mode::CreateEmpty);
    File names = File::open_unshared(tmp.file("Names.txt"), File::Mode::CreateEmpty);
    foll_list saved;
    foll_list current;
    std::int32_t total = -1;
    std::int32_t countdown = 5;
    FollowerDownload d{web, trace, names, saved, current, total, countdown};

    // The download's outcome as a result code, as the start-up sequence counts it.
    int download() {
        // 44 is the broadcaster's id, which comes back as broadcaster_id=44 in the expected URLs.
        const Result<Downloaded> done = service.getfollowers(d, 44, 0);
        if (done)
            return kDownloadDone;
        // Checked for every failed download, so each test that expects a failure also requires the
        // error to be marked as told, without saying so itself.
        EXPECT_TRUE(done.error().told) << done.error().text;
        // A refusal keeps a code of its own; every other kind of error counts as a failed attempt.
        return done.error().kind == Error::Kind::Refused ? kDownloadRefused : kDownloadFailed;
    }
    std::vector<std::string> logins() const {
        std::vector<std::string> out;
        for (const auto& e : current)
            out.push_back(e.name);
        return out;
    }
};

TEST_F(HelixFixture, PagesUntilTheLastCursorAndDropsDoublesById) {
    http.push(std::string(kFollowers), follower_page(3, {{"1", "ann"}, {"2", "bob"}}, "c1"));
    // The list moved between the pages: bob stands again at the boundary.
    http.push(std::string(kFollowers), follower_page(3, {{"2", "bob"}, {"3", "cat"}}, ""));
    ASSERT_EQ(download(), kDownloadDone);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ann", "bob", "cat"}));
    // Two pages of two rows are four rows; bob's second one is the double, which leaves three.
    EXPECT_EQ(screen.view, "3 Follower loaded. Double 1");
    EXPECT_EQ(total, 3);
    EXPECT_EQ(screen.follower_label, "3");
    EXPECT_EQ(countdown, 0);
    EXPECT_TRUE(screen.timer_running);
    EXPECT_EQ(http.urls(), (std::vector<std::string>{
                               "/helix/channels/followers?broadcaster_id=44&first=100",
                               "/helix/channels/followers?broadcaster_id=44&first=100&after=c1"}));
    // Every request carries the client id and the token as today's API wants them.
    for (const auto& r : http.requests) {
        // ASSERT, not EXPECT: the lines below index into the headers and must not run on a shorter
        // list.
        ASSERT_EQ(r.headers.size(), 4u);
        EXPECT_EQ(r.headers[0].name, "Client-Id");
        EXPECT_EQ(r.headers[0].value, "cid");
        EXPECT_EQ(r.headers[1].value, "Bearer t1");
    }
    EXPECT_EQ(tmp.read("Names.txt"), "1,ann\n2,bob\n3,cat\n");
    EXPECT_NE(tmp.read("log.css").find("\n\nhttps://api.test/helix/channels/followers?"),
              std::string::npos);
    // Counted in seconds: 19136 days since 1970 make 1653350400, and 22:22:08 adds 80528.
    EXPECT_EQ(current.find("ann")->followed_at, 1653430928); // 2022-05-24T22:22:08Z
}

TEST_F(HelixFixture, TheEndOfTheListHasSeveralForms) {
    // A missing pagination object, a missing cursor and an empty one all end the list.
    const std::string bodies[] = {
        R"({"total":1,"data":[{"user_id":"1","user_name":"a","user_login":"ann","followed_at":"x"}]})",
        R"({"total":1,"data":[{"user_id":"1","user_name":"a","user_login":"ann","followed_at":"x"}],"pagination":{}})",
        R"({"total":1,"data":[{"user_id":"1","user_name":"a","user_login":"ann","followed_at":"x"}],"pagination":{"cursor":""}})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        // A new script for each body; otherwise the previous body, kept as the last answer, would
        // be served again.
        http = ScriptedHelix();
        http.push(std::string(kFollowers), body);
        ASSERT_EQ(download(), kDownloadDone);
        EXPECT_EQ(logins(), std::vector<std::string>{"ann"});
        EXPECT_EQ(current.find("ann")->followed_at, 0); // a date that is no date is unknown
    }
}

// A total of 8 with no rows, under status 200, is how a token without the scope shows itself here.
// It has to be told apart from an empty channel and from a broken reply, so it ends as Refused and
// the message names the scope and the account needed.
TEST_F(HelixFixture, OnlyTheTotalIsRefusedAndSaysWhoMustSignIn) {
    http.push(std::string(kFollowers), R"({"total":8,"data":[],"pagination":{}})");
    EXPECT_EQ(download(), kDownloadRefused);
    ASSERT_EQ(screen.errors.size(), 1u);
    EXPECT_NE(screen.errors[0].find("moderator:read:followers"), std::string::npos);
    EXPECT_NE(screen.errors[0].find("broadcaster"), std::string::npos);
    EXPECT_EQ(screen.status[1], "getfollowers() ERROR");
    EXPECT_TRUE(current.empty());
    EXPECT_FALSE(screen.timer_running);
}

TEST_F(HelixFixture, RepliesThatAreNoPageFailTheAttempt) {
    // Each body comes with status 200, so the failure must come from reading it: nothing at all, a
    // row cut off, data that is no array, a total that is no number, a row without user_login, and
    // text that is no JSON.
    const std::string bodies[] = {
        "",
        R"({"total":3,"data":[{"user_id":"1","user_login":"ann")", // cut off
        R"({"total":3,"data":{}})",
        R"({"total":"many","data":[]})",
        R"({"total":3,"data":[{"user_id":"1","user_name":"a","followed_at":"x"}]})",
        "<html>busy</html>",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        http = ScriptedHelix();
        // The screen lives through all rounds; without this the count of exactly one error below
        // would fail from the second round on.
        screen.errors.clear();
        http.push(std::string(kFollowers), body);
        EXPECT_EQ(download(), kDownloadFailed);
        ASSERT_EQ(screen.errors.size(), 1u);
        EXPECT_EQ(screen.errors[0].rfind("GET https://api.test/helix/channels/followers?", 0), 0u)
            << screen.errors[0];
        EXPECT_EQ(screen.status[1], "getfollowers() ERROR");
    }
}

// After the first page the next one is asked for with the cursor at a page's end, before the
// page is read whole: a page that then turns out not right (or whose cursor is not the one at
// its end) fails the attempt, names its URL, and adds none of its rows.
TEST_F(HelixFixture, ALaterPageThatIsNotRightFailsTheAttemptAndAddsNothing) {
    // In the fourth body bob's row is whole and the row after him is not: he must still not be
    // added, since a page counts as a whole. The fifth is well formed but holds two pagination
    // objects, c2 and then c3, so the cursor at its end contradicts the earlier one.
    const std::string bodies[] = {
        "",
        R"({"total":3,"data":[{"user_id":"2","user_login":"bob")", // cut off
        R"({"total":3,"data":[{"user_id":"2","user_name":"b","followed_at":"x"}],"pagination":{"cursor":"c2"}})",
        R"({"total":3,"data":[{"user_id":"2","user_name":"b","user_login":"bob","followed_at":"x"},{"user_id":"3"}],"pagination":{"cursor":"c2"}})",
        R"({"total":3,"data":[{"user_id":"2","user_name":"b","user_login":"bob","followed_at":"x"}],"pagination":{"cursor":"c2"},"pagination":{"cursor":"c3"}})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        http = ScriptedHelix();
        screen.errors.clear();
        http.push(std::string(kFollowers), follower_page(3, {{"1", "ann"}}, "c1"));
        http.push(std::string(kFollowers), body);
        EXPECT_EQ(download(), kDownloadFailed);
        ASSERT_EQ(screen.errors.size(), 1u);
        // The prefix runs up to "&after=c1: ", so the message must name the page that was wrong,
        // not the first page or the one asked for ahead of time.
        EXPECT_EQ(screen.errors[0].rfind(
                      "GET https://api.test/helix/channels/followers?broadcaster_id=44&first=100"
                      "&after=c1: ",
                      0),
                  0u)
            << screen.errors[0];
        // ann came with the first page, which was right, and stays in the list after the failure.
        EXPECT_EQ(logins(), std::vector<std::string>{"ann"});
        // The first page, the wrong one, and one more asked for with the cursor found at the wrong
        // one's end.
        EXPECT_LE(http.requests.size(), 3u); // at most the page asked for meanwhile
        EXPECT_EQ(screen.status[1], "getfollowers() ERROR");
    }
}

TEST(QuickCursor, IsReadOffTheEndOfAPageAsTheServiceWritesIt) {
    struct Case {
        const char* body;
        // Three outcomes: a text is the next cursor, an empty text means the list ends here, and
        // nullopt means the quick look can't tell. The last two must not be mixed up, or a page
        // that needs a full reading would end the download early.
        std::optional<std::string_view> cursor;
    };
    // Whitespace between the tokens is accepted, while a backslash in the cursor is not, since the
    // result is a view of the raw text and can't hold an unescaped copy. A page without pagination
    // gives nullopt here, although a full reading takes it as the end of the list.
    const Case cases[] = {
        {R"({"total":1,"data":[],"pagination":{"cursor":"eyJiIjpudWxsfQ"}})", "eyJiIjpudWxsfQ"},
        {R"({"total":1,"data":[],"pagination":{}})", ""},
        {R"({"total":1,"data":[],"pagination":{"cursor":""}})", ""},
        {"{\"data\": [] ,\n \"pagination\" : { \"cursor\" : \"c1\" } }\n", "c1"},
        // Anything else is left to reading the page.
        {R"({"total":1,"data":[],"pagination":{"cursor":"a\"b"}})", std::nullopt},
        {R"({"total":1,"data":[],"pagination":{"cursor":"a\u0041"}})", std::nullopt},
        {R"({"total":1,"data":[]})", std::nullopt},
        {R"({"pagination":{"cursor":"c1"}})", std::nullopt},
        {R"({"data":[],"pagination":{"cursor":"c1"},"total":1})", std::nullopt},
        {R"({"data":[],"pagination":{"cursor":"c1"}}} )", std::nullopt},
        {R"({"data":[],"pagination":{"cursor":c1}})", std::nullopt},
        {R"("cursor":"c1"}})", std::nullopt},
        {"}}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(helix::quick_cursor(c.body), c.cursor) << c.body;
}

TEST_F(HelixFixture, ARepeatedCursorStopsTheDownload) {
    // One answer is enough, as the last one repeats: the first request gets the cursor "same", the
    // second sends it and gets it back. The script would go on answering like this without end, so
    // the service itself has to stop.
    http.push(std::string(kFollowers), follower_page(5, {{"1", "ann"}}, "same"));
    EXPECT_EQ(download(), kDownloadFailed);
    EXPECT_NE(screen.view.find("same page twice"), std::string::npos) << screen.view;
    EXPECT_EQ(http.requests.size(), 2u);
}

TEST_F(HelixFixture, RowsWithoutALoginOrADecimalIdAreSkipped) {
    // Seven rows, five of them unusable: a comma and a line break in the login, a sign and an
    // exponent in the id, and an id of twenty digits that is too large for 64 bits. The last row
    // is good, which shows that a bad row does not end the reading of its page.
    http.push(std::string(kFollowers), follower_page(6,
                                                     {{"1", "ann"},
                                                      {"2", "b,ob"},
                                                      {"3", "line\\nbreak"},
                                                      {"-4", "dan"},
                                                      {"1e3", "eve"},
                                                      {"99999999999999999999", "fay"},
                                                      {"8589934592", "big_id"}},
                                                     ""));
    ASSERT_EQ(download(), kDownloadDone);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ann", "big_id"}));
    EXPECT_EQ(current.find("big_id")->user_id, 8589934592); // past 32 bits
    EXPECT_NE(screen.status[1].find("5 followers left out"), std::string::npos) << screen.status[1];
}

TEST_F(HelixFixture, SavedFollowersMissingFromTheListAreConfirmedOneByOne) {
    foll_create(saved, "ann", 1, "");
    foll_create(saved, "bob", 2, "best mod");
    foll_create(saved, "cat", 3, "");
    http.push(std::string(kFollowers), follower_page(3, {{"1", "ann"}}, ""));
    // Asked by id: bob still follows, under a new name (a page shift hid him); cat left.
    http.push(std::string(kFollowers), follower_page(1, {{"2", "bobby"}}, ""));
    // The script answers in order and does not look at user_id, so this test relies on bob being
    // asked for before cat, as they stand in the saved list.
    http.push(std::string(kFollowers), follower_page(0, {}, ""));
    ASSERT_EQ(download(), kDownloadDone);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ann", "bobby"}));
    EXPECT_EQ(current.find("bobby")->comment, "best mod"); // carried over by id
    const auto urls = http.urls();
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_NE(urls[1].find("&user_id="), std::string::npos);
    EXPECT_NE(urls[2].find("&user_id="), std::string::npos);
}

TEST_F(HelixFixture, ManyMissingFollowersAreLookedForInASecondDownload) {
    // One more than the service checks singly, so the count is just past the limit. The ids run
    // from 1000, which makes gone0 the follower the second download finds.
    for (int i = 0; i < static_cast<int>(HelixService::kMaxSingleChecks) + 1; ++i)
        foll_create(saved, "gone" + std::to_string(i), 1000 + i, "");
    http.push(std::string(kFollowers), follower_page(2, {{"1", "ann"}}, ""));
    http.push(std::string(kFollowers), follower_page(2, {{"1", "ann"}, {"1000", "gone0"}}, ""));
    ASSERT_EQ(download(), kDownloadDone);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ann", "gone0"}));
    // Once gone0 is found, exactly kMaxSingleChecks saved followers are still absent, few enough
    // for single checks. Two requests show that none are made after a second download: those
    // absent from both are taken as gone.
    EXPECT_EQ(http.requests.size(), 2u);
}

TEST_F(HelixFixture, ASpentBudgetIsWaitedOutBeforeAndAfter) {
    const auto budget = [](const char* remaining, std::int64_t reset) {
        return std::vector<HttpHeader>{{"Ratelimit-Limit", "800"},
                                       {"Ratelimit-Remaining", remaining},
                                       {"Ratelimit-Reset", std::to_string(reset)}};
    };
    // Taken before the download starts, because the waits move now_ms; both resets are measured
    // from this one moment.
    const std::int64_t now_s = now_ms / 1000;
    // The first page leaves 2 points: the client waits for the reset before the next page.
    http.push(std::string(kFollowers), follower_page(3, {{"1", "ann"}}, "c1"), 200,
              budget("2", now_s + 20));
    // The next answer is a 429 all the same: it is waited out and asked again.
    http.push(std::string(kFollowers), R"({"error":"Too Many Requests","status":429})", 429,
              budget("0", now_s + 45));
    http.push(std::string(kFollowers), follower_page(3, {{"2", "bob"}}, ""), 200,
              budget("799", now_s + 50));
    ASSERT_EQ(download(), kDownloadDone);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ann", "bob"}));
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0], std::chrono::seconds(20));
    // The second reset is 45 seconds after the start, and the first wait has already used 20 of
    // them.
    EXPECT_EQ(waits[1], std::chrono::seconds(25));
    // A 429 that is waited out is not shown to the user as an error.
    EXPECT_TRUE(screen.errors.empty());
}

TEST_F(HelixFixture, A401RenewsTheTokenOnceAndAsksAgain) {
    access.next = "t2";
    http.push(std::string(kFollowers),
              R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})", 401);
    http.push(std::string(kFollowers), follower_page(1, {{"1", "ann"}}, ""));
    ASSERT_EQ(download(), kDownloadDone);
    EXPECT_EQ(access.renewals, std::vector<std::string>{"t1"});
    EXPECT_EQ(http.requests.back().headers[1].value, "Bearer t2");

    // Without a new token the 401 is shown with what to do.
    access.next.clear();
    // Needed because the good page from the first half would otherwise be repeated. The token is
    // t2 from here on, which is why the message is searched for that one.
    http = ScriptedHelix();
    http.push(std::string(kFollowers),
              R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})", 401);
    EXPECT_EQ(download(), kDownloadFailed);
    ASSERT_EQ(screen.errors.size(), 1u);
    EXPECT_NE(screen.errors[0].find("Invalid OAuth token"), std::string::npos);
    EXPECT_NE(screen.errors[0].find("sign in again"), std::string::npos);
    EXPECT_EQ(screen.errors[0].find("t2"), std::string::npos); // no token in a message
}

TEST_F(HelixFixture, ChannelIdLookup) {
    struct Case {
        // result is 1 for an id found and 0 for no such account; throws marks answers that can't
        // be read, which come back as an Unreadable error. The two must stay apart, since a
        // garbled answer says nothing about whether the account exists.
        const char* name;
        const char* body;
        int result;
        UserId id;
        bool throws;
    };
    const Case cases[] = {
        {"vardo", R"({"data":[{"id":"141981764","login":"vardo"}]})", 1, 141981764, false},
        {"vardo", R"({"data":[{"id":"9000000001","login":"vardo"}]})", 1, 9000000001, false},
        {"nobody", R"({"data":[]})", 0, 0, false},
        {"vardo", R"({"data":[{"id":"12x","login":"vardo"}]})", 0, 0, true},
        {"vardo", R"({"data":[{"id":"1)", 0, 0, true}, // cut off: never "no such account"
        {"vardo", "", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        http = ScriptedHelix();
        http.push("/helix/users", c.body);
        const Result<UserId> id = service.getID(c.name);
        // An id such as "12x" spoils the whole answer here, unlike in a follower page, where such
        // a row is skipped and counted.
        if (c.throws) {
            ASSERT_FALSE(id);
            EXPECT_EQ(id.error().kind, Error::Kind::Unreadable);
        } else {
            EXPECT_EQ(id.ok() ? 1 : 0, c.result);
            EXPECT_EQ(id.ok() ? *id : 0, c.id);
        }
    }
    // A name that no login can be is not even asked for.
    http = ScriptedHelix();
    // Nothing is scripted for this call, so a request would throw in send() as well as show up in
    // requests.
    const Result<UserId> none = service.getID("two words");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, Error::Kind::NotFound);
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(HelixFixture, ViewerCount) {
    http.push("/helix/streams", R"({"data":[],"pagination":{}})");
    // Set to another number first, so that the "0" below proves the label was written. An empty
    // data list means no running stream, which is a valid count of 0 and not an error.
    screen.viewer_label = "12";
    EXPECT_EQ(service.getviewer(44)->count, 0);
    EXPECT_EQ(screen.viewer_label, "0");

    http = ScriptedHelix();
    http.push("/helix/streams",
              R"({"data":[{"user_id":"44","viewer_count":1490}],"pagination":{}})");
    EXPECT_EQ(service.getviewer(44)->count, 1490);
    EXPECT_EQ(screen.viewer_label, "1490");

    // A cut answer changes nothing on screen and says so.
    http = ScriptedHelix();
    http.push("/helix/streams", R"({"data":[{"user_id":"44","viewer_co)");
    const Result<Viewers> cut = service.getviewer(44);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, Error::Kind::Unreadable);
    // Still the number from the answer before: an unreadable reply must not pass for 0 viewers.
    EXPECT_EQ(screen.viewer_label, "1490");
    EXPECT_NE(screen.status[1].find("getviewer()"), std::string::npos);
}

// Adds what a chatter poll fills: the table, the text and the count. The inherited current list
// serves as the followers, from which the poll takes comments and the NOF mark.
struct ChatterFixture : HelixFixture {
    BotList bots;
    chatter_table table;
    std::string view;
    std::int32_t count = -1;
    // The poll's status code: 0 or 1 as poll_status, 3 after an error.
    int poll(bool hide_bots = false) {
        // The poll is built anew on each call, but its table, view and count are the fixture's, so
        // a test can set them beforehand and see whether they were touched.
        ChatterPoll p{"vardo", 44, bots, current, hide_bots, table, view, count};
        const Result<Chatters> read = service.online(p);
        return read ? read->status : 3;
    }
};

TEST_F(ChatterFixture, BroadcasterLeftOutModeratorsApartOthersAreChatters) {
    foll_create(current, "mia", 5, "team");
    foll_create(current, "vic", 6, "");
    http.push("/helix/users",
              R"({"data":[{"id":"44","login":"vardo"}]})"); // the broadcaster's token
    http.push(
        "/helix/chat/chatters",
        user_page({{"44", "vardo"}, {"5", "mia"}, {"6", "vic"}, {"7", "nightbot"}, {"8", "zed"}}));
    // The token's owner is the broadcaster, 44, so the moderators can be asked for directly.
    // absent_mod is a moderator but not among the chatters, and is neither listed nor counted.
    http.push("/helix/moderation/moderators", user_page({{"5", "mia"}, {"9", "absent_mod"}}));
    poll();
    EXPECT_EQ(view, "Moderators: 1\n----------------------------\n"
                    "mia * team *\n"
                    "\nChatters: 3   Bots: 0\n----------------------------\n"
                    "vic\n"
                    "nightbot | BOT (NOF)\n"
                    "zed (NOF)\n");
    // Five people are in chat; without vardo and the moderator mia three remain. nightbot is
    // marked as a bot and, with bots not hidden, still counts as a chatter.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(screen.status[1], "OK");
    EXPECT_EQ(http.urls()[1], "/helix/chat/chatters?broadcaster_id=44&moderator_id=44&first=1000");
}

TEST_F(ChatterFixture, AModeratorsTokenReadsModeratorsFromChatBadges) {
    // The fourth argument supplies the names seen with a moderator badge. "Zed" is written with a
    // capital and must still match the login zed. The clock stands still and waiting does nothing,
    // which is enough because no answer here carries budget headers.
    HelixService as_moderator{web, access,
                              Pacing{[] { return std::int64_t{0}; },
                                     [](std::chrono::milliseconds) {
                                     }},
                              [] {
                                  return std::vector<std::string>{"Zed"};
                              }};
    // The token belongs to mia, 5, not to the broadcaster. She is listed under the chatters all
    // the same, because the badges do not name her.
    http.push("/helix/users", R"({"data":[{"id":"5","login":"mia"}]})");
    http.push("/helix/chat/chatters", user_page({{"44", "vardo"}, {"5", "mia"}, {"8", "zed"}}));
    ChatterPoll p{"vardo", 44, bots, current, false, table, view, count};
    ASSERT_TRUE(as_moderator.online(p));
    EXPECT_EQ(view, "Moderators: 1 (from chat badges)\n----------------------------\n"
                    "zed\n"
                    "\nChatters: 1   Bots: 0\n----------------------------\n"
                    "mia (NOF)\n");
    for (const auto& url : http.urls())
        EXPECT_EQ(url.find("/helix/moderation/"), std::string::npos) << url;
}

TEST_F(ChatterFixture, AnUnreadableListChangesNothing) {
    // Values no poll would produce from this script, so any write to the view or the count would
    // show.
    view = "before";
    count = 4;
    http.push("/helix/users", R"({"data":[{"id":"44","login":"vardo"}]})");
    http.push("/helix/chat/chatters", R"({"data":[{"user_id":"5","user_lo)");
    EXPECT_EQ(poll(), 3);
    EXPECT_EQ(view, "before");
    EXPECT_EQ(count, 4);
    EXPECT_NE(screen.status[1].find("online()"), std::string::npos);
}

} // namespace
} // namespace lc
