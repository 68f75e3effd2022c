// The sync owner's decisions: when a list may be stored, and what its observers hear.
#include "followers/lost_dates.h"
#include "support/temp_dir.h"
#include "sync/sync_owner.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace lc {
namespace {

// A channel whose list was downloaded whole and stored, with an owner and what it told.
struct Channel {
    test::TempDir tmp;
    DataDir dir{tmp.dir()};
    FollowerSync s;
    bool starting = false;
    bool polling = false;
    SyncOwner owner{s, dir, [this] { return starting; },
                    [this] {
                        return polling;
                    }};
    std::vector<std::string> heard;
    SyncListener listener{[this](const SyncCommitted& c) {
        heard.push_back(std::to_string(c.total) + (c.changed ? " changed " : " same ") +
                        std::to_string(c.added) + " " + std::string(c.logged));
    }};
    const DateSource date = [] {
        return std::string("Sunday 07.03.2027");
    };

    void set_up() {
        s.channel_name = "vardo";
        s.channel_id = 77;
        s.followers_complete = true;
        foll_create(s.current_followers, "newer", 2, "");
        foll_create(s.current_followers, "older", 1, "met at the meetup");
        s.follower_total = 2;
        tmp.write("vardofollower.txt", "newer,2,,\nolder,1,met at the meetup,\n");
        owner.add_observer(listener);
    }

