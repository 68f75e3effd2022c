// The start-up sequence and one poll without a window, against the simulated service.
#include "headless_run.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace lc {
namespace {

using test::Outcome;
using test::SimProcess;
using test::TempDir;

struct HeadlessFixture : ::testing::Test {
    TempDir data;
    TempDir certs;

    Outcome run(const SimProcess& sim, const std::string& channel = "vardo") {
        return test::run_program(test::sim_options(sim, data, channel), test::sim_config());
    }
};

TEST_F(HeadlessFixture, SyncsPollsAndLogsChangesBetweenGenerations) {
    {
        SimProcess first({"--seed", "7", "--followers", "250", "--generation", "1"},
                         certs.path().string());
        const Outcome r = run(first);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        // The world has moved on from its 250 followers of generation 0 by one generation;
        // the whole list arrives in three pages.
        const auto label = r.out.find("Follower: ");
        ASSERT_NE(label, std::string::npos) << r.out;
        const int total = std::stoi(r.out.substr(label + 10));
        EXPECT_GT(total, 200);
        EXPECT_LE(total, 300);
        EXPECT_NE(r.out.find("Loading Followers......\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::to_string(total) + " Follower loaded. Double 0"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Status: OK"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Moderators: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nViewer: "), std::string::npos) << r.out;
        EXPECT_EQ(data.read("vardochanges.txt"), ""); // the first run has nothing to compare
        const std::string list = data.read("vardofollower.txt");
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), total);
    }
    SimProcess second({"--seed", "7", "--followers", "250", "--generation", "2"},
                      certs.path().string());
    const Outcome r = run(second);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string log = data.read("vardochanges.txt");
    ASSERT_FALSE(log.empty());
    // Every line is dated "Weekday dd.mm.yyyy: " and is one of the three kinds; lost and
    // renamed lines come before the new ones.
    bool seen_new = false;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        const auto colon = l.find(": ");
        ASSERT_NE(colon, std::string::npos) << l;
        const std::string date = l.substr(0, colon);
        const std::string what = l.substr(colon + 2);
        ASSERT_GT(date.size(), 11u) << l;
        EXPECT_EQ(date.substr(date.size() - 11, 1), " ") << l;
        EXPECT_EQ(date[date.size() - 8], '.') << l;
        EXPECT_EQ(date[date.size() - 5], '.') << l;
        const bool known =
            what.rfind("Follower lost ", 0) == 0 || what.rfind("New Follower ", 0) == 0 ||
            (what.rfind("Follower ", 0) == 0 && what.find(" renamed to ") != std::string::npos);
        EXPECT_TRUE(known) << l;
        const bool is_new = l.find("New Follower") != std::string::npos;
        EXPECT_FALSE(seen_new && !is_new) << "lost or renamed after a new line: " << l;
        seen_new = seen_new || is_new;
    }
}

TEST_F(HeadlessFixture, UnknownChannelEndsWithStatusOne) {
    SimProcess s({"--seed", "1"}, certs.path().string());
    const Outcome r = run(s, "nobody_here");
    EXPECT_EQ(r.status, kExitNoChannel);
    EXPECT_NE(r.err.find("nobody_here"), std::string::npos) << r.err;
    EXPECT_FALSE(data.exists("nobody_herefollower.txt"));
}

TEST_F(HeadlessFixture, FailedDownloadsKeepTheSavedListAndTheLog) {
    data.write("vardofollower.txt", "anna,1,my note,\n");
    data.write("vardochanges.txt", "earlier\n");
    SimProcess s({"--seed", "1", "--fault-status", "/kraken/channels=503"}, certs.path().string());
    const Outcome r = run(s);
    EXPECT_EQ(r.status, kExitDownloadFailed);
    // Three attempts, each shown; nothing compared, nothing saved.
    EXPECT_EQ(test::occurrences(r.err, "503"), 3u) << r.err;
    EXPECT_EQ(data.read("vardofollower.txt"), "anna,1,my note,\n");
    EXPECT_EQ(data.read("vardochanges.txt"), "earlier\n");
}

TEST_F(HeadlessFixture, TotalsAtTheFollowerLimit) {
    struct Case {
        int followers;
        const char* text;
    };
    // The limit itself is downloaded whole; one more is declined and nothing is saved.
    const Case cases[] = {
        {61600, "61600 Follower loaded. Double 0"},
        {61601, "More than 61600 Followers can not be handled. Say thanks to the Twitch API"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.followers);
        SimProcess s(
            {"--seed", "3", "--followers", std::to_string(c.followers), "--generation", "0"},
            certs.path().string());
        const Outcome r = run(s);
        EXPECT_EQ(r.status, kExitOk) << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out.substr(0, 300);
    }
    const std::string list = data.read("vardofollower.txt");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 61600);
}

} // namespace
} // namespace lc
