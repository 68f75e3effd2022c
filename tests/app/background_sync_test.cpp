// Background syncs against the simulator, without a window: a quiet period costs one request
// and logs the new followers, a period with a loss downloads the whole list and logs it, a
// follower who came back is neither new nor lost, follows wait for the sync's list, a Refresh
// takes over, and a failed sync changes nothing.
#include "app/main/info_logic.h"
#include "app/main/main_state.h"
#include "app/main/program_stages.h"
#include "app/parts/background_sync.h"
#include "app/parts/live_follows.h"
#include "followers/follower_file.h"
#include "headless_run.h"
#include "recorders.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace lc {
namespace {

using namespace std::chrono_literals;
using SyncOutcome = BackgroundReport::Outcome;

TEST(SyncPeriod, ReadsTheSetting) {
    struct Case {
        const char* text;
        int minutes;
        bool problem;
    };
    const Case cases[] = {
        {"30", 30, false}, {"0", 0, false},     {"1", 5, false},       {"4", 5, false},
        {"5", 5, false},   {"90", 90, false},   {"1440", 1440, false}, {"1441", 30, true},
        {"-5", 30, true},  {"often", 30, true}, {"", 30, true},        {"0x0A", 10, false},
    };
    for (const Case& c : cases) {
        const SyncPeriod p = sync_period(c.text);
        EXPECT_EQ(p.minutes.count(), c.minutes) << c.text;
        EXPECT_EQ(!p.problem.empty(), c.problem) << c.text << ": " << p.problem;
    }
    EXPECT_NE(sync_period("often").problem.find("[SYNC] MINUTES="), std::string::npos);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    return test::occurrences(text, part);
}

struct BackgroundE2e : ::testing::Test {
    test::TempDir certs;
    test::TempDir data;
    std::unique_ptr<test::SimProcess> sim;
    test::Log log;
    test::RecordingView view{log};
    test::RecordingShell shell;
    ProgramStages* stages = nullptr;
    std::unique_ptr<MainState> state;
    std::unique_ptr<BackgroundSync> background;
    std::vector<std::string> heard; // what the sync owner's observers heard logged
    SyncListener listener{[this](const SyncCommitted& c) {
        if (!c.logged.empty())
            heard.emplace_back(c.logged);
    }};
    const BackgroundSync::Clock::time_point t0{};

    void start(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--seed", "7", "--followers", "250", "--generation", "1"};
        args.insert(args.end(), more.begin(), more.end());
        sim = std::make_unique<test::SimProcess>(args, certs.path().string());
        ProgramStagesConfig config = test::sim_config();
        config.chat = false;
        auto owned = std::make_unique<ProgramStages>(config);
        stages = owned.get();
        state = std::make_unique<MainState>(MainState::Services{view, shell, std::move(owned), ""},
                                            test::sim_options(*sim, data, "vardo", ApiKind::Helix),
                                            "/x/lumacast");
        ASSERT_EQ(state->FormCreate(), InitResult::Completed);
        state->sync_owner().add_observer(listener);
        BackgroundSync::Hooks hooks;
        hooks.date = [] {
            return std::string("Sunday 07.03.2027");
        };
        background = std::make_unique<BackgroundSync>(*state, *stages, std::move(hooks), t0);
    }

    std::string post(const std::string& path) {
        CurlHttpClient http({"simclient", "simtoken"}, sim->client_options());
        HttpRequest request;
        request.method = "POST";
        request.url = sim->url(path);
        const HttpReply reply = http.send(request);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.body;
    }

    // Each step of the sync under way, on the sync's thread and then here, until none runs.
    void settle() {
        for (int step = 0; step < 2 && background->running(); ++step) {
            EXPECT_TRUE(background->wait_ended(60s));
            background->dispatch();
        }
        EXPECT_FALSE(background->running());
    }

    // One background sync from start to its result applied.
    const BackgroundReport& sync() {
        EXPECT_TRUE(background->start());
        settle();
        return background->last();
    }