    foll_list with_new_follower() const {
        foll_list list;
        foll_create(list, "cool_user", 3, "");
        foll_create(list, "newer", 2, "");
        foll_create(list, "older", 1, "");
        return list;
    }
};

struct SyncOwnerTest : ::testing::Test, Channel {
    void SetUp() override { set_up(); }
};

// Which source waits for what. A comment is stored even while a poll reads the list or a
// background sync copies it (neither replaces the list), and it does not wait for a start-up
// whose list could not be stored: the comment goes to the file that is there.
TEST_F(SyncOwnerTest, EachSourceWaitsForWhatWouldLoseItsWork) {
    struct Case {
        const char* what;
        void (*set)(Channel&);
        Hold live, background, comment;
    };
    const Case cases[] = {
        {"nothing", [](Channel&) {}, Hold::None, Hold::None, Hold::None},
        {"a start-up runs", [](Channel& t) { t.starting = true; }, Hold::Busy, Hold::None,
         Hold::Busy},
        {"a poll runs", [](Channel& t) { t.polling = true; }, Hold::Busy, Hold::None, Hold::None},
        {"a background sync copies the list",
         [](Channel& t) { t.s.background_sync_running = true; }, Hold::Busy, Hold::None,
         Hold::None},
        {"the download failed", [](Channel& t) { t.s.followers_complete = false; },
         Hold::Incomplete, Hold::Incomplete, Hold::Incomplete},
        {"the follower file was unreadable",
         [](Channel& t) { t.s.follower_file_unreadable = "locked"; }, Hold::Unreadable,
         Hold::Unreadable, Hold::Unreadable},
        {"the start-up could not store its list", [](Channel& t) { t.s.store_error = "disk full"; },
         Hold::NotStored, Hold::NotStored, Hold::None},
        {"no channel id", [](Channel& t) { t.s.channel_id = 0; }, Hold::NoChannel, Hold::NoChannel,
         Hold::None},
    };
    for (const Case& c : cases) {
        Channel t;
        t.set_up();
        c.set(t);
        EXPECT_EQ(t.owner.hold(SyncSource::LiveFollow), c.live) << c.what;
        EXPECT_EQ(t.owner.hold(SyncSource::Background), c.background) << c.what;
        EXPECT_EQ(t.owner.hold(SyncSource::Comment), c.comment) << c.what;
    }
}

TEST_F(SyncOwnerTest, AListIsLoggedStoredTakenOverAndHeardOnce) {
    const Committed c = owner.commit_list(SyncSource::LiveFollow, with_new_follower(), 3, date);
    ASSERT_EQ(c.outcome, Committed::Outcome::Stored) << c.error;
    EXPECT_EQ(c.logged, "Sunday 07.03.2027: New Follower cool_user,3\n");
    EXPECT_EQ(tmp.read("vardochanges.txt"), c.logged);
    // The comment saved meanwhile is kept, though the new list came without it.
    EXPECT_EQ(tmp.read("vardofollower.txt"),
              "cool_user,3,,\nnewer,2,,\nolder,1,met at the meetup,\n");
    EXPECT_EQ(s.current_followers.count(), 3u);
    EXPECT_EQ(s.follower_total, 3);
    EXPECT_EQ(heard, (std::vector<std::string>{"3 changed 1 " + c.logged}));

    // The same list again: nothing written, the observers hear the total.
    const std::string file = tmp.read("vardofollower.txt");
    const Committed again = owner.commit_list(SyncSource::Background, s.current_followers, 4, date);
    EXPECT_EQ(again.outcome, Committed::Outcome::Unchanged);
    EXPECT_EQ(tmp.read("vardofollower.txt"), file);
    EXPECT_EQ(heard.back(), "4 same 0 ");
}

// A large list is compared and written away from the window's thread: from the stage to the
// finish every other commit waits, and the list in memory changes only at the finish.
TEST_F(SyncOwnerTest, AStagedCommitIsStoredOnAnotherThreadAndTakenOverAtItsFinish) {
    Hold held = Hold::None;
    std::unique_ptr<StagedCommit> staged =
        owner.stage(SyncSource::Background, with_new_follower(), 3, date, held);
    ASSERT_TRUE(staged);
    for (const SyncSource other :
         {SyncSource::LiveFollow, SyncSource::Background, SyncSource::Comment})
        EXPECT_EQ(owner.hold(other), Hold::Busy);
    std::thread([&staged] { staged->store(); }).join();
    EXPECT_EQ(tmp.read("vardofollower.txt"),
              "cool_user,3,,\nnewer,2,,\nolder,1,met at the meetup,\n");
    EXPECT_EQ(s.current_followers.count(), 2u);
    EXPECT_TRUE(heard.empty());

    const Committed c = owner.finish(*staged);
    ASSERT_EQ(c.outcome, Committed::Outcome::Stored) << c.error;
    EXPECT_EQ(s.current_followers.count(), 3u);
    EXPECT_EQ(heard, (std::vector<std::string>{"3 changed 1 " + c.logged}));
    EXPECT_TRUE(s.changes_file.is_open()) << "the info window reads the log through it";
    EXPECT_EQ(owner.hold(SyncSource::Comment), Hold::None);

    // Dropped before its finish (an exception on the way): the other commits go on.
    staged = owner.stage(SyncSource::Background, with_new_follower(), 3, date, held);
    ASSERT_TRUE(staged);
    staged.reset();
    EXPECT_EQ(owner.hold(SyncSource::LiveFollow), Hold::None);
    EXPECT_TRUE(s.changes_file.is_open());
}

TEST_F(SyncOwnerTest, AListThatMustWaitOrCannotBeStoredChangesNothing) {
    polling = true;
    Committed c = owner.commit_list(SyncSource::LiveFollow, with_new_follower(), 3, date);
    EXPECT_EQ(c.outcome, Committed::Outcome::Held);
    EXPECT_EQ(c.hold, Hold::Busy);
    polling = false;

    // A folder where the follower file's replacement must go: the rename fails, and the log
    // is put back.
    std::filesystem::remove(tmp.file("vardofollower.txt"));
    std::filesystem::create_directory(tmp.file("vardofollower.txt"));
    c = owner.commit_list(SyncSource::LiveFollow, with_new_follower(), 3, date);
    EXPECT_EQ(c.outcome, Committed::Outcome::NotStored);
    EXPECT_NE(c.error.find("vardofollower.txt"), std::string::npos) << c.error;
    EXPECT_EQ(tmp.read("vardochanges.txt"), "");
    EXPECT_EQ(s.current_followers.count(), 2u);
    EXPECT_EQ(s.follower_total, 2);
    EXPECT_TRUE(heard.empty());
}

TEST_F(SyncOwnerTest, ADownloadAgainstAnUnreadableFileIsNeitherLoggedNorStored) {
    s.saved_followers = s.current_followers;
    s.follower_file_unreadable = "permission denied";
    std::string problem;
    const Committed c = owner.commit_download([&problem](std::string p) { problem = p; });
    EXPECT_EQ(c.outcome, Committed::Outcome::Held);
    EXPECT_EQ(problem, "Follower list not saved and no changes logged: the follower file could "
                       "not be read (permission denied)");
    EXPECT_EQ(tmp.read("vardofollower.txt"), "newer,2,,\nolder,1,met at the meetup,\n");
    EXPECT_TRUE(heard.empty());
}

// A start-up that could not store its list left the file with the list before it: a comment
// saved now must not write the new list over it, or that sync's changes would be lost
// unlogged.
TEST_F(SyncOwnerTest, ACommentIsNotStoredOverAListWhoseChangesWereNotLogged) {
    s.store_error = "disk full";
    foll_set_comment(*s.current_followers.begin(), "new comment");
    const Status stored = owner.commit_comment();
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().find("disk full"), std::string::npos) << stored.error();
    EXPECT_EQ(tmp.read("vardofollower.txt"), "newer,2,,\nolder,1,met at the meetup,\n");

