// The whole program without a window against the simulator's faults: a server that goes away
// in the middle of the download, cut and huge replies, refusing statuses, a server that never
// answers, and certificates that must be refused. Every run must end, say on stderr what went
// wrong, exit with its status, and leave the follower file and the change log as they were.
#include "headless_run.h"
#include "platform/http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lc {
namespace {

using test::Outcome;
using test::SimProcess;
using test::TempDir;

// A follower file with comments and a change log, as earlier runs left them.
constexpr char kSavedList[] = "anna,1,my note,\nbob_the_builder,2,,\nchloe,3,met at a meetup,\n";
constexpr char kSavedLog[] = "Monday 01.03.2027: New Follower anna,1\n"
                             "Monday 01.03.2027: New Follower bob_the_builder,2\n";

// A run that has not ended by then is taken as hung (far beyond every time-out of a case).
constexpr std::chrono::seconds kHangLimit{120};

// Forwards to the real client, lets a test act before each request, and keeps the cause of
// each transport error that passes.
class HookedClient : public HttpClient {
public:
    HookedClient(std::unique_ptr<HttpClient> inner, std::function<void(const std::string&)> hook,
                 std::shared_ptr<std::vector<TransportCause>> causes)
        : inner_(std::move(inner)), hook_(std::move(hook)), causes_(std::move(causes)) {}
    HttpReply get(const std::string& url) override {
        if (hook_)
            hook_(url);
        try {
            return inner_->get(url);
        } catch (const TransportError& e) {
            causes_->push_back(e.cause());
            throw;
        }
    }

private:
    std::unique_ptr<HttpClient> inner_;
    std::function<void(const std::string&)> hook_;
    std::shared_ptr<std::vector<TransportCause>> causes_;
};

struct RunSetup {
    // Connection set-up and the read time-out; the real ones unless a case shortens them.
    std::chrono::seconds connect_timeout = kHttpConnectTimeout;
    std::chrono::seconds low_speed_time = kHttpLowSpeedTime;
    std::function<void(const std::string&)> before_request;
    // Filled with the causes of the transport errors of the run.
    std::shared_ptr<std::vector<TransportCause>> causes =
        std::make_shared<std::vector<TransportCause>>();
};

// The start-up sequence and one poll, as `lumacast --headless` runs them, in `data`.
Outcome run_program(const SimProcess& sim, const TempDir& data, RunSetup setup = {}) {
    const Options options = test::sim_options(sim, data);
    ProgramStagesConfig config = test::sim_config();
    config.make_http = [base = sim.client_options(), setup](const HttpCredentials& credentials) {
        CurlClientOptions o = base;
        o.connect_timeout = setup.connect_timeout;
        o.low_speed_time = setup.low_speed_time;
        return std::make_unique<HookedClient>(std::make_unique<CurlHttpClient>(credentials, o),
                                              setup.before_request, setup.causes);
    };
    auto result =
        std::async(std::launch::async, [&] { return test::run_program(options, config); });
    if (result.wait_for(kHangLimit) != std::future_status::ready) {
        std::fprintf(stderr, "the headless run has hung\n");
        std::abort(); // the run cannot be stopped from here
    }
    return result.get();
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The change log's lines without their dates.
std::vector<std::string> without_dates(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        out.push_back(line.substr(line.find(": ") + 1));
    return out;
}

// One fault and what the program must make of it.
struct WebFault {
    const char* name;
    std::vector<std::string> sim_args;
    int exit_status;
    // The cause of the transport error that ended the run; nothing when none did.
    std::optional<TransportCause> cause;
    // Each must be on stderr, the first `times` times (the download is tried three times
    // after an HTTP error status or a cut-off page, and each attempt shows its cause).
    std::vector<std::string> err_parts;
    std::size_t times = 1;
    bool short_timeouts = false;
    // The sim is killed right before this follower-page request (1: the first); 0: never.
    int kill_before_page = 0;
};

void PrintTo(const WebFault& f, std::ostream* os) {
    *os << f.name;
}

// 500 followers: the download takes the total and then five pages.
const std::vector<std::string> kFiveOrMorePages = {"--seed",       "5", "--followers", "500",
                                                   "--generation", "0"};

std::vector<std::string> with(std::vector<std::string> args) {
    std::vector<std::string> all = kFiveOrMorePages;
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

const WebFault kWebFaults[] = {
    // The server goes away in the middle of the download.
    {"DropInsideTheThirdPage",
     with({"--fault-drop", "/kraken/channels*1@3"}),
     kExitFailed,
     TransportCause::Cut,
     {"lumacast: GET https://localhost:", "/follows?limit=100&cursor=", " failed: "}},
    {"ServerKilledBeforeTheThirdPage",
     with({}),
     kExitFailed,
     TransportCause::Refused,
     {"lumacast: GET https://localhost:", "/follows?limit=100&cursor=", " failed: "},
     1,
     false,
     3},
    // Complete replies whose bodies end inside a follow object, in every attempt.
    {"PagesCutInsideAFollowObject",
     with({"--fault-cut", "/kraken/channels=2000@2"}),
     kExitDownloadFailed,
     {},
     {": the reply was cut off after 2000 bytes\n",
      "lumacast: GET https://localhost:", "/follows?limit=100&cursor="},
     3},
    // Refusing statuses on the follower pages and on the channel id.
    {"TooManyRequestsOnTheFollowerPages",
     with({"--fault-status", "/kraken/channels=429"}),
     kExitDownloadFailed,
     {},
     {"lumacast: HTTP/1.1 429 Too Many Requests\n"},
     3},
    {"UnavailableOnTheFollowerPages",
     with({"--fault-status", "/kraken/channels=503*10@2"}),
     kExitDownloadFailed,
     {},
     {"lumacast: HTTP/1.1 503 Service Unavailable\n"},
     3},
    {"TooManyRequestsOnTheChannelId",
     with({"--fault-status", "/kraken/users=429"}),
     kExitNoChannel,
     {},
     {"lumacast: HTTP/1.1 429 Too Many Requests\n", "could not be looked up"}},
    {"UnavailableOnTheChannelId",
     with({"--fault-status", "/kraken/users=503"}),
     kExitNoChannel,
     {},
     {"lumacast: HTTP/1.1 503 Service Unavailable\n", "could not be looked up"}},
    // A server that never answers: after the request, or not even the TLS handshake.
    {"NoReplyToAFollowerPage",
     with({"--fault-silent", "/kraken/channels*1@1"}),
     kExitFailed,
     TransportCause::TimedOut,
     {"lumacast: GET https://localhost:", "/follows?limit=100 failed: "},
     1,
     true},
    {"NoHandshake",
     with({"--silent"}),
     kExitFailed,
     TransportCause::TimedOut,
     {"lumacast: GET https://localhost:", "/kraken/users?login=vardo failed: "},
     1,
     true},
    // Certificates the program must refuse, on the first request of the run.
    {"ExpiredCertificate",
     with({"--cert-fault", "expired"}),
     kExitFailed,
     TransportCause::Tls,
     {"/kraken/users?login=vardo failed: ", "certificate"}},
    {"CertificateForAnotherHost",
     with({"--cert-fault", "wrong-host"}),
     kExitFailed,
     TransportCause::Tls,
     {"/kraken/users?login=vardo failed: ", "certificate"}},
    {"SelfSignedCertificate",
     with({"--cert-fault", "self-signed"}),
     kExitFailed,
     TransportCause::Tls,
     {"/kraken/users?login=vardo failed: ", "certificate"}},
    {"CertificateFromAnUntrustedRoot",
     with({"--cert-fault", "untrusted-root"}),
     kExitFailed,
     TransportCause::Tls,
     {"/kraken/users?login=vardo failed: ", "certificate"}},
};

class WebFaultTest : public ::testing::TestWithParam<WebFault> {
protected:
    void SetUp() override {
        data.write("vardofollower.txt", kSavedList);
        data.write("vardochanges.txt", kSavedLog);
    }
    TempDir data;
};

TEST_P(WebFaultTest, EndsWithItsStatusAndLeavesTheFilesAlone) {
    const WebFault& c = GetParam();
    SimProcess sim(c.sim_args);
    RunSetup setup;
    if (c.short_timeouts) {
        setup.connect_timeout = std::chrono::seconds(1);
        setup.low_speed_time = std::chrono::seconds(1);
    }
    int pages = 0;
    if (c.kill_before_page > 0) {
        setup.before_request = [&](const std::string& url) {
            if (url.find("/follows?limit=100") != std::string::npos &&
                ++pages == c.kill_before_page)
                sim.kill_now();
        };
    }

    const Outcome r = run_program(sim, data, setup);
    EXPECT_EQ(r.status, c.exit_status) << r.err;
    if (c.cause) {
        ASSERT_FALSE(setup.causes->empty()) << r.err;
        EXPECT_EQ(setup.causes->back(), *c.cause) << r.err;
    } else {
        EXPECT_TRUE(setup.causes->empty()) << r.err;
    }
    ASSERT_FALSE(c.err_parts.empty());
    EXPECT_EQ(test::occurrences(r.err, c.err_parts.front()), c.times) << r.err;
    for (const std::string& part : c.err_parts)
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\nstderr:\n" << r.err;
    // Nothing was compared, logged or saved.
    EXPECT_EQ(r.out.find("Follower loaded"), std::string::npos) << r.out;
    EXPECT_TRUE(data.read("vardofollower.txt") == kSavedList) << data.read("vardofollower.txt");
    EXPECT_TRUE(data.read("vardochanges.txt") == kSavedLog) << data.read("vardochanges.txt");
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"Lumacast.INI", "Names.txt", "log.css", "lumacast.lock",
                                            "vardochanges.txt", "vardofollower.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, WebFaultTest, ::testing::ValuesIn(kWebFaults),
                         [](const ::testing::TestParamInfo<WebFault>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Faults that a later attempt or the reader gets over: the sync must come out as the one
// of a plain run of the same world.
struct RecoveredFault {
    const char* name;
    std::vector<std::string> sim_args;
    const char* err; // all of stderr
};

void PrintTo(const RecoveredFault& f, std::ostream* os) {
    *os << f.name;
}

const RecoveredFault kRecoveredFaults[] = {
    // A follower page of more than 10 MB (blanks inside its JSON).
    {"TenMegabytePage", with({"--fault-pad", "/kraken/channels=10485760*1@2"}), ""},
    // The first attempt meets a cut page or a refusing status, the second goes through.
    {"CutPageTriedAgain", with({"--fault-cut", "/kraken/channels=2000*1@2"}),
     "the reply was cut off after 2000 bytes"},
    {"UnavailableOnceTriedAgain", with({"--fault-status", "/kraken/channels=503*1@2"}),
     "lumacast: HTTP/1.1 503 Service Unavailable\n"},
};

class RecoveredFaultTest : public ::testing::TestWithParam<RecoveredFault> {
protected:
    // The same world without a fault, synced once for every case.
    static void SetUpTestSuite() {
        plain_ = new TempDir;
        plain_->write("vardofollower.txt", kSavedList);
        plain_->write("vardochanges.txt", kSavedLog);
        SimProcess sim(kFiveOrMorePages);
        const Outcome r = run_program(sim, *plain_);
        ASSERT_EQ(r.status, kExitOk) << r.err;
    }
    static void TearDownTestSuite() {
        delete plain_;
        plain_ = nullptr;
    }
    static TempDir* plain_;
};

TempDir* RecoveredFaultTest::plain_ = nullptr;

TEST_P(RecoveredFaultTest, SyncsAsAPlainRunDoes) {
    const RecoveredFault& c = GetParam();
    ASSERT_NE(plain_, nullptr);
    TempDir data;
    data.write("vardofollower.txt", kSavedList);
    data.write("vardochanges.txt", kSavedLog);
    SimProcess sim(with(c.sim_args));
    const Outcome r = run_program(sim, data);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    if (*c.err) {
        EXPECT_EQ(test::occurrences(r.err, c.err), 1u) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(r.out.find("500 Follower loaded. Double 0"), std::string::npos)
        << r.out.substr(0, 300);
    const std::string list = data.read("vardofollower.txt");
    EXPECT_EQ(lines(list), 500u);
    EXPECT_TRUE(list == plain_->read("vardofollower.txt"));
    const std::string log = data.read("vardochanges.txt");
    EXPECT_TRUE(log.starts_with(kSavedLog));
    EXPECT_GT(lines(log), lines(kSavedLog));
    EXPECT_TRUE(without_dates(log) == without_dates(plain_->read("vardochanges.txt")));
}

INSTANTIATE_TEST_SUITE_P(Faults, RecoveredFaultTest, ::testing::ValuesIn(kRecoveredFaults),
                         [](const ::testing::TestParamInfo<RecoveredFault>& param_info) {
                             return std::string(param_info.param.name);
                         });

} // namespace
} // namespace lc