    std::string changes() const { return data.read("vardochanges.txt"); }
    std::string followers() const { return data.read("vardofollower.txt"); }
    // The follower file's line of `id`, from its name up to the comment's comma.
    std::string line_of(UserId id) const {
        const std::string list = followers();
        const std::string key = "," + std::to_string(id) + ",";
        const auto at = list.find(key);
        if (at == std::string::npos)
            return {};
        const auto begin = list.rfind('\n', at);
        return list.substr(begin == std::string::npos ? 0 : begin + 1,
                           list.find('\n', at) - (begin == std::string::npos ? 0 : begin + 1));
    }
};

TEST_F(BackgroundE2e, AQuietPeriodCostsOneRequestAndLogsTheNewFollowers) {
    start();
    const std::size_t before = state->sync.current_followers.count();
    const std::string log_before = changes();
    post("/sim/follow");
    post("/sim/follow");
    log.clear();

    const BackgroundReport& r = sync();
    ASSERT_EQ(r.outcome, SyncOutcome::Applied) << r.error;
    EXPECT_FALSE(r.whole_list);
    EXPECT_EQ(r.head_requests, 1);
    EXPECT_EQ(r.logged, "Sunday 07.03.2027: New Follower live_follower_2,9100000002\n"
                        "Sunday 07.03.2027: New Follower live_follower_1,9100000001\n");
    EXPECT_EQ(changes(), log_before + r.logged);
    EXPECT_EQ(followers().rfind("live_follower_2,9100000002,,", 0), 0u);
    EXPECT_EQ(state->sync.current_followers.count(), before + 2);
    EXPECT_EQ(state->sync.follower_total, static_cast<std::int32_t>(before + 2));
    EXPECT_EQ(heard, std::vector<std::string>{r.logged});
    // Nothing of it reached the chatter view, and the poll timer was left alone.
    for (const std::string& entry : log) {
        EXPECT_EQ(entry.rfind("view", 0), std::string::npos) << entry;
        EXPECT_EQ(entry.rfind("timer", 0), std::string::npos) << entry;
    }
    EXPECT_NE(std::find(log.begin(), log.end(), "status1 Background sync: 2 changes logged"),
              log.end());

    // A second quiet period with nobody new: one request, nothing logged, nobody heard.
    const std::string list = followers();
    const BackgroundReport& again = sync();
    EXPECT_EQ(again.outcome, SyncOutcome::Applied);
    EXPECT_EQ(again.head_requests, 1);
    EXPECT_EQ(again.logged, "");
    EXPECT_EQ(followers(), list);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(BackgroundE2e, ALossDownloadsTheWholeListAndIsLoggedOnce) {
    start();
    const std::size_t before = state->sync.current_followers.count();
    const std::string gone = post("/sim/unfollow"); // the oldest: no head shows it
    post("/sim/follow");
    const std::string log_before = changes();

    const BackgroundReport& r = sync();
    ASSERT_EQ(r.outcome, SyncOutcome::Applied) << r.error;
    EXPECT_TRUE(r.whole_list);
    EXPECT_EQ(count_of(r.logged, ": Follower lost "), 1u) << r.logged;
    EXPECT_EQ(count_of(r.logged, ": New Follower live_follower_1,"), 1u) << r.logged;
    EXPECT_NE(r.logged.find(gone.substr(gone.find("\"user_login\":\"") + 14, 5)), std::string::npos)
        << gone << '\n'
        << r.logged;
    EXPECT_EQ(changes(), log_before + r.logged);
    EXPECT_EQ(state->sync.current_followers.count(), before);
}

TEST_F(BackgroundE2e, AFollowerWhoCameBackIsNeitherNewNorLostAndKeepsTheComment) {
    start();
    // A follower from the middle of the list, with a comment of the user's.
    auto it = state->sync.current_followers.begin();
    std::advance(it, 120);
    const UserId back = it->user_id;
    foll_set_comment(*it, "came back");
    ASSERT_TRUE(foll_save(state->sync.current_followers, state->data_dir(), "vardo"));
    const std::string log_before = changes();

    post("/sim/refollow?user_id=" + std::to_string(back));
    post("/sim/follow");
    const BackgroundReport& r = sync();
    ASSERT_EQ(r.outcome, SyncOutcome::Applied) << r.error;
    EXPECT_FALSE(r.whole_list);
    EXPECT_EQ(r.logged, "Sunday 07.03.2027: New Follower live_follower_1,9100000001\n");
    EXPECT_EQ(changes(), log_before + r.logged);
    EXPECT_EQ(state->sync.current_followers.begin()->name, "live_follower_1");
    EXPECT_EQ(std::next(state->sync.current_followers.begin())->user_id, back);
    EXPECT_NE(line_of(back).find(",came back,"), std::string::npos) << line_of(back);

    // Came back while someone else left: the whole list, one loss, no line for the return.
    post("/sim/refollow?user_id=" + std::to_string(back));
    post("/sim/unfollow");
    const BackgroundReport& loss = sync();
    ASSERT_EQ(loss.outcome, SyncOutcome::Applied) << loss.error;
    EXPECT_TRUE(loss.whole_list);
    EXPECT_EQ(count_of(loss.logged, "\n"), 1u) << loss.logged;
    EXPECT_EQ(count_of(loss.logged, ": Follower lost "), 1u) << loss.logged;
}

TEST_F(BackgroundE2e, AFollowWaitsForTheSyncsListAndIsNotLost) {
    start();
    live::FollowEvent f;
    f.user_id = 9200000001;
    f.user_login = "early_bird";
    f.user_name = "early_bird";
    f.followed_at = 1900000000;
    f.broadcaster_user_id = state->sync.channel_id;
    ASSERT_TRUE(background->start());
    // The sync reads a copy of the list: a follow stored now would be missing from its
    // result and count as lost.
    EXPECT_EQ(apply_follow(*state, f, current_date()).outcome, FollowApplied::Outcome::Later);
    settle();
    ASSERT_EQ(background->last().outcome, SyncOutcome::Applied) << background->last().error;
    EXPECT_EQ(apply_follow(*state, f, current_date()).outcome, FollowApplied::Outcome::Added);
    EXPECT_EQ(count_of(changes(), "lost"), 0u) << changes();
    EXPECT_EQ(followers().rfind("early_bird,9200000001,,", 0), 0u);
}

TEST_F(BackgroundE2e, ARefreshTakesOverAndOnlyOneSyncRunsAtATime) {
    start();
    state->on_init = [this] {
        background->restart(t0);
    };
    post("/sim/unfollow");
    ASSERT_TRUE(background->start());
    EXPECT_FALSE(background->start()) << "a second sync while one runs";
    view.channel = "vardo";
    ASSERT_EQ(state->SAVENAMEClick(), InitResult::Completed);
    EXPECT_FALSE(background->running());
    EXPECT_FALSE(state->sync.background_sync_running);
    // The Refresh logged the loss once; the dropped sync logged nothing of its own.
    EXPECT_EQ(count_of(changes(), ": Follower lost "), 1u) << changes();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(count_of(heard[0], ": Follower lost "), 1u) << heard[0];
    background->dispatch();
    EXPECT_EQ(background->last().outcome, SyncOutcome::None);
}

// The list is compared and written on the sync's thread while the window goes on: nothing
// else may change the list or the files until it is taken over, and a Refresh meanwhile takes
// the stored list over instead of dropping it (the files already hold it).
TEST_F(BackgroundE2e, AListBeingStoredHoldsOtherCommitsAndARefreshTakesItOver) {
    start();
    state->on_init = [this] {
        background->restart(t0);
    };
    const std::string name(state->sync.current_followers.begin()->name);
    const std::size_t before = state->sync.current_followers.count();
    post("/sim/unfollow");
    live::FollowEvent f;
    f.user_id = 9200000001;
    f.user_login = f.user_name = "early_bird";
    f.followed_at = 1900000000;
    f.broadcaster_user_id = state->sync.channel_id;

    ASSERT_TRUE(background->start());
    ASSERT_TRUE(background->wait_ended(60s));
    background->dispatch(); // the downloaded list is staged and its store starts
    ASSERT_TRUE(background->running());
    ASSERT_TRUE(state->sync_owner().staging());
    EXPECT_EQ(store_comment(*state, name, "held").outcome, CommentStored::Busy);
    EXPECT_EQ(apply_follow(*state, f, current_date()).outcome, FollowApplied::Outcome::Later);
    EXPECT_FALSE(background->start());

    // Stored, but not yet the list in memory.
    ASSERT_TRUE(background->wait_ended(60s));
    EXPECT_EQ(count_of(changes(), ": Follower lost "), 1u) << changes();
    EXPECT_EQ(state->sync.current_followers.count(), before);
    EXPECT_TRUE(heard.empty());

    view.channel = "vardo";
    ASSERT_EQ(state->SAVENAMEClick(), InitResult::Completed);
    EXPECT_FALSE(background->running());
    EXPECT_FALSE(state->sync_owner().staging());
    EXPECT_EQ(background->last().outcome, SyncOutcome::Applied);
    ASSERT_EQ(heard.size(), 1u) << "the Refresh found nothing the sync had not stored";
    EXPECT_EQ(count_of(heard[0], ": Follower lost "), 1u) << heard[0];
    EXPECT_EQ(count_of(changes(), ": Follower lost "), 1u) << changes();
    EXPECT_EQ(state->sync.current_followers.count(), before - 1);
    EXPECT_EQ(store_comment(*state, name, "kept").outcome, CommentStored::Stored);
    EXPECT_EQ(apply_follow(*state, f, current_date()).outcome, FollowApplied::Outcome::Added);
}

TEST_F(BackgroundE2e, TheTimerStartsASyncOncePerPeriodAndNotWhileTheListIsIncomplete) {
    start();
    ASSERT_EQ(background->period(), 30min);
    EXPECT_FALSE(background->tick(t0 + 29min));
    state->sync.followers_complete = false; // a failed Refresh: nothing to compare with
    EXPECT_FALSE(background->tick(t0 + 31min));
    state->sync.followers_complete = true;
    state->report_sync_problem("Follower list not saved"); // the file holds the list before
    EXPECT_FALSE(background->tick(t0 + 31min));
    state->report_sync_problem("");
    ASSERT_TRUE(background->tick(t0 + 31min));
    EXPECT_FALSE(background->tick(t0 + 32min));
    settle();
    // The next period counts from the tick after the sync ended.
    EXPECT_FALSE(background->tick(t0 + 33min));
    EXPECT_FALSE(background->tick(t0 + 62min));
    EXPECT_TRUE(background->tick(t0 + 64min));
}

TEST_F(BackgroundE2e, AFailedSyncChangesNothingAndSaysSoOnce) {
    start({"--fault-status", "/helix/channels/followers=503*100@3"});
    const std::string list = followers();
    const std::string log_before = changes();
    const std::size_t before = state->sync.current_followers.count();
    post("/sim/unfollow");
    log.clear();
    const BackgroundReport& r = sync();
    EXPECT_EQ(r.outcome, SyncOutcome::Failed);
    EXPECT_NE(r.error.find("503"), std::string::npos) << r.error;
    EXPECT_EQ(followers(), list);
    EXPECT_EQ(changes(), log_before);
    EXPECT_EQ(state->sync.current_followers.count(), before);
    EXPECT_TRUE(heard.empty());
    std::size_t said = 0;
    for (const std::string& entry : log) {
        said += entry.rfind("status1 Background sync failed", 0) == 0 ? 1 : 0;
        EXPECT_EQ(entry.rfind("error", 0), std::string::npos) << "no dialog: " << entry;
    }
    EXPECT_EQ(said, 1u);
}

TEST_F(BackgroundE2e, ABadPeriodIsSaidAndZeroTurnsSyncsOff) {
    data.write("Lumacast.INI", "[SYNC]\nMINUTES=0\n");
    start();
    EXPECT_EQ(background->period().count(), 0);
    EXPECT_FALSE(background->tick(t0 + 24h));
    background.reset();
    state->settings->WriteString("SYNC", "MINUTES", "soon");
    log.clear();
    background = std::make_unique<BackgroundSync>(*state, *stages, BackgroundSync::Hooks{}, t0);
    EXPECT_EQ(background->period(), 30min);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("[SYNC] MINUTES=soon"), std::string::npos) << log.back();
}

} // namespace
} // namespace lc
