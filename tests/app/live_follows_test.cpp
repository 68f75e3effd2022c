// A follow applied to the running program's state, without a connection: the list, the
// change log, the follower file and the overlay files, and when it must wait or cannot be
// stored.
#include "app/main/main_state.h"
#include "app/options.h"
#include "app/parts/live_follows.h"
#include "overlay/overlay_files.h"
#include "recorders.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace lc {
namespace {

using test::Log;
using test::RecordingShell;
using test::RecordingView;
using test::TempDir;

// Each test starts from the state SetUp builds and checks it in up to four places: the list in
// memory, the two files in `tmp`, the overlay files in `overlay_dir`, and the calls recorded in
// `log`.
class LiveFollowsTest : public ::testing::Test {
protected:
    TempDir tmp;
    TempDir overlay_dir;
    Log log;
    RecordingView view{log};
    RecordingShell shell;
    std::unique_ptr<MainState> s;
    OverlayFiles overlay{overlay_dir.dir(), {}};
    // A fixed date lets the tests compare whole change-log lines, such as "Sunday 07.03.2027: New
    // Follower cool_user,3".
    const DateSource date = [] {
        return std::string("Sunday 07.03.2027");
    };
    std::vector<std::string> printed; // the change-log lines the sync owner's observers heard
    // Commits that logged nothing are skipped, so `printed.size()` is the number of commits that
    // wrote to the change log.
    SyncListener printer{[this](const SyncCommitted& c) {
        if (!c.logged.empty())
            printed.emplace_back(c.logged);
    }};

    // The state after a sync of two followers, the older with a comment.
    void SetUp() override {
        Options options;
        options.data_dir = tmp.dir();
        // The stages are null because these tests never run the init; SetUp fills in by hand what
        // a finished sync would leave.
        s = std::make_unique<MainState>(MainState::Services{view, shell, nullptr, "x@example.org"},
                                        options, "/opt/lumacast/lumacast");
        // The list, the follower file and `follower_total` must agree on the same two followers,
        // the newer first, or the comparisons after a follow would mix up old and new differences.
        foll_create(s->sync.current_followers, "newer", 2, "");
        foll_create(s->sync.current_followers, "older", 1, "met at the meetup");
        tmp.write("vardofollower.txt", "newer,2,,\nolder,1,met at the meetup,\n");
        tmp.write("vardochanges.txt", "Saturday 06.03.2027: New Follower newer,2\n");
        // A follow is taken in when the list is complete and the channel id is known; the waiting
        // test below undoes such conditions one at a time.
        s->sync.followers_complete = true;
        s->sync.channel_name = "vardo";
        // This is the id that follow() puts into its events; another id here would make each of
        // them foreign.
        s->sync.channel_id = 77;
        s->sync.follower_total = 2;
        s->sync_owner().add_observer(overlay, SyncOwner::Tier::Keep);
        s->sync_owner().add_observer(printer);
    }

