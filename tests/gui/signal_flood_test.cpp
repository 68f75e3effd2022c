// The program itself (build/lumacast, on the offscreen platform) under a chat flood and in the
// middle of its first download: SIGTERM still ends it, in an orderly way, within two seconds.
// The web API comes from lumacast-sim, the endless chat lines from an in-process chat server.
#include "support/sim_process.h"
#include "support/spawn.h"
#include "support/temp_dir.h"
#include "tools/sim/irc/irc_server.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace lc {
namespace {

using namespace std::chrono_literals;

using test::wait_exit;

pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
    return test::spawn_process(std::move(args), extra_env);
}

TEST(SignalUnderFlood, SigtermEndsTheProgramWithinTwoSeconds) {
    test::SimProcess sim({"--chat-rate", "0", "--followers", "30"});
    sim::IrcServerOptions o;
    o.fault.kind = sim::ChatFault::Kind::Storm;
    sim::IrcServer irc(o);
    irc.start();
    test::TempDir data;
    const pid_t pid =
        spawn({LUMACAST_BINARY_DIR "/lumacast", "--data-dir", data.dir(), "--api-host", sim.host(),
               "--chatter-host", sim.host(), "--ca-file", sim.ca_file(), "--chat-server",
               "irc://127.0.0.1:" + std::to_string(irc.port()), "--channel", "vardo"},
              {"QT_QPA_PLATFORM=offscreen", "CANBERRA_DRIVER=null", "LUMACAST_CLIENT_ID=simclient",
               "LUMACAST_ACCESS_TOKEN=simtoken"});
    ASSERT_GT(pid, 0);
    const test::KillAtExit end_at_exit(pid);
    // The window is flooded once the server has written far more lines than the chat's
    // queue holds (20 MB: some 180,000 lines).
    const bool flooded = irc.wait_bytes_sent(20u << 20, 120s);
    std::optional<int> status = wait_exit(pid, 0ms);
    ASSERT_FALSE(status) << "the program ended by itself with status " << *status;
    ASSERT_TRUE(flooded);
    ::kill(pid, SIGTERM);
    status = wait_exit(pid, 2s);
    if (!status) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, 10s);
        FAIL() << "still running 2 s after SIGTERM";
    }
    EXPECT_EQ(*status, 0);
    // It ended as the close button ends it: the window's place was stored.
    EXPECT_NE(data.read("Lumacast.INI").find("[SCREEN]"), std::string::npos);
}

// The first start of a large channel, its download held by the service's request budget:
// SIGTERM ends it within two seconds, and no follower file or change line comes of the part
// it had read.
TEST(SignalDuringDownload, SigtermEndsTheFirstDownloadAndStoresNothing) {
    test::SimProcess sim({"--chat-rate", "0", "--followers", "2000", "--rate-limit", "4",
                          "--rate-window-ms", "600000"});
    test::TempDir data;
    const pid_t pid =
        spawn({LUMACAST_BINARY_DIR "/lumacast", "--data-dir", data.dir(), "--api-host", sim.host(),
               "--chatter-host", sim.host(), "--ca-file", sim.ca_file(), "--chat-server",
               "irc://127.0.0.1:1", "--channel", "vardo", "--api", "helix"},
              {"QT_QPA_PLATFORM=offscreen", "CANBERRA_DRIVER=null", "LUMACAST_CLIENT_ID=simclient",
               "LUMACAST_ACCESS_TOKEN=simtoken"});
    ASSERT_GT(pid, 0);
    const test::KillAtExit end_at_exit(pid);
    // The first pages are in (their names are traced), then the budget runs out.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (data.read("Names.txt").size() < 500 && std::chrono::steady_clock::now() < deadline &&
           !wait_exit(pid, 20ms)) {
    }
    ASSERT_GE(data.read("Names.txt").size(), 500u);
    ::kill(pid, SIGTERM);
    std::optional<int> status = wait_exit(pid, 2s);
    if (!status) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, 10s);
        FAIL() << "still running 2 s after SIGTERM";
    }
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(data.read("vardofollower.txt"), "");
    EXPECT_EQ(data.read("vardochanges.txt"), "");
    EXPECT_NE(data.read("Lumacast.INI").find("[SCREEN]"), std::string::npos);
}

} // namespace
} // namespace lc
