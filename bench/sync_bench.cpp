// The whole follower sync at its largest (61,600 followers) from lumacast-sim over loopback
// TLS, beside the curl command-line tool fetching the same pages in one process with one
// reused connection. Also the peak memory of a process that does one sync.
//
// "sync/ours": getfollowers with a CurlHttpClient and a Screen that shows nothing, the trace
// ("log.css") and "Names.txt" written to a temporary folder, the saved list (61,600
// followers, every eighth with a comment) looked up for every follower added.
// "sync/reference": `curl -K CONFIG` with the request for the total and every page URL of
// the trace the ours-run wrote (the cursor chain is only known after a download), the same
// request headers, bodies to /dev/null. Both include connection set-up and TLS handshake.
// "sync_without_trace_files": ours with both trace files closed, to show what they cost.
// "sync_memory": a fresh process (this executable started again with --measure-sync) loads
// the saved list from its follower file and runs one sync; it reports its own VmHWM (peak
// resident set since its exec) and VmRSS at points in between.

#include "api/follower_download.h"
#include "api/v5/channel_id.h"
#include "api/v5/v5_followers.h"
#include "api/web_channel.h"
#include "app/main/screen_observer.h"
#include "followers/follower_file.h"
#include "followers/follower_list.h"
#include "platform/file.h"
#include "platform/http.h"
#include "platform/screen.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lc {
namespace {

constexpr int kFollowers = 61600;
constexpr std::string_view kChannel = "vardo"; // the simulator's channel
const HttpCredentials kCredentials{"bench-client-id", "bench-oauth-token"};
// Targets: ours within 1.3 times curl's time; a syncing process under 100 MB at its peak.
constexpr double kTargetRatio = 1.3;
constexpr double kTargetPeakMB = 100;

class NullScreen final : public Screen {
public:
    // What the service says during a call, shown here as the window shows it.
    operator ServiceObserver&() { return observer_; }

