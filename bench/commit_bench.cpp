// How long a background sync's commit holds up the window's thread at a million followers:
// the sync found 10 followers lost and 10 new, so the list is compared, its change lines
// logged and its follower file (about 40 MB) written again, in a temporary folder.
//
// "commit_window_thread/reference": SyncOwner::commit_list, the whole commit on the calling
// thread, as the window ran it before.
// "commit_window_thread/ours": what the window's thread still does: the stage and the finish
// (the list taken over, the observers told). The store in between runs on a thread of its own
// and is not counted; "commit_store" times it alone.

#include "bench_names.h"
#include "followers/follower_file.h"
#include "followers/follower_list.h"
#include "support/temp_dir.h"
#include "sync/sync_owner.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace lc {
namespace {

constexpr int kFollowers = 1000000;
constexpr int kChanged = 10; // lost, and as many new
constexpr double kTargetMs = 100;
constexpr std::string_view kChannel = "benchchannel";

struct World {
    test::TempDir tmp;
    DataDir dir{tmp.dir()};
    foll_list stored; // the list in memory and in the file before each commit
    foll_list found;  // what the sync found

    World() {
        for (int i = 0; i < kChanged; ++i)
            foll_create(found, bench::follower_name(kFollowers + i), 5000000000 + i, "");
        for (int i = 0; i < kFollowers; ++i) {
            const std::string name = bench::follower_name(i);
            const UserId id = 100000 + static_cast<UserId>(i) * 37;
            const std::string comment = i % 8 == 0 ? "regular since season 3" : "";
            foll_create(stored, name, id, comment).followed_at = 1600000000 - i;
            if (i % (kFollowers / kChanged) != 5)
                foll_create(found, name, id, "").followed_at = 1600000000 - i;
        }
        if (!foll_save(stored, dir, kChannel))
            throw std::runtime_error("cannot store the follower file in " + tmp.dir());
    }
};

World& world() {
    static World w;
    return w;
}

// The channel as each commit finds it: the stored list in memory, whole.
struct Channel {
    FollowerSync s;
    SyncOwner owner;
    SyncListener label{[](const SyncCommitted& c) {
        benchmark::DoNotOptimize(c.total);
    }};

    explicit Channel(World& w) : owner(s, w.dir) {
        s.channel_name = kChannel;
        s.channel_id = 77;
        s.followers_complete = true;
        s.current_followers = w.stored;
        owner.add_observer(label, SyncOwner::Tier::Keep);
    }
};

const DateSource kDate = [] {
    return std::string("Sunday 07.03.2027");
};

void check(const Committed& c, benchmark::State& state) {
    if (c.outcome != Committed::Outcome::Stored || c.added != kChanged)
        state.SkipWithError(("the commit did not store the changes: " + c.error).c_str());
}

// Which part of a commit a benchmark times.
enum class Part {
    Whole,        // commit_list on the calling thread
    WindowThread, // the stage and the finish
    Store,        // the store alone, on a thread of its own
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Commit(benchmark::State& state, Part part) {
    World& w = world();
    for (auto _ : state) {
        auto channel = std::make_unique<Channel>(w);
        foll_list found = w.found;
        double timed = 0;
        auto start = std::chrono::steady_clock::now();
        if (part == Part::Whole) {
            check(channel->owner.commit_list(SyncSource::Background, std::move(found), kFollowers,
                                             kDate),
                  state);
            timed = seconds_since(start);
        } else {
            Hold held = Hold::None;
            const std::unique_ptr<StagedCommit> staged = channel->owner.stage(
                SyncSource::Background, std::move(found), kFollowers, kDate, held);
            if (!staged) {
                state.SkipWithError("the commit was held");
                break;
            }
            const double staging = seconds_since(start);
            start = std::chrono::steady_clock::now();
            std::thread([&staged] { staged->store(); }).join();
            const double storing = seconds_since(start);
            start = std::chrono::steady_clock::now();
            check(channel->owner.finish(*staged), state);
            timed = part == Part::Store ? storing : staging + seconds_since(start);
        }
        state.SetIterationTime(timed);
        channel.reset();
    }
    state.counters["followers"] = kFollowers;
    if (part == Part::WindowThread)
        state.counters["target_le_ms"] = kTargetMs;
}
BENCHMARK_CAPTURE(BM_Commit, whole, Part::Whole)
    ->Name("commit_window_thread/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Commit, window_thread, Part::WindowThread)
    ->Name("commit_window_thread/ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Commit, store, Part::Store)
    ->Name("commit_store")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace lc

BENCHMARK_MAIN();
