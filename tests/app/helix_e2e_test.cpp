// Today's API against the simulator, without a window: the same files as the first API, and
// what the service does that the first API never did (a list that moves while it is read, a
// spent request budget, a token that may only see the total).
#include "headless_run.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace lc {
namespace {

using test::Outcome;
using test::SimProcess;
using test::TempDir;

struct HelixE2e : ::testing::Test {
    TempDir certs;

    static Outcome run(const SimProcess& sim, const TempDir& data, ApiKind api) {
        return test::run_program(test::sim_options(sim, data, "vardo", api), test::sim_config());
    }
    static std::vector<std::string> world(int generation, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {
            "--seed", "7", "--followers", "250", "--generation", std::to_string(generation)};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    static std::size_t lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // The lines of a file in sorted order: the same followers, wherever each stands.
    static std::vector<std::string> sorted_lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(HelixE2e, BothApisKeepTheSameFilesOverTwoGenerations) {
    TempDir v5;
    TempDir helix;
    for (const int generation : {1, 2}) {
        SCOPED_TRACE(generation);
        SimProcess sim(world(generation), certs.path().string());
        for (const auto& [data, api] :
             {std::pair<const TempDir*, ApiKind>{&v5, ApiKind::V5}, {&helix, ApiKind::Helix}}) {
            const Outcome r = run(sim, *data, api);
            ASSERT_EQ(r.status, kExitOk) << api_kind_name(api) << '\n' << r.err;
            EXPECT_NE(r.out.find(" Follower loaded. Double 0"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Moderators: "), std::string::npos) << r.out;
        }
        for (const char* file : {"vardofollower.txt", "Names.txt", "vardochanges.txt"})
            EXPECT_EQ(helix.read(file), v5.read(file)) << file;
    }
    EXPECT_GT(lines(helix.read("vardochanges.txt")), 0u);
    EXPECT_GT(lines(helix.read("vardofollower.txt")), 200u);
}

TEST_F(HelixE2e, CommentsSurviveASwitchOfApi) {
    TempDir data;
    SimProcess sim(world(1), certs.path().string());
    ASSERT_EQ(run(sim, data, ApiKind::V5).status, kExitOk);
    // A comment on the second follower, as the info window stores it.
    std::string list = data.read("vardofollower.txt");
    const auto second = list.find('\n') + 1;
    const auto third_comma = list.find(',', list.find(',', second) + 1);
    list.insert(third_comma + 1, "my note");
    data.write("vardofollower.txt", list);

    const Outcome r = run(sim, data, ApiKind::Helix);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(data.read("vardofollower.txt"), list);
    EXPECT_EQ(data.read("vardochanges.txt"), "");
}

TEST_F(HelixE2e, AListThatMovesWhileReadLogsNoFalseLossAndNoDouble) {
    TempDir data;
    std::string before;
    {
        SimProcess sim(world(1), certs.path().string());
        ASSERT_EQ(run(sim, data, ApiKind::Helix).status, kExitOk);
        before = data.read("vardofollower.txt");
    }
    // Someone follows after the first page (the second repeats one follower), then the
    // newest follower leaves after the second (the third misses one at its boundary).
    SimProcess sim(world(1, {"--follow-during", "1", "--unfollow-during", "2"}),
                   certs.path().string());
    const Outcome r = run(sim, data, ApiKind::Helix);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find(" Follower loaded. Double 1"), std::string::npos) << r.out;
    EXPECT_EQ(data.read("vardochanges.txt"), "");
    // The follower the pages skipped was confirmed by asking for it, and stands at the end.
    EXPECT_TRUE(sorted_lines(data.read("vardofollower.txt")) == sorted_lines(before));
}

TEST_F(HelixE2e, ASpentBudgetIsWaitedOut) {
    TempDir data;
    // A 429 on the second page, and a bucket of 6 points that the client must pace itself by.
    SimProcess sim(world(1, {"--fault-status", "/helix/channels/followers=429*1@1", "--rate-limit",
                             "6", "--rate-window-ms", "1500"}),
                   certs.path().string());
    const Outcome r = run(sim, data, ApiKind::Helix);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" Follower loaded. Double 0"), std::string::npos) << r.out;
}

TEST_F(HelixE2e, OverlayFilesAfterASyncAndAPoll) {
    TempDir data;
    TempDir overlay;
    data.write("Lumacast.INI", "[OVERLAY]\nDIR=" + overlay.dir() + "\n");
    SimProcess sim(world(1), certs.path().string());
    const Outcome r = run(sim, data, ApiKind::Helix);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string list = data.read("vardofollower.txt");
    EXPECT_EQ(overlay.read("latest_follower.txt"), list.substr(0, list.find(',')));
    EXPECT_EQ(overlay.read("follower_count.txt"), std::to_string(lines(list)));
    EXPECT_EQ(overlay.read("session_follows.txt"), "0"); // the first sync finds nobody new
    const auto viewers = r.out.rfind("Viewer: ");
    ASSERT_NE(viewers, std::string::npos);
    EXPECT_EQ(overlay.read("viewer_count.txt") + "\n", r.out.substr(viewers + 8));
    EXPECT_FALSE(overlay.read("chatter_count.txt").empty());
}

TEST_F(HelixE2e, FailuresChangeNoFile) {
    struct Case {
        std::vector<std::string> switches;
        int status;
        const char* message;
        std::size_t times;
    };
    const Case cases[] = {
        // A token that may see the total only: said once, not tried again.
        {{"--no-follower-scope"}, kExitDownloadFailed, "moderator:read:followers", 1},
        {{"--fault-status", "/helix/channels/followers=503"}, kExitDownloadFailed, "503", 3},
        {{"--fault-cut", "/helix/channels/followers=300*1@1"}, kExitOk, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches[0]);
        TempDir data;
        data.write("vardofollower.txt", "anna,1,my note,\n");
        data.write("vardochanges.txt", "earlier\n");
        SimProcess sim(world(1, c.switches), certs.path().string());
        const Outcome r = run(sim, data, ApiKind::Helix);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.times == 0)
            continue; // a cut page is repeated and the sync goes through
        EXPECT_EQ(test::occurrences(r.err, c.message), c.times) << r.err;
        EXPECT_EQ(data.read("vardofollower.txt"), "anna,1,my note,\n");
        EXPECT_EQ(data.read("vardochanges.txt"), "earlier\n");
    }
}

} // namespace
} // namespace lc
