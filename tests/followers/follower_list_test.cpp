#include "followers/follower_list.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace lc {
namespace {

TEST(FollowerList, EmptyListFindsNothing) {
    foll_list list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(foll_find(list, ""), nullptr);
    EXPECT_EQ(foll_find(list, "anna"), nullptr);
    EXPECT_EQ(foll_find_id(list, 0), nullptr);
    foll_clr(list);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.begin(), list.end());
}

TEST(FollowerList, KeepsAppendOrder) {
    foll_list list;
    foll_create(list, "c", 3, "");
    foll_create(list, "a", 1, "x");
    foll_create(list, "b", 2, "");
    std::string order;
    for (const foll_entry& e : list)
        order += e.name;
    EXPECT_EQ(order, "cab");
    EXPECT_EQ(list.count(), 3u);
}

TEST(FollowerList, FirstMatchWinsForDuplicates) {
    foll_list list;
    foll_create(list, "Anna", 1, "first");
    foll_create(list, "anna", 2, "");
    foll_create(list, "ANNA", 1, "");
    foll_create(list, "bob", 2, "");
    for (const char* name : {"anna", "ANNA", "aNNa", "Anna"}) {
        const foll_entry* e = foll_find(list, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->comment, "first") << name;
    }
    ASSERT_NE(foll_find_id(list, 2), nullptr);
    EXPECT_EQ(foll_find_id(list, 2)->name, "anna");
    EXPECT_EQ(foll_find_id(list, 1)->comment, "first");
}

// A list read for its ids goes without a name index; names are found all the same (the first
// record in list order), also once the index is built afterwards from the records.
TEST(FollowerList, NamesAreFoundTheSameWithoutTheirIndex) {
    const auto fill = [](foll_list& list) {
        foll_create(list, "Anna", 1, "first");
        foll_create(list, "anna", 2, "second");
        for (int i = 0; i < 40; ++i) // past the first table sizes, so the tables grow
            foll_create(list, "user" + std::to_string(i), 100 + i, "");
        foll_create(list, "ANNA", 3, "third");
        foll_create(list, "nameless", 0, "");
    };
    foll_list unindexed;
    unindexed.index_names(false);
    fill(unindexed);
    foll_list indexed_later;
    indexed_later.index_names(false);
    fill(indexed_later);
    indexed_later.index_names(true);
    for (foll_list* list : {&unindexed, &indexed_later}) {
        SCOPED_TRACE(list->names_indexed() ? "indexed afterwards" : "not indexed");
        EXPECT_EQ(list->count(), 44u);
        EXPECT_EQ(list->count_without_id(), 1u);
        for (const char* name : {"anna", "ANNA", "aNNa"}) {
            const foll_entry* e = foll_find(*list, name);
            ASSERT_NE(e, nullptr) << name;
            EXPECT_EQ(e->comment, "first") << name;
        }
        ASSERT_NE(foll_find(*list, "USER39"), nullptr);
        EXPECT_EQ(foll_find(*list, "USER39")->user_id, 139);
        EXPECT_EQ(foll_find(*list, "user40"), nullptr);
        ASSERT_NE(foll_find_id(*list, 3), nullptr);
        EXPECT_EQ(foll_find_id(*list, 3)->comment, "third");
    }
    // A cleared list is indexed again, as a new one is.
    foll_clr(unindexed);
    EXPECT_TRUE(unindexed.names_indexed());
    EXPECT_EQ(unindexed.count_without_id(), 0u);
}

