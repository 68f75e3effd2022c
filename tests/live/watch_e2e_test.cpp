// `lumacast --headless --watch` itself against the simulator: a follow during the run reaches
// stdout, the follower file, the change log and the overlay files without a Refresh, a follow
// the service delivers twice is logged once, and SIGTERM ends the run with status 0 and every
// file whole.
#include "platform/http.h"
#include "support/local_time.h"
#include "support/sim_process.h"
#include "support/socket_client.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lc {
namespace {

using namespace std::chrono_literals;

// The program with its stdout on a pipe that the test reads.
class Program {
public:
    Program(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
        pid_ = test::spawn_process(std::move(args), extra_env, &out_fd_);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_fd_);
    }

    // Reads stdout until it holds `part`; false after `limit` or at its end.
    bool wait_for(const std::string& part, std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_.find(part) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // SIGTERM; the exit status, or nothing when it still runs after `limit`.
    std::optional<int> terminate(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGTERM);
        const std::optional<int> status = test::wait_exit(pid_, limit);
        if (!status)
            return std::nullopt;
        pid_ = -1;
        wait_for("\x01", 2s); // the rest of stdout, up to its end
        return status;
    }

    const std::string& out() const { return out_; }
    void signal(int number) const { ::kill(pid_, number); }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string out_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string post(const test::SimProcess& sim, const std::string& path) {
    CurlHttpClient http({"simclient", "simtoken"}, sim.client_options());
    HttpRequest request;
    request.method = "POST";
    request.url = sim.url(path);
    return http.send(request).body;
}

// `lumacast --headless --watch` on today's API against `sim`, its files in `data`.
std::vector<std::string> watch_args(test::SimProcess& sim, test::TempDir& data) {
    return {LUMACAST_BINARY_DIR "/lumacast",
            "--headless",
            "--watch",
            "--data-dir",
            data.dir(),
            "--api",
            "helix",
            "--api-host",
            sim.host(),
            "--ca-file",
            sim.ca_file(),
            "--eventsub-url",
            "ws://127.0.0.1:" + std::to_string(sim.value("eventsub")) + "/ws",
            "--channel",
            "vardo"};
}
const std::vector<std::string> kWatchEnv = {"QT_QPA_PLATFORM=offscreen", "CANBERRA_DRIVER=null",
                                            "LUMACAST_CLIENT_ID=simclient",
                                            "LUMACAST_ACCESS_TOKEN=simtoken"};

TEST(WatchE2e, AFollowIsLoggedStoredAndPrintedOnceAndSigtermEndsTheRunCleanly) {
    // Every notification comes twice, as the service may deliver it.
    test::SimProcess sim({"--followers", "30", "--chat-rate", "0", "--eventsub-port", "auto",
                          "--eventsub-duplicate"});
    test::TempDir data;
    test::TempDir overlay;
    data.write("Lumacast.INI", "[OVERLAY]\nDIR=" + overlay.dir() + "\n");
    Program program(watch_args(sim, data), kWatchEnv);
    ASSERT_TRUE(program.wait_for("Live follows on")) << program.out();
    const std::string log_before = data.read("vardochanges.txt");

    ASSERT_NE(post(sim, "/sim/follow").find("live_follower_1"), std::string::npos);
    const std::string line = ": New Follower live_follower_1,9100000001\n";
    ASSERT_TRUE(program.wait_for(line)) << program.out();
    // The second follow shows that the first one's copy was passed over, not just late.
    ASSERT_NE(post(sim, "/sim/follow").find("live_follower_2"), std::string::npos);
    ASSERT_TRUE(program.wait_for(": New Follower live_follower_2,9100000002\n")) << program.out();

    const std::string followers = data.read("vardofollower.txt");
    EXPECT_EQ(followers.rfind("live_follower_2,9100000002,,", 0), 0u) << followers;
    EXPECT_NE(followers.find("\nlive_follower_1,9100000001,,"), std::string::npos);
    EXPECT_EQ(std::count(followers.begin(), followers.end(), '\n'), 32);
    const std::string log = data.read("vardochanges.txt");
    ASSERT_EQ(log.rfind(log_before, 0), 0u);
    const std::string added = log.substr(log_before.size());
    EXPECT_EQ(occurrences(added, "New Follower"), 2u) << added;
    EXPECT_EQ(occurrences(program.out(), line), 1u) << program.out();
    // The printed line carries the moment in front; the log's line follows as it stands.
    const std::string& printed = program.out();
    const auto end = printed.find(line);
    const auto begin = printed.rfind('\n', end) + 1;
    const std::string whole = printed.substr(begin, end + line.size() - begin);
    EXPECT_TRUE(test::starts_with_time(whole)) << whole;
    EXPECT_NE(log.find(whole.substr(26)), std::string::npos) << log;
    EXPECT_EQ(overlay.read("latest_follower.txt"), "live_follower_2");
    EXPECT_EQ(overlay.read("follower_count.txt"), "32");
    EXPECT_EQ(overlay.read("session_follows.txt"), "2");

    const std::optional<int> status = program.terminate(10s);
    ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
    EXPECT_EQ(*status, 0) << program.out();
    EXPECT_NE(program.out().find("Stopped."), std::string::npos) << program.out();
    EXPECT_EQ(data.read("vardofollower.txt"), followers);
    EXPECT_EQ(data.read("vardochanges.txt"), log);
}

// A loss has no event: the background sync finds it (SIGUSR1 asks for one at once instead of
// after [SYNC] MINUTES=) and the watch prints its line as it prints follows.
// A port nothing listens on now: the kernel's pick for a socket that is then closed.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(WatchE2e, TheOverlayPageShowsALiveFollowOnlyUnderItsKey) {
    test::SimProcess sim({"--followers", "30", "--chat-rate", "0", "--eventsub-port", "auto"});
    test::TempDir data;
    const int port = free_port();
    data.write("Lumacast.INI", "[OVERLAY]\nPORT=" + std::to_string(port) + "\n");
    Program program(watch_args(sim, data), kWatchEnv);
    const std::string prefix = "\nOverlay page: http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(program.wait_for(prefix)) << program.out();
    ASSERT_TRUE(program.wait_for("Live follows on")) << program.out();
    const std::string& out = program.out();
    const auto from = out.find(prefix) + prefix.size();
    const std::string key = out.substr(from, out.find('/', from) - from);
    ASSERT_EQ(key.size(), 32u) << out;
    // Kept, so that the address in the broadcasting software stays the same.
    EXPECT_NE(data.read("Lumacast.INI").find("KEY=" + key), std::string::npos);

