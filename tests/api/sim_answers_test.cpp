// lumacast-sim answers as the service did: shapes, key order, paging, determinism.
#include "api/v5/key_scan.h"
#include "platform/http.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <set>

namespace lc {
namespace {

// Checks a running lumacast-sim by comparing the raw text of its answers, because key order,
// spacing and trimmed digits are part of what is tested and would be lost in a parsed tree. The
// SimAnswers tests share one simulator process with 230 followers and reach it through a client
// built for each test. The SimWorld tests start processes of their own, since they need other
// arguments or several starts in one directory.
const HttpCredentials kCredentials{"test-client-id", "test-oauth-token"};

// The search resumes one byte after each hit, so overlapping hits count as well: "}}" is found
// twice in "}}}".
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every value of `key` in `text` (string values only).
std::vector<std::string> all_strings(const std::string& text, std::string_view key) {
    std::vector<std::string> values;
    // Each scan resumes at the end of the value before it, which moves the loop on and gives the
    // values in text order.
    for (auto found = scan_string(text, key); found; found = scan_string(text, key, found->end))
        values.emplace_back(found->value);
    return values;
}

// 2017-02-05T16:04:10.599099Z: up to six fraction digits, the last one not 0, or none.
bool is_service_timestamp(std::string_view t) {
    // The index is checked before the byte is read, so a run reaching past the end gives false.
    // The cast matters because isdigit is undefined for negative char values.
    auto digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i)
            if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i])))
                return false;
        return true;
    };
    // The length test comes first and guards the fixed indexes behind it: with 20 characters or
    // more, t[4] to t[16] all exist.
    if (t.size() < 20 || !digits(0, 4) || t[4] != '-' || !digits(5, 2) || t[7] != '-' ||
        !digits(8, 2) || t[10] != 'T' || !digits(11, 2) || t[13] != ':' || !digits(14, 2) ||
        t[16] != ':' || !digits(17, 2) || t.back() != 'Z')
        return false;
    if (t.size() == 20)
        return true;
    // The 21 characters that are not fraction digits are 19 of date and time, the point and the Z.
    // The 27 characters of 2017-02-05T16:04:10.599099Z thus give 6, and a bare point before the Z
    // gives 0 and is refused.
    const std::size_t fraction = t.size() - 21;
    return t[19] == '.' && fraction >= 1 && fraction <= 6 && digits(20, fraction) &&
           t[t.size() - 2] != '0';
}

// The process is started once for the suite, and sim_ is set before the first fixture object
// exists; the initialiser of http relies on that. As the tests share the process, none of them may
// depend on running before or after another.
class SimAnswers : public testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new test::SimProcess({"--seed", "7", "--followers", "230"});
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    // A status other than 200 is recorded as a failure but does not stop the test; the caller goes
    // on with the error's body.
    std::string body(const std::string& path) {
        const HttpReply reply = http.get(sim_->url(path));
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.body;
    }
    std::string channel_id() {
        // The id is copied into a string before the temporary body is destroyed at the end of the
        // statement.
        return std::string(scan_string(body("/kraken/users?login=vardo"), "_id")->value);
    }

    static test::SimProcess* sim_;
    CurlHttpClient http{kCredentials, sim_->client_options()};
};

test::SimProcess* SimAnswers::sim_ = nullptr;