    // Builds a follow of the channel set in SetUp. Login and display name are equal, so these
    // tests do not show which of the two is stored.
    static live::FollowEvent follow(UserId id, const std::string& login) {
        live::FollowEvent f;
        f.broadcaster_user_id = 77;
        f.user_id = id;
        f.user_login = login;
        f.user_name = login;
        f.followed_at = 1594836971; // 2020-07-15T18:16:11Z
        return f;
    }
};

TEST_F(LiveFollowsTest, AFollowGoesToTheHeadOfTheListTheLogTheFileAndTheOverlay) {
    // Id 3 is not among the ids 1 and 2 of the list, which makes this follow a new one.
    const FollowApplied r = apply_follow(*s, follow(3, "cool_user"), date);
    ASSERT_EQ(r.outcome, FollowApplied::Outcome::Added) << r.error;
    EXPECT_EQ(r.logged, "Sunday 07.03.2027: New Follower cool_user,3\n");
    EXPECT_EQ(tmp.read("vardochanges.txt"), "Saturday 06.03.2027: New Follower newer,2\n"
                                            "Sunday 07.03.2027: New Follower cool_user,3\n");
    // The whole file is written anew: the new entry carries its time in the fourth field, while
    // the two entries without a time keep their short form and "older" keeps its comment.
    EXPECT_EQ(tmp.read("vardofollower.txt"), "cool_user,3,,2020-07-15T18:16:11Z,\n"
                                             "newer,2,,\n"
                                             "older,1,met at the meetup,\n");
    ASSERT_EQ(s->sync.current_followers.count(), 3u);
    EXPECT_EQ(s->sync.current_followers.begin()->name, "cool_user");
    EXPECT_EQ(foll_find_id(s->sync.current_followers, 1)->comment, "met at the meetup");
    // The total is counted up from 2 to 3 here, without asking the service for it.
    EXPECT_EQ(s->sync.follower_total, 3);
    EXPECT_EQ(log.back(), "follower 3");
    EXPECT_EQ(overlay_dir.read("latest_follower.txt"), "cool_user");
    EXPECT_EQ(overlay_dir.read("latest_followers.txt"), "cool_user\nnewer\nolder\n");
    EXPECT_EQ(overlay_dir.read("follower_count.txt"), "3");
    // The session count starts at zero and counts the follows applied live, so it is 1 while the
    // follower count is 3.
    EXPECT_EQ(overlay_dir.read("session_follows.txt"), "1");

    // The same follow again (a second delivery, or the sync saw it first): nothing changes.
    const std::string logged = tmp.read("vardochanges.txt");
    // Id 3 is in the list by now, and this is what keeps a repeated delivery from being counted or
    // logged twice.
    EXPECT_EQ(apply_follow(*s, follow(3, "cool_user"), date).outcome,
              FollowApplied::Outcome::Known);
    EXPECT_EQ(tmp.read("vardochanges.txt"), logged);
    EXPECT_EQ(s->sync.follower_total, 3);
    EXPECT_EQ(overlay_dir.read("session_follows.txt"), "1");
}

TEST_F(LiveFollowsTest, AFollowWaitsWhileTheListIsBusyOrNotWhole) {
    struct Case {
        const char* what;
        std::function<void(MainState&)> set;
    };
    // Each entry breaks a single condition, so an Added in place of Later points to the one check
    // that is missing.
    const Case cases[] = {
        {"a poll runs",
         [](MainState& m) {
             m.poll.tick_busy = 1;
         }},
        {"the download failed",
         [](MainState& m) {
             m.sync.followers_complete = false;
         }},
        {"the file was unreadable",
         [](MainState& m) {
             m.sync.follower_file_unreadable = "locked";
         }},
        {"no channel id yet",
         [](MainState& m) {
             m.sync.channel_id = 0;
         }},
        {"a background sync reads the list",
         [](MainState& m) {
             m.sync.background_sync_running = true;
         }},
        {"the sync could not store its list",
         [](MainState& m) {
             m.report_sync_problem("Follower list not saved");
         }},
    };
    // One copy serves all the cases, because SetUp writes the same text into the file each time.
    const std::string file = tmp.read("vardofollower.txt");
    for (const Case& c : cases) {
        // The framework has run SetUp once already; calling it again gives each case a fresh
        // state, without the obstacle that the case before it had set.
        SetUp();
        c.set(*s);
        EXPECT_EQ(apply_follow(*s, follow(3, "cool_user"), date).outcome,
                  FollowApplied::Outcome::Later)
            << c.what;
        // Later must leave no trace: an entry added now would make the follow count as known when
        // it is tried again.
        EXPECT_EQ(s->sync.current_followers.count(), 2u) << c.what;
        EXPECT_EQ(tmp.read("vardofollower.txt"), file) << c.what;
    }
}

TEST_F(LiveFollowsTest, AFollowerFileThatCannotBeWrittenChangesNothing) {
    // A folder where the follower file's replacement must go: the rename fails.
    std::filesystem::remove(tmp.file("vardofollower.txt"));
    // A folder in the file's place stops the write for every user, root too, which a read-only
    // permission would not do.
    std::filesystem::create_directory(tmp.file("vardofollower.txt"));
    const std::string log_before = tmp.read("vardochanges.txt");
    const FollowApplied r = apply_follow(*s, follow(3, "cool_user"), date);
    EXPECT_EQ(r.outcome, FollowApplied::Outcome::NotSaved);
    EXPECT_NE(r.error.find("vardofollower.txt"), std::string::npos) << r.error;
    EXPECT_EQ(tmp.read("vardochanges.txt"), log_before); // put back: the next sync logs it
    // The memory has to stay in step with the file: had the follower been added here, a later sync
    // would not see it as new.
    EXPECT_EQ(s->sync.current_followers.count(), 2u);
    EXPECT_EQ(s->sync.follower_total, 2);
    // The observers hear of a follow after it is stored; no commit took place, so the overlay
    // wrote no file.
    EXPECT_FALSE(overlay_dir.exists("session_follows.txt"));
}

TEST_F(LiveFollowsTest, AFollowOfAnotherChannelIsNeverApplied) {
    const std::string file = tmp.read("vardofollower.txt");
    const std::string log_before = tmp.read("vardochanges.txt");
    live::FollowEvent other = follow(3, "other_fan");
    // 78 against the 77 of the running channel: the follower is unknown and the list is free, so
    // the channel id alone decides.
    other.broadcaster_user_id = 78;
    EXPECT_EQ(apply_follow(*s, other, date).outcome, FollowApplied::Outcome::Foreign);
    other.broadcaster_user_id = 0; // an event that names no channel
    EXPECT_EQ(apply_follow(*s, other, date).outcome, FollowApplied::Outcome::Foreign);

    // One queued while the list was busy, after which the user turned to another channel.
    LiveFollows live(*s, live::LiveSettings{}, LiveFollows::Hooks{});
    s->poll.tick_busy = 1;
    live.queue().push({live::LiveEvent::Kind::Follow, {}, follow(4, "old_channel_fan")});
    // The poll is still marked as running, so dispatch() takes the follow from the queue and holds
    // it back.
    live.dispatch();
    s->poll.tick_busy = 0;
    // The held event names channel 77 and the state is now on 88. The channel must therefore be
    // compared when the follow is applied, not just when it arrives.
    s->sync.channel_id = 88;
    live.apply_pending();

    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(tmp.read("vardofollower.txt"), file);
    EXPECT_EQ(tmp.read("vardochanges.txt"), log_before);
    EXPECT_EQ(s->sync.current_followers.count(), 2u);
    EXPECT_FALSE(overlay_dir.exists("latest_follower.txt"));
}

TEST_F(LiveFollowsTest, FollowsHeldDuringAPollAreAppliedAfterItAndLoggedOnce) {
    LiveFollows::Hooks hooks;
    hooks.date = date;
    LiveFollows live(*s, live::LiveSettings{}, std::move(hooks));
    s->poll.tick_busy = 1;
    live.queue().push({live::LiveEvent::Kind::Follow, {}, follow(3, "cool_user")});
    live.queue().push({live::LiveEvent::Kind::Status, "Live follows: testing", {}});
    // A single dispatch handles both events differently: the follow is held because of the poll,
    // while the status text goes to the window at once.
    live.dispatch();
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(log.back(), "status1 Live follows: testing");
    s->poll.tick_busy = 0;
    live.apply_pending();
    // A second call must find nothing left to do; otherwise the same follow would be logged twice.
    live.apply_pending();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "Sunday 07.03.2027: New Follower cool_user,3\n");
}

} // namespace
} // namespace lc