    void set_view_text(std::string_view) override {}
    void set_view_colour(ViewColour) override {}
    void set_status(int, std::string_view) override {}
    void set_follower_label(std::string_view) override {}
    void set_viewer_label(std::string_view) override {}
    void show_error(std::string_view) override {}
    void pump_messages() override {}
    void set_timer_running(bool) override {}
    void beep(Sound) override {}

private:
    ScreenObserver observer_{*this};
};

struct SyncTarget {
    std::string host;
    std::string ca_file;
    std::int64_t channel_id = 0;
};

CurlClientOptions client_options(const SyncTarget& target) {
    CurlClientOptions options;
    options.ca_file = target.ca_file;
    return options;
}

// One whole download into `current`, as the program runs it. Throws when it does not end
// with every follower.
// With `folder` empty, both trace files stay closed and what is written to them goes nowhere.
void sync_once(const SyncTarget& target, const std::string& folder, const foll_list& saved,
               foll_list& current) {
    File trace;
    File names;
    if (!folder.empty()) {
        trace = File::open_unshared(folder + "log.css", File::Mode::CreateEmpty);
        names = File::open_unshared(folder + "Names.txt", File::Mode::CreateEmpty);
        if (!trace.is_open() || !names.is_open())
            throw std::runtime_error("cannot open the trace files in " + folder);
    }
    CurlHttpClient http(kCredentials, client_options(target));
    NullScreen screen;
    WebChannel web(http, screen, ApiHosts{target.host, target.host});
    std::int32_t total = 0;
    std::int32_t countdown = 0;
    FollowerDownload d{web, trace, names, saved, current, total, countdown};
    if (getfollowers(d, target.channel_id, 0) != kDownloadDone ||
        current.count() != static_cast<std::size_t>(kFollowers))
        throw std::runtime_error("the sync did not load " + std::to_string(kFollowers) +
                                 " followers (got " + std::to_string(current.count()) + ")");
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The URLs of the records of a "log.css" trace: each record is "\n\nURL\n\nBODY".
std::vector<std::string> trace_urls(const std::string& trace) {
    std::vector<std::string> urls;
    std::size_t pos = trace.find("\n\nhttps://");
    while (pos != std::string::npos) {
        const std::size_t start = pos + 2;
        const std::size_t end = trace.find("\n\n", start);
        if (end == std::string::npos)
            break;
        urls.push_back(trace.substr(start, end - start));
        pos = trace.find("\n\nhttps://", end + 2);
    }
    return urls;
}

// The simulator with the largest list, the channel's id, and a saved list from a first
// (untimed) download, also stored as the channel's follower file for the memory run.
struct World {
    test::SimProcess sim{{"--followers", std::to_string(kFollowers), "--generation", "0"}};
    test::TempDir dir;
    SyncTarget target;
    foll_list saved;

    World() {
        target.host = sim.host();
        target.ca_file = sim.ca_file();
        {
            CurlHttpClient http(kCredentials, client_options(target));
            NullScreen screen;
            WebChannel web(http, screen, ApiHosts{target.host, target.host});
            if (getID(web, kChannel, target.channel_id) != 1 || target.channel_id <= 0)
                throw std::runtime_error("the simulator gave no channel id");
        }
        foll_list first;
        sync_once(target, dir.dir(), saved, first);
        int i = 0;
        for (const foll_entry& e : first)
            foll_create(saved, e.name, e.user_id,
                        i++ % 8 == 0 ? "met at the summer stream, likes speedruns" : "");
        if (!foll_save(saved, DataDir(dir.dir()), kChannel))
            throw std::runtime_error("cannot store the saved list");
    }
    std::string total_url() const {
        return "https://" + target.host + "/kraken/channels/" + std::to_string(target.channel_id) +
               "/follows?limit=1&offset=0";
    }
};

World& world() {
    static World w;
    return w;
}

void sync_ours(benchmark::State& state) {
    try {
        World& w = world();
        double seconds = 0;
        for (auto _ : state) {
            foll_list current;
            const auto start = std::chrono::steady_clock::now();
            sync_once(w.target, w.dir.dir(), w.saved, current);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(took.count());
            seconds += took.count();
        }
        const auto pages =
            static_cast<double>(trace_urls(read_whole(w.dir.file("log.css"))).size());
        state.counters["pages"] = pages;
        // A reply held back until the client's delayed acknowledgement shows here as 40 ms
        // or more per request, on both sides.
        state.counters["ms_per_request"] = seconds * 1e3 / (pages + 1) / state.iterations();
        state.counters["target_le_ratio"] = kTargetRatio;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// The same sync with both trace files closed (their writes go nowhere): how much of
// "sync/ours" the trace files take.
void sync_without_trace_files(benchmark::State& state) {
    try {
        World& w = world();
        for (auto _ : state) {
            foll_list current;
            const auto start = std::chrono::steady_clock::now();
            sync_once(w.target, "", w.saved, current);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(took.count());
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// A value in a curl config file: double-quoted, with backslash and quote escaped.
std::string config_value(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

int run_command(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        throw std::runtime_error("lost " + args[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void sync_reference(benchmark::State& state) {
    try {
        World& w = world();
        // The pages of the latest ours-run (or of the first download when it ran alone).
        std::vector<std::string> urls = trace_urls(read_whole(w.dir.file("log.css")));
        if (urls.empty())
            throw std::runtime_error("no page URLs in the trace");
        urls.insert(urls.begin(), w.total_url());
        std::ostringstream config;
        config << "http1.1\nsilent\nshow-error\nfail\nnoproxy = \"*\"\n"
               << "cacert = " << config_value(w.target.ca_file) << "\n"
               << "header = \"Accept: application/vnd.twitchtv.v5+json\"\n"
               << "header = \"User-Agent: Lumacast/0.1.0\"\n"
               << "header = " << config_value("Client-ID: " + kCredentials.client_id) << "\n"
               << "header = " << config_value("OAuth: " + kCredentials.access_token) << "\n"
               << "header = \"Accept-Encoding: identity\"\n";
        for (const std::string& url : urls)
            config << "url = " << config_value(url) << "\noutput = \"/dev/null\"\n";
        const std::string config_file = w.dir.file("curl.config");
        std::ofstream(config_file, std::ios::binary) << config.str();

        double seconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const int rc = run_command({"curl", "-K", config_file});
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (rc != 0)
                throw std::runtime_error("curl ended with status " + std::to_string(rc));
            state.SetIterationTime(took.count());
            seconds += took.count();
        }
        state.counters["requests"] = static_cast<double>(urls.size());
        state.counters["ms_per_request"] =
            seconds * 1e3 / static_cast<double>(urls.size()) / state.iterations();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// VmHWM / VmRSS of this process in kB.
long status_kb(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// The child: --measure-sync HOST CA_FILE CHANNEL_ID FOLDER. Loads the channel's follower
// file from FOLDER, runs one sync and prints its memory figures.
int measure_sync(char** argv) {
    const long start_kb = status_kb("VmHWM");
    SyncTarget target{argv[0], argv[1], std::atoll(argv[2])};
    const std::string folder = argv[3];
    foll_list saved;
    if (!foll_load(saved, DataDir(folder), kChannel) ||
        saved.count() != static_cast<std::size_t>(kFollowers)) {
        std::cerr << "cannot load the saved list from " << folder << "\n";
        return 1;
    }
    const long loaded_kb = status_kb("VmRSS");
    const std::string work = folder + "memory-";
    foll_list current;
    sync_once(target, work, saved, current);
    const long end_kb = status_kb("VmRSS");
    std::cout << "start_kb=" << start_kb << " loaded_kb=" << loaded_kb << " end_kb=" << end_kb
              << " peak_kb=" << status_kb("VmHWM") << std::endl;
    return 0;
}

void sync_memory(benchmark::State& state) {
    try {
        World& w = world();
        std::string text;
        for (auto _ : state) {
            int fds[2];
            if (::pipe(fds) != 0)
                throw std::runtime_error("pipe failed");
            std::vector<std::string> args = {"/proc/self/exe",
                                             "--measure-sync",
                                             w.target.host,
                                             w.target.ca_file,
                                             std::to_string(w.target.channel_id),
                                             w.dir.dir()};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            pid_t pid = -1;
            const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(fds[1]);
            if (rc != 0) {
                ::close(fds[0]);
                throw std::runtime_error("cannot start the measuring process");
            }
            char buffer[256];
            ssize_t n = 0;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            ::close(fds[0]);
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                throw std::runtime_error("the measuring process failed");
        }
        const auto value = [&](const std::string& key) {
            const std::size_t at = text.find(key + "=");
            if (at == std::string::npos)
                throw std::runtime_error("no " + key + " in: " + text);
            return std::strtod(text.c_str() + at + key.size() + 1, nullptr) / 1024.0;
        };
        state.counters["start_MB"] = value("start_kb");
        state.counters["saved_loaded_MB"] = value("loaded_kb");
        state.counters["after_sync_MB"] = value("end_kb");
        state.counters["peak_MB"] = value("peak_kb");
        state.counters["target_lt_peak_MB"] = kTargetPeakMB;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

bool register_all() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    // Each run is over six hundred requests; three runs give a steady mean.
    RegisterBenchmark("sync/ours", sync_ours)->Unit(ms)->UseManualTime()->Iterations(3);
    RegisterBenchmark("sync/reference", sync_reference)->Unit(ms)->UseManualTime()->Iterations(3);
    RegisterBenchmark("sync_without_trace_files", sync_without_trace_files)
        ->Unit(ms)
        ->UseManualTime()
        ->Iterations(3);
    RegisterBenchmark("sync_memory", sync_memory)->Unit(ms)->Iterations(1);
    return true;
}

const bool registered = register_all();

} // namespace
} // namespace lc

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN); // as the program does: curl is told not to touch signals
    if (argc == 6 && std::string_view(argv[1]) == "--measure-sync") {
        try {
            return lc::measure_sync(argv + 2);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
