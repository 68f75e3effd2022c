/*
 * Checks how raw chatter and stream replies become text and numbers, with no request made.
 * build_chatter_view reads moderator and viewer names out of an answer, marks them from a bot list
 * and a follower list, and leaves a name table, the view's text and a count; the name reader, the
 * viewer label and the poll status are also tried on their own.
 */
#include "api/chatter_view.h"
#include "api/v5/v5_chatters.h"

#include <gtest/gtest.h>
#include <memory>

namespace lc {
namespace {

const std::string kDash = "----------------------------";

// dan is a bot and no follower, ann and eve have comments, bob and cat have none. The bot list is
// cleared first, so dan is the only bot whatever a new list starts with.
struct ViewFixture {
    BotList bots;
    foll_list followers;
    std::unique_ptr<chatter_table> names = std::make_unique<chatter_table>();
    std::string view;

    ViewFixture() {
        bots.clear();
        bots.add("dan");
        foll_create(followers, "ann", 1, "team");
        foll_create(followers, "bob", 2, "");
        foll_create(followers, "cat", 3, "");
        foll_create(followers, "eve", 5, "friend");
    }
    int build(std::string_view answer, bool hide) {
        return build_chatter_view(answer, bots, followers, hide, *names, view);
    }
};

constexpr std::string_view kExample =
    R"({"_links":{},"chatter_count":5,"chatters":{"broadcaster":[],"vips":[],)"
    R"("moderators":["ann","bob"],"staff":[],"admins":[],"global_mods":[],)"
    R"("viewers":["cat","dan","eve"]}})";

TEST(ChatterView, TheTenLineExample) {
    ViewFixture f;
    // The count is of the viewers listed, without moderators, and not the answer's chatter_count
    // of 5. The Bots figure covers hidden ones only: dan is listed here, so it says 0; hidden
    // below, the count falls to 2 and Bots rises to 1.
    EXPECT_EQ(f.build(kExample, false), 3);
    EXPECT_EQ(f.view, "Moderators: 2\n" + kDash + "\nann * team *\nbob\n\nChatters: 3   Bots: 0\n" +
                          kDash + "\ncat\ndan | BOT (NOF)\neve | friend\n");
    EXPECT_EQ(f.build(kExample, true), 2);
    EXPECT_EQ(f.view, "Moderators: 2\n" + kDash + "\nann * team *\nbob\n\nChatters: 2   Bots: 1\n" +
                          kDash + "\ncat\neve | friend\n");
}

TEST(ChatterView, AnswersToViewAndCount) {
    struct Case {
        const char* title;
        std::string answer;
        bool hide;
        std::string view;
        int count;
    };
    const std::string empty_view = "Moderators: 0\n" + kDash + "\n\nChatters: 0";
    // The short form without a Bots figure belongs to a viewers array that gives no name. With
    // only hidden bots the full heading stays, and dan and DAN make 2, since repeats are not
    // merged.
    const Case cases[] = {
        {"empty body", "", true, empty_view, 0},
        {"both arrays empty", R"({"chatters":{"moderators":[],"viewers":[]}})", false, empty_view,
         0},
        {"second character behind [ is ]", R"({"moderators":[ ],"viewers":[ ]})", false, empty_view,
         0},
        {"only bots, hidden", R"({"moderators":[],"viewers":["dan","DAN"]})", true,
         "Moderators: 0\n" + kDash + "\n\nChatters: 0   Bots: 2\n" + kDash + "\n", 0},
        {"bot with a comment, case ignored", R"({"moderators":[],"viewers":["Eve"]})", false,
         "Moderators: 0\n" + kDash + "\n\nChatters: 1   Bots: 0\n" + kDash + "\nEve | friend\n", 1},
        {"moderator not following gets no mark; moderators never bots",
         R"({"moderators":["dan","zed"],"viewers":[]})", true,
         "Moderators: 2\n" + kDash + "\ndan\nzed\n\nChatters: 0", 0},
        {"indented form, names on their own lines",
         "{\n  \"chatters\": {\n    \"moderators\": [\n      \"ann\"\n    ],\n"
         "    \"viewers\": [\n      \"cat\",\n      \"zed\"\n    ]\n  }\n}",
         false,
         "Moderators: 1\n" + kDash + "\nann * team *\n\nChatters: 2   Bots: 0\n" + kDash +
             "\ncat\nzed (NOF)\n",
         2},
        {"array without ] reads to the text's end, a cut-off name is dropped",
         R"({"moderators":[],"viewers":["cat","ze)", false,
         "Moderators: 0\n" + kDash + "\n\nChatters: 1   Bots: 0\n" + kDash + "\ncat\n", 1},
        {"key without [", R"({"moderators":null,"viewers":"x"})", false, empty_view, 0},
        {"key not followed directly by a colon is no key",
         R"({"moderators" :["ann"],"viewers":[]})", false, empty_view, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ViewFixture f;
        EXPECT_EQ(f.build(c.answer, c.hide), c.count);
        EXPECT_EQ(f.view, c.view);
    }
}

TEST(ChatterView, LimitsOfTheTableAndTheView) {
    ViewFixture f;
    // 9,000 names of 140 bytes: the table keeps 8,192 names cut to 127 bytes, and the view
    // stops short of 99,999 bytes without cutting a line.
    std::string answer = R"({"moderators":[],"viewers":[)";
    // The number starts behind byte 140, past the cut at 127, so the stored names are all equal
    // and still take a slot each.
    for (int i = 0; i < 9000; ++i) {
        std::string name(140, 'a');
        name += std::to_string(i);
        answer += (i ? ",\"" : "\"") + name + "\"";
    }
    answer += "]}";
    // The count is not limited by the view: a line takes 127 bytes, 6 for the mark and 1 for the
    // line break, so fewer than 750 of the 8,192 names fit in 99,999 bytes.
    EXPECT_EQ(f.build(answer, false), 8192);
    EXPECT_EQ((*f.names)[0], std::string(127, 'a'));
    EXPECT_LE(f.view.size(), kChatterViewMaxBytes);
    EXPECT_EQ(f.view.back(), '\n');
}

TEST(ReadNameArray, NamesInSlotsAndTheCallerTextUntouched) {
    auto names = std::make_unique<chatter_table>();
    const std::string text = R"({"viewers":["a","b\"c","d"]})";
    // An escaped quote ends its token, and the scan goes on out of step; "d" then lacks its
    // closing quote before the "]" and ends the reading.
    EXPECT_EQ(read_name_array(text, "viewers", *names), 3);
    EXPECT_EQ((*names)[0], "a");
    // Escapes are not decoded, so the backslash stays in the name. The c is skipped, and the quote
    // behind it opens the next token, the comma.
    EXPECT_EQ((*names)[1], "b\\");
    EXPECT_EQ((*names)[2], ",");
    EXPECT_EQ(read_name_array(text, "moderators", *names), 0);
    EXPECT_EQ((*names)[0], "a"); // untouched when the key is missing
}

TEST(ViewerLabel, RawTextBetweenColonAndComma) {
    // A body of 180 bytes gives no label and one of 181 is searched; these blanks lift the short
    // samples over that limit.
    const std::string pad(200, ' ');
    struct Case {
        std::string body;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {std::string(180, 'x'), std::nullopt},
        {std::string(181, 'x'), "err"},
        {R"({"stream":{"_id":1,"viewers":42,"x":1})" + pad, "42"},
        {R"({"stream":{"_id":1,"viewers": 42,"x":1})" + pad, " 42"},
        {R"({"stream":null})" + pad, "err"},
        {pad + "viewers", "err"},
        {pad + "viewers:12", "err"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer_label_text(c.body), c.label) << c.body.substr(0, 60);
}

TEST(PollStatus, BySize) {
    // Only the size decides: 499 and 500 of the same letter differ, and an empty body has its own
    // code, 3.
    EXPECT_EQ(poll_status(""), 3);
    EXPECT_EQ(poll_status(std::string(499, 'x')), 1);
    EXPECT_EQ(poll_status(std::string(500, 'x')), 0);
}

} // namespace
} // namespace lc