TEST_F(SimAnswers, ApiWantsAClientIdButTheChatterListDoesNot) {
    CurlHttpClient anonymous(HttpCredentials{"", ""}, sim_->client_options());
    // Asked directly and not through body(), which would count the expected 400 as a failure.
    const HttpReply reply = anonymous.get(sim_->url("/kraken/users?login=vardo"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(R"("message":"No client id specified")"), std::string::npos);
    EXPECT_NE(reply.body.find(R"("error":"Bad Request")"), std::string::npos);
    EXPECT_NE(reply.body.find(R"("status":400)"), std::string::npos);
    EXPECT_EQ(anonymous.get(sim_->url("/group/user/vardo/chatters")).status, 200);
}

TEST_F(SimAnswers, UserHasItsKeysInTheServicesOrder) {
    // The login is sent in capitals and the answer must still carry the name in lower case, so the
    // lookup ignores case.
    const std::string user = body("/kraken/users?login=VARDO");
    EXPECT_TRUE(user.starts_with(R"({"_total":1,"users":[{"display_name":"Vardo","_id":")"));
    std::size_t last = 0;
    for (const char* key : {"\"_id\":\"", "\"name\":\"vardo\"", "\"type\":\"user\"",
                            "\"bio\":", "\"created_at\":", "\"updated_at\":", "\"logo\":"}) {
        const std::size_t at = user.find(key);
        // This has to stop the test: npos is larger than any position and would pass the order
        // check below.
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_EQ(body("/kraken/users?login=nosuchchannel"), R"({"_total":0,"users":[]})");
}

TEST_F(SimAnswers, FollowerPagesWalkTheWholeListByCursor) {
    const std::string id = channel_id();
    const std::string first = body("/kraken/channels/" + id + "/follows?limit=1&offset=0");
    EXPECT_EQ(scan_number(first, "_total"), 230);

    std::set<std::string> names;
    std::vector<std::size_t> page_sizes;
    std::string cursor;
    // Ten rounds are only a bound. Three pages are expected, and a cursor that never ended would
    // fail the page_sizes check instead of looping forever.
    for (int page = 0; page < 10; ++page) {
        std::string path = "/kraken/channels/" + id + "/follows?limit=100";
        if (!cursor.empty())
            path += "&cursor=" + cursor;
        const std::string text = body(path);
        // The "notifications" key serves as the mark of one follow, so counting it gives the
        // page's size.
        const std::size_t follows = count(text, "\"notifications\":");
        page_sizes.push_back(follows);
        EXPECT_EQ(count(text, "}}"), follows); // user and follow close together
        for (const std::string& name : all_strings(text, "name"))
            names.insert(name);
        const auto next = scan_string(text, "_cursor");
        if (!next)
            break;
        cursor = std::string(next->value);
        // Digits need no percent-encoding, so the cursor can go into the next URL as it is.
        EXPECT_TRUE(std::all_of(cursor.begin(), cursor.end(), ::isdigit)) << cursor;
    }
    EXPECT_EQ(page_sizes, (std::vector<std::size_t>{100, 100, 30}));
    // The set drops repeated names, so 230 here means that no follower came twice and none was
    // skipped between pages.
    EXPECT_EQ(names.size(), 230u);
}

TEST_F(SimAnswers, LimitAndOffsetHaveTheServicesBounds) {
    const std::string path = "/kraken/channels/" + channel_id() + "/follows";
    // Without a limit a page has 25 follows.
    EXPECT_EQ(count(body(path), "\"notifications\":"), 25u);
    EXPECT_EQ(http.get(sim_->url(path + "?limit=101")).status, 400);
    // Offset 1600 lies far beyond the 230 followers and is still answered with 200: the bound is
    // on the number asked for, not on the list's length.
    EXPECT_EQ(http.get(sim_->url(path + "?offset=1600")).status, 200);
    const HttpReply past = http.get(sim_->url(path + "?offset=1601"));
    EXPECT_EQ(past.status, 400);
    EXPECT_NE(past.body.find("offset"), std::string::npos);
}

TEST_F(SimAnswers, AnswersAreCompactWithTrimmedTimestamps) {
    const std::string page = body("/kraken/channels/" + channel_id() + "/follows?limit=100");
    // The first pattern would be a space after a key's colon, the second a space between two
    // members.
    EXPECT_EQ(page.find("\": "), std::string::npos);
    EXPECT_EQ(page.find(", \""), std::string::npos);
    std::vector<std::string> stamps = all_strings(page, "created_at");
    const auto updated = all_strings(page, "updated_at");
    stamps.insert(stamps.end(), updated.begin(), updated.end());
    // The page has 100 follows, and created_at and updated_at together come to three stamps for
    // each.
    ASSERT_EQ(stamps.size(), 300u);
    bool whole_second = false, short_fraction = false;
    for (const std::string& t : stamps) {
        EXPECT_TRUE(is_service_timestamp(t)) << t;
        whole_second |= t.size() == 20;
        // Six fraction digits make 27 characters, so 21 to 26 means that trailing zeros were
        // trimmed. Both this form and the whole second must turn up, or the trimming would go
        // untested.
        short_fraction |= t.size() > 20 && t.size() < 27;
    }
    EXPECT_TRUE(whole_second);
    EXPECT_TRUE(short_fraction);
}

TEST_F(SimAnswers, LiveStreamHasNumericIdsAndViewersBeforeViews) {
    const std::string id = channel_id();
    const std::string live = body("/kraken/streams/" + id);
    // No quote stands before the 2: the stream's id is a number here, and so is the channel's id
    // on the next line, which a comma follows directly.
    EXPECT_TRUE(live.starts_with("{\"stream\":{\"_id\":2"));
    EXPECT_NE(live.find("\"_id\":" + id + ","), std::string::npos);
    EXPECT_LT(live.find("viewers"), live.find("\"views\":"));
    EXPECT_LT(live.find("\"views\":"), live.find("\"followers\":230,"));
    EXPECT_EQ(body("/kraken/streams/1"), R"({"stream":null})");
}

TEST_F(SimAnswers, ChatterListHasLowerCaseLoginsAndKnownBots) {
    const std::string text = body("/group/user/Vardo/chatters?api_version=5");
    EXPECT_TRUE(text.starts_with(R"({"_links":{},"chatter_count":)"));
    std::size_t last = 0;
    for (const char* group :
         {"broadcaster", "vips", "moderators", "staff", "admins", "global_mods", "viewers"}) {
        // The colon and bracket belong to the search, so that a login spelled like a group is not
        // taken for the group's list.
        const std::size_t at = text.find("\"" + std::string(group) + "\":[");
        ASSERT_NE(at, std::string::npos) << group;
        EXPECT_GT(at, last) << group;
        last = at;
    }
    const std::string names = text.substr(text.find("\"chatters\":"));
    // The keys in this part are lower case too, so the whole text can be checked without picking
    // out the logins.
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), ::isupper));
    EXPECT_NE(text.find("\"nightbot\""), std::string::npos);
    // An unknown channel is answered with 200 and all its groups empty, not with an error.
    EXPECT_EQ(body("/group/user/nosuchchannel/chatters"),
              R"({"_links":{},"chatter_count":0,"chatters":{"broadcaster":[],"vips":[],)"
              R"("moderators":[],"staff":[],"admins":[],"global_mods":[],"viewers":[]}})");
}