TEST(FollowerList, OnlyAsciiLettersIgnoreCase) {
    struct Case {
        const char* stored;
        const char* sought;
        bool found;
    };
    const Case cases[] = {
        {"Streamer_01", "sTREAMER_01", true},
        {"\xC3\x84rger", "\xC3\xA4rger", false}, // Ä and ä differ
        {"a@b", "a`b", false},                   // 0x40 and 0x60 differ by the case bit only
        {"a[b", "a{b", false},
        {"a_b", "a-b", false},
        {"anna", "anna ", false},
        {"anna", "ann", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        foll_list list;
        foll_create(list, c.stored, 7, "");
        EXPECT_EQ(foll_find(list, c.sought) != nullptr, c.found) << c.stored << " / " << c.sought;
    }
}

TEST(FollowerList, FoundEntriesStayValidWhileTheListGrows) {
    foll_list list;
    foll_entry* first = &foll_create(list, "first", 1, "");
    for (int i = 2; i < 20000; ++i)
        foll_create(list, "user" + std::to_string(i), i, "");
    EXPECT_EQ(foll_find(list, "FIRST"), first);
    EXPECT_EQ(first->name, "first");
    EXPECT_EQ(foll_find_id(list, 12345)->name, "user12345");
    EXPECT_EQ(foll_find(list, "user19999")->user_id, 19999);
}

// A copy grows on its own storage: its records must not move either, and the first record
// of a name or id must stay the one found after the indexes grew past their first sizes.
TEST(FollowerList, ACopyGrowsWithoutMovingRecordsAndKeepsFirstMatches) {
    foll_list original;
    for (int i = 0; i < 1500; ++i)
        foll_create(original, "user" + std::to_string(i), i, "first");
    foll_create(original, "USER7", 7, "second"); // same name and id again
    foll_list copy = original;
    foll_entry* last = foll_find_id(copy, 1499);
    for (int i = 1500; i < 5000; ++i)
        foll_create(copy, "user" + std::to_string(i), i, "");
    EXPECT_EQ(foll_find_id(copy, 1499), last);
    EXPECT_EQ(last->name, "user1499");
    EXPECT_EQ(foll_find(copy, "user7")->comment, "first");
    EXPECT_EQ(foll_find_id(copy, 7)->comment, "first");
    EXPECT_EQ(foll_find(copy, "user4999")->user_id, 4999);
    EXPECT_EQ(foll_find(original, "user4999"), nullptr);
    EXPECT_EQ(copy.count(), 5001u);
}

// A walk with a position hint finds what the index finds, also where the other list has
// records in front, records missing, another order, or an id twice (the first record wins).
TEST(FollowerList, LookupsNearAPositionFindWhatTheIndexFinds) {
    foll_list saved;
    for (int i = 0; i < 3000; ++i)
        foll_create(saved, "user" + std::to_string(i), i, "");
    foll_list current;
    for (int i = 5000; i < 5100; ++i) // new followers in front
        foll_create(current, "user" + std::to_string(i), i, "");
    for (int i = 0; i < 3000; ++i)
        if (i % 7 != 3) // some left
            foll_create(current, "user" + std::to_string(i), i, "");
    foll_create(current, "late", 2999, "again"); // an id on two records
    foll_create(current, "user1", 1, "again");

    const auto walk = [](const foll_list& from, const foll_list& in) {
        std::size_t near = 0;
        for (const foll_entry& e : from)
            ASSERT_EQ(in.find_id(e.user_id, near), foll_find_id(in, e.user_id)) << e.user_id;
    };
    walk(saved, current);
    walk(current, saved);
    walk(current, current);
    foll_list reversed;
    for (int i = 2999; i >= 0; --i)
        foll_create(reversed, "user" + std::to_string(i), i, "");
    walk(reversed, saved);
    walk(saved, foll_list{});
}

// Ids alike in their low 32 bits share the hash bits that a table slot keeps: only the record
// tells them apart. Every record stays found, and no absent id is taken for one, at each size
// the tables pass through as the list grows (the bits a slot gives the position change).
TEST(FollowerList, EveryIdAndNameIsFoundAtEachSizeTheTablesGrowThrough) {
    constexpr UserId kHigh = UserId{1} << 32;
    const auto id_of = [](int i) -> UserId {
        switch (i % 4) {
        case 0:
            return i;
        case 1:
            return i - 1 + kHigh; // beside i - 1
        case 2:
            return -i;
        default:
            return std::numeric_limits<UserId>::min() + i;
        }
    };
    foll_list list;
    for (int n = 0; n < 1100; ++n) {
        foll_create(list, "user" + std::to_string(n), id_of(n), "");
        for (int i = 0; i <= n; ++i) {
            const foll_entry* by_id = foll_find_id(list, id_of(i));
            ASSERT_NE(by_id, nullptr) << i << " of " << n + 1;
            ASSERT_EQ(by_id->name, "user" + std::to_string(i));
            ASSERT_EQ(foll_find(list, "USER" + std::to_string(i)), by_id) << i << " of " << n + 1;
        }
        for (const UserId absent : {id_of(n + 1), id_of(n + 2), id_of(n) + 2 * kHigh})
            ASSERT_EQ(foll_find_id(list, absent), nullptr) << absent << " at " << n + 1;
        ASSERT_EQ(foll_find(list, "user" + std::to_string(n + 1)), nullptr);
    }
}

// Names live in the list's own store, in blocks of growing size: a name is never split at a
// block's end or moved, and a copy keeps its names when the original is gone.
TEST(FollowerList, NamesKeepTheirBytesAndPlacesInTheListsStore) {
    const std::string ae = "\xC3\xA4";
    const std::string names[] = {"",
                                 "a",
                                 std::string(15, 'b'),
                                 std::string(16, 'c'),
                                 std::string(127, 'd'),
                                 std::string(240, 'e') + ae,
                                 std::string(251, 'f')};
    const auto name_of = [&names](std::size_t i) { // unique, within the name limit
        return names[i % std::size(names)] + std::to_string(i);
    };
    auto original = std::make_unique<foll_list>();
    const char* first_bytes = foll_create(*original, name_of(0), 0, "").name.data();
    for (std::size_t i = 1; i < 3000; ++i) // some 300 KB of names: many blocks
        foll_create(*original, name_of(i), static_cast<UserId>(i), "");
    EXPECT_EQ(original->begin()->name.data(), first_bytes);
    const foll_list copy = *original;
    original.reset();
    std::size_t i = 0;
    for (const foll_entry& e : copy) {
        ASSERT_EQ(e.name, name_of(i)) << i;
        ASSERT_EQ(foll_find(copy, name_of(i)), &e) << i;
        ++i;
    }
    EXPECT_EQ(i, 3000u);
}

// However a comment is set, it keeps the 127-byte cut without splitting a character and ends
// at a NUL byte; an empty one reads as empty.
TEST(FollowerList, EveryWayOfSettingACommentKeepsItsLimit) {
    struct Case {
        std::string given, kept;
    };
    const std::string ae = "\xC3\xA4";
    const Case cases[] = {
        {std::string(127, 'c'), std::string(127, 'c')},
        {std::string(128, 'c'), std::string(127, 'c')},
        {std::string(126, 'c') + ae, std::string(126, 'c')},
        {std::string(125, 'c') + ae, std::string(125, 'c') + ae},
        {std::string("ab\0cd", 5), "ab"},
        {"", ""},
    };
    const std::function<void(foll_entry&, const std::string&)> setters[] = {
        [](foll_entry& e, const std::string& text) { foll_set_comment(e, text); },
        [](foll_entry& e, const std::string& text) { e.comment = text; },
    };
    for (const Case& c : cases)
        for (const auto& set : setters) {
            foll_list list;
            foll_entry& e = foll_create(list, "anna", 1, "before");
            set(e, c.given);
            EXPECT_EQ(e.comment, c.kept) << c.given.size();
            EXPECT_EQ(e.comment.empty(), c.kept.empty());
            EXPECT_EQ(foll_create(list, "bob", 2, c.given).comment, c.kept);
        }
}

TEST(FollowerList, CreateCutsFieldsWithoutSplittingCharacters) {
    struct Case {
        std::string name, comment;
        std::size_t name_bytes, comment_bytes;
    };
    const std::string ae = "\xC3\xA4"; // two bytes
    const Case cases[] = {
        {std::string(255, 'n'), std::string(127, 'c'), 255, 127},
        {std::string(300, 'n'), std::string(200, 'c'), 255, 127},
        {std::string(254, 'n') + ae, std::string(126, 'c') + ae, 254, 126},
        {std::string(253, 'n') + ae, std::string(125, 'c') + ae, 255, 127},
    };
    for (const auto& c : cases) {
        foll_list list;
        const foll_entry& e = foll_create(list, c.name, 1, c.comment);
        EXPECT_EQ(e.name, c.name.substr(0, c.name_bytes));
        EXPECT_EQ(e.comment, c.comment.substr(0, c.comment_bytes));
    }
    foll_list list;
    const foll_entry& e = foll_create(list, std::string("ab\0cd", 5), 1, std::string("x\0y", 3));
    EXPECT_EQ(e.name, "ab");
    EXPECT_EQ(e.comment, "x");
    EXPECT_EQ(foll_find(list, "AB"), &e);
}

TEST(FollowerList, ClearDropsTheIndexToo) {
    foll_list list;
    foll_create(list, "anna", 42, "old");
    foll_clr(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(foll_find(list, "anna"), nullptr);
    EXPECT_EQ(foll_find_id(list, 42), nullptr);
    foll_create(list, "anna", 42, "new");
    EXPECT_EQ(foll_find(list, "anna")->comment, "new");
    EXPECT_EQ(foll_find_id(list, 42)->comment, "new");
}

TEST(FollowerList, CommentsChangeInPlace) {
    foll_list list;
    foll_create(list, "anna", 42, "");
    foll_set_comment(*foll_find(list, "anna"), "nice " + std::string(200, 'x'));
    EXPECT_EQ(list.begin()->comment, "nice " + std::string(122, 'x'));
    foll_find_id(list, 42)->comment = "edited";
    EXPECT_EQ(foll_find(list, "ANNA")->comment, "edited");
}

TEST(FollowerList, CopiesAndMovesKeepAWorkingIndex) {
    foll_list original;
    foll_create(original, "anna", 1, "a");
    foll_create(original, "bob", 2, "b");

    foll_list copy = original;
    foll_find(copy, "anna")->comment = "changed";
    EXPECT_EQ(foll_find(original, "anna")->comment, "a");
    EXPECT_EQ(foll_find_id(copy, 1), &*copy.begin());

    foll_list assigned;
    foll_create(assigned, "zed", 9, "");
    assigned = original;
    EXPECT_EQ(foll_find(assigned, "zed"), nullptr);
    EXPECT_EQ(foll_find(assigned, "BOB"), &*std::next(assigned.begin()));

    const foll_entry* bob = foll_find(original, "bob");
    foll_list moved = std::move(original);
    EXPECT_EQ(foll_find(moved, "bob"), bob);
    EXPECT_EQ(foll_find_id(moved, 2), bob);

    copy = std::move(moved);
    EXPECT_EQ(foll_find(copy, "bob"), bob);
    EXPECT_EQ(copy.count(), 2u);
}

} // namespace
} // namespace lc
