/*
 * Checks how followers that vanish between two syncs become dated records, and how those records
 * last in a text file with one line each. lost_records compares the saved list with the current
 * one, append_lost_records adds the result to the account's file in the data folder, and
 * load_lost_records reads it back. The parser also runs on plain text without a file. The time of
 * loss is passed in as kNow, so the expected lines can be exact.
 */
#include "followers/lost_dates.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

constexpr std::int64_t kNow = 1804420800; // 2027-03-07T12:00:00Z

TEST(LostDates, OnlyFollowersGoneWithAKnownFollowDateAreRecorded) {
    foll_list saved;
    foll_create(saved, "anna", 42, "").followed_at = 1653430928;
    foll_create(saved, "bob", 7, "").followed_at = 1653430000;
    foll_create(saved, "v5only", 8, ""); // the first API gave no date
    foll_create(saved, "carl", 9, "").followed_at = 1653000000;
    foll_list current;
    foll_create(current, "bob", 7, "");
    // bob is in both lists and v5only has no date, which leaves 42 and 9 in the order of the saved
    // list, not by id.
    const std::vector<LostRecord> lost = lost_records(saved, current, kNow);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost_record_line(lost[0]), "42,anna,2022-05-24T22:22:08Z,2027-03-07T12:00:00Z\n");
    EXPECT_EQ(lost[1].login, "carl");
    // A first sync (nothing saved) or an empty download logs nobody lost.
    EXPECT_TRUE(lost_records(foll_list{}, current, kNow).empty());
    EXPECT_TRUE(lost_records(saved, foll_list{}, kNow).empty());
}

TEST(LostDates, RecordsAreAddedAndReadBackAndTheFileStaysBounded) {
    test::TempDir tmp;
    const DataDir dir(tmp.dir());
    // An empty list must not even create the file.
    EXPECT_TRUE(append_lost_records(dir, "vardo", {}).ok());
    EXPECT_FALSE(tmp.exists("vardolost.txt"));

    std::vector<LostRecord> read;
    ASSERT_TRUE(load_lost_records(dir, "vardo", read).ok());
    EXPECT_TRUE(read.empty()); // no file yet

    // A line cut short by a full disk stays behind the records added after it.
    tmp.write("vardolost.txt", "5,cut,2022-05-24T22:22");
    // The cut line has no line feed, so the append has to end it first; otherwise anna's record
    // would run on from it and be unreadable.
    const std::vector<LostRecord> first = {{42, "anna", 1653430928, kNow},
                                           {9, "carl", 1653000000, kNow}};
    ASSERT_TRUE(append_lost_records(dir, "vardo", first).ok());
    // The same sync again after a kill between the log and the list.
    ASSERT_TRUE(append_lost_records(dir, "vardo", first).ok());
    ASSERT_TRUE(load_lost_records(dir, "vardo", read).ok());
    // Four records were appended after the fragment, but the repeated pair counts once and the
    // fragment is no record.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].user_id, 42);
    EXPECT_EQ(read[0].followed_at, 1653430928);
    EXPECT_EQ(read[1].lost_at, kNow);

    std::vector<LostRecord> many;
    for (UserId id = 1; id <= 20000; ++id)
        many.push_back({id, "follower_" + std::to_string(id), 1653000000 + id, kNow});
    // At up to 63 bytes a line these come to about 1.2 MB, enough to force trimming.
    ASSERT_TRUE(append_lost_records(dir, "vardo", many).ok());
    EXPECT_LE(tmp.read("vardolost.txt").size(), kLostDatesMaxBytes);
    ASSERT_TRUE(load_lost_records(dir, "vardo", read).ok());
    ASSERT_FALSE(read.empty());
    EXPECT_GT(read.front().user_id, 1); // the oldest went first
    EXPECT_EQ(read.back().user_id, 20000);
}

TEST(LostDates, LinesThatAreNoRecordsArePassedOver) {
    // The first row shows that CR LF is accepted. The others fail on a non-numeric id, an empty
    // login, an unreadable date, a fifth field and an empty line. carl's row has every field but
    // no line feed, so it counts as cut short.
    const std::vector<LostRecord> read =
        parse_lost_records("42,anna,2022-05-24T22:22:08Z,2027-03-07T12:00:00Z\r\n"
                           "x,bob,2022-05-24T22:22:08Z,2027-03-07T12:00:00Z\n"
                           "7,,2022-05-24T22:22:08Z,2027-03-07T12:00:00Z\n"
                           "7,bob,yesterday,2027-03-07T12:00:00Z\n"
                           "7,bob,2022-05-24T22:22:08Z,2027-03-07T12:00:00Z,more\n"
                           "\n"
                           "8,carl,2022-05-24T22:22:08Z,2027-03-07T12:00:00Z");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].login, "anna");
}

} // namespace
} // namespace lc