namespace lc {
namespace {

// An accepted command line is checked for the address and the watch flag, a refused one for its
// exit status of 2.
TEST(LiveOptions, EventSubUrlAndWatch) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> status; // none: accepted
        std::string url;
        bool watch = false;
    };
    const std::string service(live::kDefaultEventSubUrl);
    // An address needs a WebSocket scheme and no line break, and --watch needs --headless beside
    // it. The empty address in the refused cases is a filler that is not compared.
    const Case cases[] = {
        {{}, std::nullopt, service},
        {{"--eventsub-url", "ws://127.0.0.1:9000/ws"}, std::nullopt, "ws://127.0.0.1:9000/ws"},
        {{"--headless", "--watch"}, std::nullopt, service, true},
        {{"--eventsub-url", "https://eventsub.wss.twitch.tv/ws"}, 2, ""},
        {{"--eventsub-url", "wss://host/ws\nX"}, 2, ""},
        {{"--watch"}, 2, ""}, // the window watches anyway
    };
    for (const Case& c : cases) {
        // The lookup passed in finds no value for any name, so the settings of the machine that
        // runs the test cannot change the result.
        const ParsedOptions r = parse_options(c.args, [](std::string_view) { return std::nullopt; },
                                              {"/opt/lc/", false});
        ASSERT_EQ(r.exit_status, c.status) << r.message;
        // After a refusal the options mean nothing, so just the exit status is compared.
        if (c.status)
            continue;
        EXPECT_EQ(r.options.eventsub_url, c.url);
        EXPECT_EQ(r.options.watch, c.watch);
    }
}

} // namespace
} // namespace lc
