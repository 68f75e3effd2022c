// The head of the follower list: when its pages show that nobody left since the saved list,
// and when only the whole list can tell (a loss, a follower who came back hiding one, a
// saved list without dates, a list that moved while read).
#include "api/helix/follower_head.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lc {
namespace {

struct HeadRow {
    UserId id;
    std::string login;
    std::int64_t followed_at;
};

struct Page {
    std::int64_t total;
    std::vector<HeadRow> rows;
    bool last = false;
};

// The saved list, newest first as the service lists it: c, b, a.
foll_list saved_list(bool dated = true) {
    foll_list saved;
    foll_create(saved, "c", 3, "").followed_at = dated ? 300 : 0;
    foll_create(saved, "b", 2, "met at the meetup").followed_at = dated ? 200 : 0;
    foll_create(saved, "a", 1, "").followed_at = dated ? 100 : 0;
    return saved;
}

std::string ids_of(const foll_list& list) {
    std::string out;
    for (const foll_entry& e : list)
        out += (out.empty() ? "" : " ") + e.name + "@" + std::to_string(e.followed_at);
    return out;
}

TEST(FollowerHead, StopsAtTheSavedListOnlyWhenTheTotalShowsNobodyLeft) {
    using Step = FollowerHead::Step;
    const HeadRow a{1, "a", 100}, b{2, "b", 200}, c{3, "c", 300};
    const HeadRow d{4, "d", 400}, e{5, "e", 500};
    struct Case {
        const char* what;
        std::vector<Page> pages; // every page but the last must ask for more
        Step step;
        std::string list; // after Quiet
        std::size_t added = 0;
        bool dated = true;
    };
    const Case cases[] = {
        {"nobody followed or left", {{3, {c, b, a}}}, Step::Quiet, "c@300 b@200 a@100"},
        {"two new in front", {{5, {e, d, c}}}, Step::Quiet, "e@500 d@400 c@300 b@200 a@100", 2},
        {"one new, one left", {{3, {d, c, b}}}, Step::Whole, ""},
        {"one left, nobody new", {{2, {c, b}, true}}, Step::Whole, ""},
        // b left and came back after d followed: neither new nor lost, and b moves to the
        // head with its new date and its comment.
        {"a follower came back",
         {{4, {{2, "b", 600}, d, c, a}, true}},
         Step::Quiet,
         "b@600 d@400 c@300 a@100",
         1},
        // The saved head came back in front of a new follower (on the next page) while
        // another left: taken as the saved list, the first page would hide both.
        {"a return hides a loss", {{3, {{3, "c", 600}}}, {3, {d, b}, true}}, Step::Whole, ""},
        {"a follow date older than saved", {{3, {{3, "c", 250}, b, a}}}, Step::Whole, ""},
        {"a saved list without dates", {{3, {c, b, a}}}, Step::Whole, "", 0, false},
        {"everyone saved left", {{1, {d}, true}}, Step::Whole, ""},
        {"only the total, no rows", {{3, {}, true}}, Step::Whole, ""},
        {"a renamed follower at the head",
         {{3, {{3, "cee", 300}, b, a}}},
         Step::Quiet,
         "cee@300 b@200 a@100"},
        // A follow between the pages repeats d at the boundary; it counts once.
        {"a page boundary that moved",
         {{5, {e, d}}, {6, {d, c, b}}},
         Step::Quiet,
         "e@500 d@400 c@300 b@200 a@100",
         2},
        {"a row with no login", {{4, {{4, "no,login", 400}, c, b, a}}}, Step::Whole, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const foll_list saved = saved_list(k.dated);
        FollowerHead head(saved);
        Step step = Step::More;
        for (std::size_t i = 0; i < k.pages.size(); ++i) {
            const Page& page = k.pages[i];
            head.total(page.total);
            for (const HeadRow& r : page.rows)
                head.row(std::to_string(r.id), r.login, r.followed_at);
            step = head.end_page(page.last);
            if (i + 1 < k.pages.size()) {
                ASSERT_EQ(step, Step::More) << "page " << i;
            }
        }
        EXPECT_EQ(step, k.step);
        if (step != Step::Quiet)
            continue;
        const foll_list list = head.list();
        EXPECT_EQ(ids_of(list), k.list);
        EXPECT_EQ(head.added(), k.added);
        EXPECT_EQ(foll_find_id(list, 2)->comment, "met at the meetup");
    }
}

TEST(FollowerHead, GivesUpOnAHeadTooLongToBeWorthIt) {
    const foll_list saved = saved_list();
    FollowerHead head(saved);
    UserId id = 100;
    for (int page = 1; page <= FollowerHead::kMaxPages; ++page) {
        head.total(3 + 100 * FollowerHead::kMaxPages + 1);
        for (int i = 0; i < 100; ++i, ++id)
            head.row(std::to_string(id), "new_" + std::to_string(id), 100000 - id);
        const auto step = head.end_page(false);
        EXPECT_EQ(step, page < FollowerHead::kMaxPages ? FollowerHead::Step::More
                                                       : FollowerHead::Step::Whole)
            << page;
    }
}

TEST(FollowerHead, AnEmptySavedListNeedsTheWholeList) {
    const foll_list saved;
    FollowerHead head(saved);
    head.total(1);
    head.row("4", "d", 400);
    EXPECT_EQ(head.end_page(true), FollowerHead::Step::Whole);
}

} // namespace
} // namespace lc