    EXPECT_EQ(test::request(port, "GET", "/").status, 404);
    EXPECT_EQ(test::request(port, "GET", "/" + key.substr(1) + "/").status, 404);
    const test::Answer page = test::request(port, "GET", "/" + key + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("text/html"), std::string::npos) << page.head;

    test::SocketClient events;
    ASSERT_EQ(events.connect("127.0.0.1", port), 0);
    ASSERT_TRUE(events.send("GET /" + key +
                            "/events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Accept: text/event-stream\r\n\r\n"));
    ASSERT_TRUE(events.read_until("\r\n\r\n"));
    ASSERT_NE(post(sim, "/sim/follow").find("live_follower_1"), std::string::npos);
    EXPECT_TRUE(events.read_until("live_follower_1")) << events.take();

    const std::optional<int> status = program.terminate(10s);
    ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
    EXPECT_EQ(*status, 0) << program.out();
}

TEST(WatchE2e, ABackgroundSyncFindsAndPrintsALoss) {
    test::SimProcess sim({"--followers", "30", "--chat-rate", "0", "--eventsub-port", "auto"});
    test::TempDir data;
    Program program(watch_args(sim, data), kWatchEnv);
    ASSERT_TRUE(program.wait_for("Live follows on")) << program.out();
    const std::string log_before = data.read("vardochanges.txt");

    const std::string gone = post(sim, "/sim/unfollow");
    const auto login_at = gone.find("\"user_login\":\"");
    ASSERT_NE(login_at, std::string::npos) << gone;
    const std::string login =
        gone.substr(login_at + 14, gone.find('"', login_at + 14) - login_at - 14);
    program.signal(SIGUSR1);
    const std::string line = ": Follower lost " + login + ",";
    ASSERT_TRUE(program.wait_for(line)) << program.out();
    ASSERT_TRUE(program.wait_for("Background sync: 1 change logged")) << program.out();
    const std::string added = data.read("vardochanges.txt").substr(log_before.size());
    EXPECT_EQ(occurrences(added, "\n"), 1u) << added;
    EXPECT_NE(added.find(line), std::string::npos) << added;
    EXPECT_EQ(data.read("vardofollower.txt").find(login + ","), std::string::npos);

    const std::optional<int> status = program.terminate(10s);
    ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
    EXPECT_EQ(*status, 0) << program.out();
    EXPECT_EQ(occurrences(program.out(), line), 1u) << program.out();
}

