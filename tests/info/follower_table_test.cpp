#include "info/follower_table.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lc {
namespace {

struct Follower {
    const char* name;
    UserId id;
    const char* comment;
    std::int64_t followed_at;
};

foll_list make_list(std::initializer_list<Follower> followers) {
    foll_list list;
    for (const Follower& f : followers)
        foll_create(list, f.name, f.id, f.comment).followed_at = f.followed_at;
    return list;
}

std::vector<std::string> shown_names(const FollowerTable& t) {
    std::vector<std::string> out;
    for (std::uint32_t i : t.shown())
        out.push_back(t.row(i).name);
    return out;
}

using Names = std::vector<std::string>;

const foll_list kList = make_list({
    {"zed", 1, "b", 300},
    {"Anna_K", 2, "", 0},
    {"bob", 3, "A", 100},
    {"annabel", 4, "a", 200},
    {"carl", 5, "", 0},
});

TEST(FollowerTable, FilterMatchesAnyPartOfTheNameInAnyLetterCase) {
    FollowerTable t;
    t.assign(kList);
    const struct {
        const char* filter;
        Names shown;
    } cases[] = {
        {"", {"zed", "Anna_K", "bob", "annabel", "carl"}},
        {"ANN", {"Anna_K", "annabel"}},
        {"a_k", {"Anna_K"}},
        {"bel", {"annabel"}},
        {"r", {"carl"}},
        {"nobody", {}},
        {"annabel_", {}}, // longer than the name it starts
    };
    for (const auto& c : cases) {
        t.set_filter(c.filter);
        EXPECT_EQ(shown_names(t), c.shown) << c.filter;
    }
}

TEST(FollowerTable, SortsByEachColumnAndKeepsTheFilter) {
    const struct {
        FollowerColumn column;
        bool ascending;
        Names shown;
    } cases[] = {
        {FollowerColumn::Position, true, {"zed", "Anna_K", "bob", "annabel", "carl"}},
        {FollowerColumn::Position, false, {"carl", "annabel", "bob", "Anna_K", "zed"}},
        // Letter case ignored: "Anna_K" compares as "anna_k", and '_' comes before 'b'.
        {FollowerColumn::Name, true, {"Anna_K", "annabel", "bob", "carl", "zed"}},
        {FollowerColumn::Name, false, {"zed", "carl", "bob", "annabel", "Anna_K"}},
        // Unknown follow dates stay last in both directions, in download order.
        {FollowerColumn::FollowedAt, true, {"bob", "annabel", "zed", "Anna_K", "carl"}},
        {FollowerColumn::FollowedAt, false, {"zed", "annabel", "bob", "Anna_K", "carl"}},
        // Equal comments ("A" and "a", the empty ones) keep download order.
        {FollowerColumn::Comment, true, {"Anna_K", "carl", "bob", "annabel", "zed"}},
        {FollowerColumn::Comment, false, {"zed", "bob", "annabel", "Anna_K", "carl"}},
    };
    for (const auto& c : cases) {
        FollowerTable t;
        t.assign(kList);
        t.sort(c.column, c.ascending);
        EXPECT_EQ(shown_names(t), c.shown)
            << static_cast<int>(c.column) << " ascending " << c.ascending;
    }

    FollowerTable t;
    t.assign(kList);
    t.set_filter("a");
    t.sort(FollowerColumn::Name, false);
    EXPECT_EQ(shown_names(t), (Names{"carl", "annabel", "Anna_K"}));
    t.sort(FollowerColumn::Position, true); // back to download order, still filtered
    EXPECT_EQ(shown_names(t), (Names{"Anna_K", "annabel", "carl"}));
}

// Names and comments that share their first eight bytes or differ only past them, in other
// letter cases, with bytes above 0x7f, and dates on both sides of 1970 or repeated: the order
// of every column in both directions is the one that compares whole texts and dates.
TEST(FollowerTable, SortsTextsThatShareLongBeginningsAsWholeTexts) {
    const foll_list list = make_list({
        {"longname_b", 1, "Same beginning b", 500},
        {"LONGNAME_A", 2, "same beginning a", -100},
        {"longname", 3, "same beginnin", 500},
        {"longnamE_a", 4, "\xc3\xa9t\xc3\xa9", 0},
        {"longname_", 5, "SAME BEGINNING A", 1},
        {"\xc3\xa9mile", 6, "", 500},
        {"longname_a1", 7, "z", -100},
        {"l", 8, "", 0},
    });
    // The order by comparing whole texts (A-Z folded, bytes unsigned) or dates; unknown dates
    // last in download order; ties in download order.
    const auto reference = [&](FollowerColumn column, bool ascending) {
        std::vector<const foll_entry*> rows;
        for (const foll_entry& e : list)
            rows.push_back(&e);
        const auto folded = [](std::string_view text) {
            std::string out(text);
            for (char& c : out)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            return out;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const foll_entry* a, const foll_entry* b) {
            if (column == FollowerColumn::FollowedAt) {
                if ((a->followed_at == 0) != (b->followed_at == 0))
                    return b->followed_at == 0;
                if (a->followed_at == 0)
                    return false;
                return ascending ? a->followed_at < b->followed_at
                                 : a->followed_at > b->followed_at;
            }
            const std::string x =
                folded(column == FollowerColumn::Name ? a->name.view() : a->comment.view());
            const std::string y =
                folded(column == FollowerColumn::Name ? b->name.view() : b->comment.view());
            const int k = std::string_view(x).compare(y);
            return ascending ? k < 0 : k > 0;
        });
        Names names;
        for (const foll_entry* e : rows)
            names.emplace_back(e->name);
        return names;
    };
    for (const FollowerColumn column :
         {FollowerColumn::Name, FollowerColumn::FollowedAt, FollowerColumn::Comment}) {
        for (const bool ascending : {true, false}) {
            FollowerTable t;
            t.assign(list);
            t.sort(column, ascending);
            EXPECT_EQ(shown_names(t), reference(column, ascending))
                << static_cast<int>(column) << " ascending " << ascending;
        }
    }
}

