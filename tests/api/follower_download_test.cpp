#include "api/download_steps.h"
#include "api/follower_download.h"
#include "api/recording_screen.h"
#include "api/v5/v5_followers.h"
#include "api/web_channel.h"
#include "platform/file.h"
#include "support/fake_http_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <vector>

namespace lc {
namespace {

struct Follow {
    std::string name;
    int id;
};

// A follow in the service's form: created_at, notifications, then the user, closing "}}".
std::string follow_json(const Follow& f) {
    return R"({"created_at":"2017-02-05T16:04:10.5Z","notifications":false,"user":{)"
           R"("display_name":")" +
           f.name + R"(","_id":")" + std::to_string(f.id) + R"(","name":")" + f.name +
           R"(","type":"user","bio":null,)"
           R"("created_at":"2016-01-01T00:00:00Z","updated_at":"2017-01-01T00:00:00Z",)"
           R"("logo":null}})";
}

std::string page(int total, const std::vector<Follow>& follows, const char* cursor) {
    std::string out = R"({"_total":)" + std::to_string(total);
    if (cursor)
        out += R"(,"_cursor":")" + std::string(cursor) + "\"";
    out += R"(,"follows":[)";
    for (std::size_t i = 0; i < follows.size(); ++i)
        out += (i ? "," : "") + follow_json(follows[i]);
    return out + "]}";
}

std::string total_reply(int total) {
    return page(total, {{"first", 1}}, "c0");
}

struct DownloadFixture : ::testing::Test {
    test::TempDir tmp;
    test::FakeHttpClient http;
    test::RecordingScreen screen;
    WebChannel web{http, screen, ApiHosts{"api.test", "tmi.test"}};
    File trace = File::open_unshared(tmp.file("log.css"), File::Mode::CreateEmpty);
    File names = File::open_unshared(tmp.file("Names.txt"), File::Mode::CreateEmpty);
    foll_list saved;
    foll_list current;
    std::int32_t total = -1;
    std::int32_t countdown = 5;
    FollowerFileText file_text;
    FollowerDownload d{web, trace, names, saved, current, total, countdown, {}, &file_text};

    int run() { return getfollowers(d, 44, 0); }
    // The follower file's text of the list as it is now.
    std::string listed_text() const {
        std::string text;
        for (const auto& e : current)
            text += foll_file_line(e);
        return text;
    }
    std::vector<std::string> current_names() const {
        std::vector<std::string> out;
        for (const auto& e : current)
            out.push_back(e.name);
        return out;
    }
};

TEST_F(DownloadFixture, PagesOnTheCursorCarryingCommentsAndCountingDoubles) {
    foll_create(saved, "ANNA", 1, "friend");
    http.push_body(total_reply(4));
    http.push_body(page(4, {{"anna", 1}, {"Bob", 2}}, "12345678901234567890"));
    http.push_body(page(4, {{"bob", 2}, {"cy", 3}, {"dee", 4}, {"eve", 5}}, "c/2&x"));
    EXPECT_EQ(run(), kDownloadDone);

    EXPECT_EQ(http.urls, (std::vector<std::string>{
                             "https://api.test/kraken/channels/44/follows?limit=1&offset=0",
                             "https://api.test/kraken/channels/44/follows?limit=100",
                             "https://api.test/kraken/channels/44/follows?limit=100&cursor="
                             "12345678901234567890",
                         }));
    // The total is reached after dee: eve is not read, and no further page is asked for.
    EXPECT_EQ(current_names(), (std::vector<std::string>{"anna", "Bob", "cy", "dee"}));
    EXPECT_EQ(current.find("anna")->comment, "friend");
    EXPECT_EQ(current.find("bob")->comment, "");
    EXPECT_EQ(screen.view, "4 Follower loaded. Double 1");
    EXPECT_EQ(screen.follower_label, "4");
    EXPECT_TRUE(screen.timer_running);
    EXPECT_EQ(countdown, 0);
    EXPECT_EQ(tmp.read("Names.txt"), "1,anna\n2,Bob\n3,cy\n4,dee\n");
    const std::string trace_text = tmp.read("log.css");
    EXPECT_EQ(trace_text.rfind("\n\nhttps://api.test/kraken/channels/44/follows?limit=100\n\n{", 0),
              0u);
    EXPECT_EQ(trace_text.find("Client-ID"), std::string::npos);
}