    s.store_error.clear();
    ASSERT_TRUE(owner.commit_comment());
    EXPECT_EQ(tmp.read("vardofollower.txt"), "newer,2,new comment,\nolder,1,met at the meetup,\n");
}

// The follow date of a lost follower survives only in lost.txt: written by the commit that
// stored the loss, once, and by no commit that stored nothing.
TEST(SyncOwnerLostDates, KeptOnceByTheCommitThatStoredTheLoss) {
    constexpr std::int64_t kFollowed = 1650000000; // 2022-04-15T05:20:00Z
    const std::string kLine = "1,older,2022-04-15T05:20:00Z,";
    const auto dated = [](Channel& t) {
        foll_list list;
        foll_create(list, "newer", 2, "");
        foll_create(list, "older", 1, "").followed_at = kFollowed;
        t.s.current_followers = list;
    };
    const auto without_older = [] {
        foll_list list;
        foll_create(list, "newer", 2, "");
        return list;
    };
    struct Case {
        const char* what;
        void (*before)(Channel&);
        bool live; // commit_list of a live follow; else the start-up's commit_download
        std::size_t lines;
    };
    const Case cases[] = {
        {"a stored list", [](Channel&) {}, true, 1},
        {"a stored download", [](Channel&) {}, false, 1},
        {"a list held while a poll runs", [](Channel& t) { t.polling = true; }, true, 0},
        {"a list whose file cannot be replaced",
         [](Channel& t) {
             std::filesystem::remove(t.tmp.file("vardofollower.txt"));
             std::filesystem::create_directory(t.tmp.file("vardofollower.txt"));
         },
         true, 0},
        {"a download whose file cannot be replaced",
         [](Channel& t) {
             std::filesystem::remove(t.tmp.file("vardofollower.txt"));
             std::filesystem::create_directory(t.tmp.file("vardofollower.txt"));
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Channel t;
        t.set_up();
        dated(t);
        c.before(t);
        Committed done;
        if (c.live) {
            done = t.owner.commit_list(SyncSource::LiveFollow, without_older(), 1, t.date);
        } else {
            t.s.saved_followers = t.s.current_followers;
            t.s.current_followers = without_older();
            done = t.owner.commit_download([](std::string) {});
        }
        EXPECT_EQ(done.outcome == Committed::Outcome::Stored, c.lines == 1) << done.error;
        std::vector<LostRecord> kept;
        ASSERT_TRUE(load_lost_records(t.dir, "vardo", kept));
        ASSERT_EQ(kept.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(t.tmp.read("vardolost.txt").rfind(kLine, 0), 0u);
            // The same list again stores nothing and keeps nothing more.
            const Committed again =
                t.owner.commit_list(SyncSource::Background, without_older(), 1, t.date);
            EXPECT_EQ(again.outcome, Committed::Outcome::Unchanged);
            const std::string file = t.tmp.read("vardolost.txt");
            EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
        }
    }
}

} // namespace
} // namespace lc