TEST(FollowerTable, IsACopyThatKeepsSearchAndOrderOverARefill) {
    foll_list list = make_list({{"bob", 1, "", 0}, {"anna", 2, "", 0}});
    FollowerTable t;
    t.assign(list);
    t.sort(FollowerColumn::Name, true);
    t.set_filter("N");
    foll_clr(list); // the start-up sequence empties the list the table was filled from
    ASSERT_EQ(t.shown().size(), 1u);
    EXPECT_EQ(t.row(t.shown()[0]).name, "anna");

    t.assign(make_list({{"nina", 3, "", 0}, {"dan", 4, "", 0}, {"x", 5, "", 0}}));
    EXPECT_EQ(shown_names(t), (Names{"dan", "nina"}));
    EXPECT_EQ(t.total(), 3u);

    t.set_comment(2, "new note");
    EXPECT_EQ(t.row(2).comment, "new note");
    t.set_comment(99, "past the end"); // changes nothing
}

TEST(FollowerTable, CountAndDateTexts) {
    EXPECT_EQ(shown_count_text(1234, 61600), "1,234 of 61,600");
    EXPECT_EQ(shown_count_text(0, 0), "0 of 0");
    const struct {
        std::size_t value;
        const char* text;
    } numbers[] = {{0, "0"},          {999, "999"},        {1000, "1,000"},
                   {61600, "61,600"}, {100000, "100,000"}, {1234567, "1,234,567"}};
    for (const auto& n : numbers)
        EXPECT_EQ(grouped_number(n.value), n.text);

    EXPECT_EQ(followed_at_text(0), "");
    EXPECT_EQ(followed_at_text(-5), "");
    EXPECT_EQ(followed_at_text(1653430928).size(), 16u); // "2022-05-24 22:22" in local time
}

} // namespace
} // namespace lc