// A follow-bot wave during a watch: found by a background sync (SIGUSR1), the one line names
// the 36 young accounts of the 40; heard live follow by follow, it is said once, when enough of
// it has come, and the follows after that join it quietly.
TEST(WatchE2e, AWaveIsSaidOnceWhetherASyncOrTheLiveFollowsFindIt) {
    struct Case {
        const char* what;
        bool live;
    };
    for (const Case c : {Case{"background sync", false}, Case{"live follows", true}}) {
        SCOPED_TRACE(c.what);
        test::SimProcess sim({"--followers", "30", "--chat-rate", "0", "--eventsub-port", "auto"});
        test::TempDir data;
        Program program(watch_args(sim, data), kWatchEnv);
        ASSERT_TRUE(program.wait_for("Live follows on")) << program.out();

        const std::string wave = post(
            sim, std::string("/sim/wave?count=40&young=36&minutes=2&live=") + (c.live ? "1" : "0"));
        ASSERT_NE(wave.find("\"count\":40"), std::string::npos) << wave;
        if (!c.live)
            program.signal(SIGUSR1);
        ASSERT_TRUE(program.wait_for(" Follow wave: ")) << program.out();
        // Every follow of the wave logged, so a second line would have come by now.
        const auto last_login = wave.rfind("\",\"");
        const std::string last =
            wave.substr(last_login + 3, wave.find('"', last_login + 3) - last_login - 3);
        ASSERT_TRUE(program.wait_for(": New Follower " + last + ",")) << program.out();
        const std::optional<int> status = program.terminate(10s);
        ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
        EXPECT_EQ(occurrences(program.out(), "Follow wave: "), 1u) << program.out();

        const auto at = program.out().find(" Follow wave: ");
        const std::string line = program.out().substr(at, program.out().find('\n', at) - at);
        // Stamped as the change lines are: the line begins with the local time.
        const auto line_start = program.out().rfind('\n', at) + 1;
        EXPECT_GT(at, line_start) << line;
        const auto young_at = line.find(" from accounts younger than 7 days: ");
        ASSERT_NE(young_at, std::string::npos) << line;
        const std::size_t named =
            occurrences(line.substr(young_at), ", ") + 1; // logins hold no comma
        if (c.live) {
            EXPECT_GE(named, 12u) << line; // three in five of at least 20 follows
        } else {
            EXPECT_NE(line.find(" Follow wave: 40 follows in "), std::string::npos) << line;
            EXPECT_EQ(named, 36u) << line;
        }
    }
}

// A budget spent until tomorrow: the poll waits for it, and SIGTERM still ends the run at once.
TEST(WatchE2e, SigtermEndsAWaitForTheRequestBudget) {
    test::SimProcess sim({"--followers", "30", "--chat-rate", "0", "--eventsub-port", "auto"});
    test::TempDir data;
    Program program(watch_args(sim, data), kWatchEnv);
    ASSERT_TRUE(program.wait_for("Live follows on")) << program.out();
    const auto tomorrow = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch() + 24h)
                              .count();
    post(sim, "/sim/budget?reset=" + std::to_string(tomorrow));
    ASSERT_TRUE(program.wait_for("Waiting for the request budget", 90s)) << program.out();

    const std::optional<int> status = program.terminate(5s);
    ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
    EXPECT_EQ(*status, 0) << program.out();
    EXPECT_NE(program.out().find("Stopped."), std::string::npos) << program.out();
}

// A subscription refused for the moment (a 503) is asked again, as the connection would be.
TEST(WatchE2e, ASubscriptionRefusedForNowIsAskedAgain) {
    test::SimProcess sim({"--followers", "30", "--chat-rate", "0", "--eventsub-port", "auto",
                          "--fault-status", "/helix/eventsub/subscriptions=503*1"});
    test::TempDir data;
    Program program(watch_args(sim, data), kWatchEnv);
    ASSERT_TRUE(program.wait_for("Live follows: subscribing failed")) << program.out();
    ASSERT_TRUE(program.wait_for("Live follows on")) << program.out();
    EXPECT_EQ(program.out().find("Live follows off"), std::string::npos) << program.out();
    ASSERT_NE(post(sim, "/sim/follow").find("live_follower_1"), std::string::npos);
    ASSERT_TRUE(program.wait_for(": New Follower live_follower_1,")) << program.out();
    EXPECT_TRUE(program.terminate(10s));
}

} // namespace
} // namespace lc