TEST_F(DownloadFixture, TheTraceKeepsTheNewestPagesWithinItsLimit) {
    // Three pages of some 2 KB each with room for two: the first is let go whole.
    std::vector<Follow> many;
    for (int i = 1; i <= 20; ++i)
        many.push_back({"f" + std::to_string(i), i});
    const std::string first = page(40, {many.begin(), many.begin() + 10}, "p2");
    const std::string second = page(40, {many.begin() + 10, many.end()}, "p3");
    d.trace_limit = 2 * second.size() + 200;
    http.push_body(total_reply(30));
    http.push_body(first);
    http.push_body(second);
    http.push_body(page(30, {{"last", 99}}, nullptr));
    ASSERT_EQ(run(), kDownloadDone);
    const std::string trace_text = tmp.read("log.css");
    EXPECT_LE(trace_text.size(), d.trace_limit);
    EXPECT_EQ(trace_text.find("limit=100\n\n"), std::string::npos) << "the first page stays";
    EXPECT_NE(trace_text.find("cursor=p3\n\n"), std::string::npos);
    EXPECT_TRUE(trace_text.ends_with(R"("name":"last","type":"user","bio":null,)"
                                     R"("created_at":"2016-01-01T00:00:00Z",)"
                                     R"("updated_at":"2017-01-01T00:00:00Z","logo":null}}]})"))
        << "the last page is whole";
}

TEST_F(DownloadFixture, CursorIsEncodedInTheNextUrl) {
    http.push_body(total_reply(3));
    http.push_body(page(3, {{"a", 1}}, "c/2&x y"));
    http.push_body(page(3, {{"b", 2}, {"c", 3}}, "z"));
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(http.urls[2], "https://api.test/kraken/channels/44/follows?limit=100&cursor="
                            "c%2F2%26x%20y");
}

TEST_F(DownloadFixture, TotalsAtAndOverTheLimit) {
    http.push_body(total_reply(61601));
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(screen.view, kTooManyFollowersText);
    EXPECT_TRUE(current.empty());
    EXPECT_TRUE(screen.timer_running);
    EXPECT_EQ(countdown, 0);
    EXPECT_EQ(http.urls.size(), 1u);

    // Zero followers, or a first reply without a total: one page, nothing added.
    for (const char* first : {R"({"_total":0,"follows":[]})", R"({"follows":[]})"}) {
        http.urls.clear();
        http.push_body(first);
        http.push_body(page(0, {{"x", 9}}, "c"));
        EXPECT_EQ(run(), kDownloadDone);
        EXPECT_EQ(http.urls.size(), 2u);
        EXPECT_TRUE(current.empty());
        EXPECT_EQ(screen.view, "0 Follower loaded. Double 0");
    }
}