TEST(SimWorld, IndentedChatterListHasOneNameALine) {
    test::SimProcess sim({"--chatters-indent", "--chatters", "3"});
    CurlHttpClient http(kCredentials, sim.client_options());
    const std::string text = http.get(sim.url("/group/user/vardo/chatters")).body;
    EXPECT_TRUE(text.starts_with("{\n  \"_links\": {},\n  \"chatter_count\": ")) << text;
    // A list with names is spread over lines, one name each, while an empty one stays as [] on its
    // key's line.
    EXPECT_NE(text.find("\n  \"chatters\": {\n    \"broadcaster\": [\n      \"vardo\"\n    ],"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"staff\": [],"), std::string::npos);
}

TEST(SimWorld, SameSeedSameWorldAndEachStartMovesItOn) {
    test::TempDir dir;
    // Each call runs a simulator in the same directory and ends it on return, so a later start
    // finds what the earlier one left there. All 60 followers fit in the one page asked for.
    auto follows_of = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--seed", "3", "--followers", "60"});
        test::SimProcess sim(args, dir.path().string());
        CurlHttpClient http(kCredentials, sim.client_options());
        const std::string user = http.get(sim.url("/kraken/users?login=vardo")).body;
        const std::string id(scan_string(user, "_id")->value);
        return http.get(sim.url("/kraken/channels/" + id + "/follows?limit=100")).body;
    };
    const std::string first = follows_of({});
    const std::string ca = dir.read("ca.pem");
    const std::string second = follows_of({});
    EXPECT_EQ(dir.read("ca.pem"), ca); // the certificates are reused
    EXPECT_NE(second, first);
    // Naming generation 0 brings back the first world although two starts have gone by, so the
    // difference above comes from the generation and not from chance.
    EXPECT_EQ(follows_of({"--generation", "0"}), first);

    // Between the generations some left, some came and some renamed themselves.
    const auto before = all_strings(first, "name"), after = all_strings(second, "name");
    // set_difference needs sorted input, which the sets provide.
    const std::set<std::string> old_names(before.begin(), before.end());
    const std::set<std::string> new_names(after.begin(), after.end());
    std::vector<std::string> gone, came;
    std::set_difference(old_names.begin(), old_names.end(), new_names.begin(), new_names.end(),
                        std::back_inserter(gone));
    std::set_difference(new_names.begin(), new_names.end(), old_names.begin(), old_names.end(),
                        std::back_inserter(came));
    EXPECT_FALSE(gone.empty());
    EXPECT_FALSE(came.empty());
    const auto old_ids = all_strings(first, "_id"), new_ids = all_strings(second, "_id");
    // A renamed follower shows up in both gone and came, so renames are counted by id: the same id
    // with another name. The index pairs ids with names, which relies on each follow having
    // exactly one of both, in the same order.
    std::size_t renamed = 0;
    for (std::size_t i = 0; i < new_ids.size(); ++i)
        for (std::size_t j = 0; j < old_ids.size(); ++j)
            renamed += new_ids[i] == old_ids[j] && after[i] != before[j];
    EXPECT_GE(renamed, 1u);
}

} // namespace
} // namespace lc