TEST_F(DownloadFixture, PageWithoutCursorIsReadAndEndsTheDownload) {
    http.push_body(total_reply(5));
    http.push_body(page(5, {{"a", 1}, {"b", 2}}, "c1"));
    http.push_body(page(5, {{"c", 3}}, nullptr));
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(current_names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(screen.view, "3 Follower loaded. Double 0");
}

TEST_F(DownloadFixture, FollowObjectsWithoutNameOrIdAddNothing) {
    std::string body = page(3, {{"a", 1}}, nullptr);
    body.insert(body.find("[") + 1,
                R"({"created_at":"x","user":{"_id":"7"}},{"created_at":"x","user":{"name":"n"}},)");
    http.push_body(total_reply(3));
    http.push_body(body);
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(current_names(), std::vector<std::string>{"a"});
}

// A name that is no login (a comma or a line break would split the follower file's line and
// the change log's) or an id that is no number never reaches a file; the rest of the page is
// read and the status says how many were left out.
TEST_F(DownloadFixture, NamesThatAreNoLoginsAndIdsThatAreNoNumbersAreLeftOut) {
    std::string body = page(5, {{"a", 1}}, nullptr);
    body.insert(
        body.find("[") + 1,
        R"({"created_at":"x","user":{"_id":"7","name":"b,c","logo":null}},)"
        R"({"created_at":"x","user":{"_id":"8","name":"d\u000ae","logo":null}},)"
        R"({"created_at":"x","user":{"_id":"-9","name":"neg","logo":null}},)"
        R"({"created_at":"x","user":{"_id":"99999999999999999999","name":"big","logo":null}},)");
    http.push_body(total_reply(5));
    http.push_body(body);
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(current_names(), std::vector<std::string>{"a"});
    EXPECT_NE(screen.status[1].find("4 followers left out"), std::string::npos) << screen.status[1];
    EXPECT_EQ(tmp.read("Names.txt"), "1,a\n");
}

// The download ends once it read as many followers as the total: whoever it did not read is
// not in the list, so a follower who left is logged as lost even when the last page still
// carries a cursor (the service may send one there).
TEST_F(DownloadFixture, TheTotalReachedEndsTheListWhetherOrNotACursorIsLeft) {
    for (const char* cursor : {"c1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(cursor ? "a cursor left over" : "no cursor");
        saved.clear();
        foll_create(saved, "old_dee", 4, "");
        foll_create(saved, "anna", 1, "anna's note");
        http.push_body(total_reply(2));
        http.push_body(page(2, {{"anna", 1}, {"Bob", 2}}, cursor));
        EXPECT_EQ(run(), kDownloadDone);
        EXPECT_EQ(current_names(), (std::vector<std::string>{"anna", "Bob"}));
        EXPECT_EQ(current.find("anna")->comment, "anna's note");
        EXPECT_TRUE(tmp.read("Names.txt").ends_with("\n1,anna\n2,Bob\n") ||
                    tmp.read("Names.txt") == "1,anna\n2,Bob\n")
            << tmp.read("Names.txt");
        EXPECT_EQ(file_text.text, listed_text());
    }
}

// A renamed follower keeps the comment of its id; a name alone carries nothing over unless the
// saved line never had an id.
TEST_F(DownloadFixture, CommentsFollowTheIdNotTheName) {
    foll_create(saved, "old_name", 7, "renamed, still mine");
    foll_create(saved, "taken", 8, "belongs to id 8");
    foll_create(saved, "no_id", 0, "from a line without id");
    http.push_body(total_reply(3));
    http.push_body(page(3, {{"new_name", 7}, {"taken", 9}, {"no_id", 10}}, nullptr));
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(current.find("new_name")->comment, "renamed, still mine");
    EXPECT_EQ(current.find("taken")->comment, "");
    EXPECT_EQ(current.find("no_id")->comment, "from a line without id");
    // The file's text, made as the followers came, is the list's, comments carried included.
    EXPECT_EQ(file_text.lines, current.count());
    EXPECT_EQ(file_text.text, listed_text());
}

// The file's text is made within its bound: a list whose text reaches it has none at the end
// (the save makes it from the list), never the head of the list alone.
TEST_F(DownloadFixture, TheMadeFileTextIsWholeOrNone) {
    const auto download = [this](std::size_t limit) {
        d.file_text_limit = limit;
        http.push_body(total_reply(3));
        http.push_body(page(3, {{"anna", 1}, {"bob", 2}, {"cy", 3}}, nullptr));
        ASSERT_EQ(run(), kDownloadDone);
        ASSERT_EQ(current.count(), 3u);
    };
    download(kMadeFileTextMaxBytes);
    const std::string whole = listed_text();
    const std::size_t first_line = foll_file_line(*current.begin()).size();
    struct Case {
        std::size_t limit;
        bool made;
    };
    const Case cases[] = {
        {whole.size() + 1, true}, {whole.size() - 1, true}, // the last line starts below the bound
        {first_line + 1, false},  {first_line, false},      {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        download(c.limit);
        EXPECT_EQ(file_text.lines, c.made ? 3u : 0u);
        EXPECT_EQ(file_text.text, c.made ? whole : "");
    }
}

// Where the request budget (800 a minute, 100 followers a page) paces a download, its progress
// says the minutes left; a download within a minute's budget shows its dots alone.
TEST_F(DownloadFixture, APacedDownloadShowsTheMinutesLeft) {
    struct Case {
        std::int32_t total;
        int pages_asked;
        std::string shown;
        int second_pass_from = 0; // the pages asked when a second pass over them began
    };
    const Case cases[] = {
        {0, 1, "Loading Followers...."},
        {61600, 2, "Loading Followers....."},
        {80000, 1, "Loading Followers...."}, // 800 pages: one minute's budget
        {80001, 1, "Loading Followers.... (about 2 minutes left)"},
        {80001, 2, "Loading Followers....."}, // 800 left
        {1000000, 1, "Loading Followers.... (about 13 minutes left)"},
        {1000000, 2401, "Loading Followers" + std::string(2404, '.') + " (about 10 minutes left)"},
        {1000000, 9201, "Loading Followers" + std::string(9204, '.')},
        {1000000, 10001 + 2400,
         "Loading Followers" + std::string(12404, '.') + " (about 10 minutes left)", 10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        DownloadSteps steps(d);
        total = c.total;
        for (int i = 0; i < c.pages_asked; ++i) {
            if (c.second_pass_from > 0 && i == c.second_pass_from)
                steps.new_pass();
            steps.dot();
        }
        EXPECT_EQ(screen.view, c.shown) << c.pages_asked;
    }
}

TEST_F(DownloadFixture, HttpErrorStopsWithTimerOffAndTheNextAttemptStartsOver) {
    http.push_body(total_reply(300));
    http.push_body(page(300, {{"a", 1}}, "c1"));
    http.push_body(page(300, {{"b", 2}}, "c2"));
    http.push(HttpReply{503, "HTTP/1.1 503 Service Unavailable", "", false, {}});
    EXPECT_EQ(run(), kDownloadFailed);
    EXPECT_EQ(screen.errors, std::vector<std::string>{"HTTP/1.1 503 Service Unavailable"});
    EXPECT_EQ(screen.status[1], "getfollowers() ERROR");
    EXPECT_FALSE(screen.timer_running);
    EXPECT_EQ(current.count(), 2u);
    EXPECT_EQ(screen.view, "Loading Followers......"); // one dot per page asked for

    // The next attempt begins again with the single-entry request and an empty list.
    http.urls.clear();
    http.push_body(total_reply(1));
    http.push_body(page(1, {{"z", 26}}, "c1"));
    EXPECT_EQ(run(), kDownloadDone);
    EXPECT_EQ(http.urls[0], "https://api.test/kraken/channels/44/follows?limit=1&offset=0");
    EXPECT_EQ(current_names(), std::vector<std::string>{"z"});
}

TEST_F(DownloadFixture, PagesThatNeverReachTheTotalAreBounded) {
    // The same two names on every page, under an empty cursor (a restart at the first page).
    http.push_body(total_reply(250));
    for (int i = 0; i < 12; ++i)
        http.push_body(page(250, {{"a", 1}, {"b", 2}}, ""));
    EXPECT_EQ(run(), kDownloadFailed);
    EXPECT_EQ(http.urls.size(), 1u + 12u);
    EXPECT_EQ(screen.view, "Follower download stopped: 12 pages gave 2 of 250 followers.");
    EXPECT_EQ(screen.status[1], "getfollowers() ERROR");
    EXPECT_FALSE(screen.timer_running);
}

TEST_F(DownloadFixture, CursorCutOffIsAFailedPage) {
    http.push_body(total_reply(250));
    http.push_body(R"({"_total":250,"_cursor":"12345)");
    EXPECT_EQ(run(), kDownloadFailed);
    EXPECT_FALSE(screen.timer_running);
}

// A page cut off inside a follow object (the connection delivered what it announced, but the
// service's text ends early) fails the attempt: with its cursor read, the rest of that page
// would be skipped and its followers logged as lost.
TEST_F(DownloadFixture, PageCutInsideAFollowObjectFailsTheAttempt) {
    const std::string whole = page(4, {{"anna", 1}, {"bob", 2}, {"cy", 3}, {"dee", 4}}, "c1");
    const std::string cut = whole.substr(0, whole.find(R"("name":"cy")") + 5);
    http.push_body(total_reply(4));
    http.push_body(cut);
    EXPECT_EQ(run(), kDownloadFailed);
    ASSERT_EQ(screen.errors.size(), 1u);
    EXPECT_EQ(screen.errors[0], "GET https://api.test/kraken/channels/44/follows?limit=100: the "
                                "reply was cut off after " +
                                    std::to_string(cut.size()) + " bytes");
    EXPECT_EQ(screen.status[1], "getfollowers() ERROR");
    EXPECT_FALSE(screen.timer_running);
    EXPECT_TRUE(http.all_used());
}

TEST(FollNextEntry, CutsObjectsAndNeverReadsPastThePage) {
    const std::string page_text = R"([{"created_at":"t","user":{"name":"a"}},{"created_at":"u")";
    auto first = foll_next_entry(page_text, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, R"("created_at":"t","user":{"name":"a)");
    EXPECT_FALSE(foll_next_entry(page_text, first->next)); // no "}}" after the second
    EXPECT_FALSE(foll_next_entry(page_text, page_text.size() + 5));
    EXPECT_EQ(foll_entry_name(R"("user":{"name":"abc)"), std::nullopt);
    EXPECT_EQ(foll_entry_name(R"("user":{"name":"abc")"), "abc");
}

// A follower page counts only when it is one closed JSON object.
TEST(JsonClosed, WholeObjectsOnly) {
    struct Case {
        const char* text;
        bool closed;
    };
    const Case cases[] = {
        {R"({"_total":1,"follows":[{"user":{"name":"a"}}]})", true},
        {" \r\n{\"a\":[]}\n ", true},
        {R"({"bio":"braces } ] and an escaped quote \" inside"})", true},
        {R"({"bio":"ends in a backslash \\"})", true},
        {R"({"bio":"two backslashes \\\\","b":"\\\" } still inside"})", true},
        {R"({"bio":"an escaped backslash, then an escaped quote \\\"})", false},
        {"[]", true},
        {"", false},
        {"   ", false},
        {R"({"_total":1,"follows":[{"user":{"name":"a"}})", false}, // cut between values
        {R"({"_total":1,"follows":[{"user":{"na)", false},          // cut inside a key
        {R"({"bio":"a } b"}x)", false},                             // text behind it
        {R"(x{"a":1})", false},                                     // text before it
        {R"({"bio":"cut inside a string })", false},
        {R"({"bio":"escaped quote at the end \"})", false},
        {R"({"a":1}})", false},
        {"<html><body>Bad Gateway</body></html>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_closed(c.text), c.closed) << c.text;
}

} // namespace
} // namespace lc
