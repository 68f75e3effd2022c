// One chatter poll's view at its largest: build_chatter_view over a chatter-list answer with
// 8,192 viewers (the most a poll reads) and 16 moderators, against 61,600 followers and a
// bot list of 1,000 entries, bots hidden (the program's default).
//
// "online/ours": build_chatter_view.
// "online/reference": the same view built with the lookups the original made: the bot list
// and the follower list scanned from the start, name by name, letter case ignored. Its view
// is checked against ours once before it is timed.
// The counters of "online/ours" also show how many times operator new ran during one
// build_chatter_view after a warm-up, for this answer and for one of 16 viewers: a poll
// must allocate nothing per name.

#include "api/chatter_view.h"
#include "api/v5/v5_chatters.h"
#include "base/text.h"
#include "bench_names.h"
#include "followers/bot_list.h"
#include "followers/follower_list.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {
// Every operator new of this executable; read around one call of the code measured.
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace lc {
namespace {

constexpr int kFollowers = 61600;
constexpr int kViewers = 8192;
constexpr int kModerators = 16;
constexpr int kBots = 1000;
constexpr int kBuiltInBots = static_cast<int>(default_bots.size());
constexpr double kTargetMs = 5;

void append_array(std::string& out, std::string_view key, const std::vector<std::string>& names) {
    out += '"';
    out += key;
    out += "\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i ? ",\"" : "\"") + names[i] + '"';
    }
    out += ']';
}

// A chatter-list answer in the service's compact form. Of the viewers, every second one
// follows the channel, every 40th is a bot of the list, the others are guests.
std::string answer(int viewers) {
    std::vector<std::string> mods;
    for (int i = 0; i < kModerators; ++i)
        mods.push_back(ascii_fold(bench::follower_name(i * 1013 % kFollowers)));
    std::vector<std::string> views;
    for (int i = 0; i < viewers; ++i) {
        if (i % 40 == 3)
            views.push_back(i % 80 == 3 ? "nightbot"
                                        : "benchbot_" + std::to_string(kBuiltInBots +
                                                                       i % (kBots - kBuiltInBots)));
        else if (i % 2 == 0)
            views.push_back(ascii_fold(bench::follower_name(i * 7 % kFollowers)));
        else
            views.push_back("guest_" + std::to_string(i));
    }
    std::string out = "{\"_links\":{},\"chatter_count\":" + std::to_string(viewers + kModerators) +
                      ",\"chatters\":{\"broadcaster\":[\"vardo\"],\"vips\":[],";
    append_array(out, "moderators", mods);
    out += ",\"staff\":[],\"admins\":[],\"global_mods\":[],";
    append_array(out, "viewers", views);
    return out + "}}";
}

struct World {
    foll_list followers;
    BotList bots; // the built-in entries, then more up to kBots
    std::string big = answer(kViewers);
    std::string small = answer(16);
    World() {
        for (int i = 0; i < kFollowers; ++i)
            foll_create(followers, bench::follower_name(i), 100000 + i,
                        i % 8 == 0 ? "since the first stream" : "");
        for (int i = kBuiltInBots; i < kBots; ++i)
            bots.add("benchbot_" + std::to_string(i));
    }
};

const World& world() {
    static const World w;
    return w;
}

// ---- the naive reference -------------------------------------------------------------

namespace reference {

bool is_bot(const BotList& bots, std::string_view name) {
    for (const std::string& entry : bots.entries())
        if (equals_ascii_nocase(entry, name))
            return true;
    return false;
}

const foll_entry* find_follower(const foll_list& followers, std::string_view name) {
    for (const foll_entry& e : followers)
        if (equals_ascii_nocase(e.name, name))
            return &e;
    return nullptr;
}

void line(std::string& view, std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto p : pieces)
        size += p.size();
    if (view.size() + size > kChatterViewMaxBytes)
        return;
    for (auto p : pieces)
        view += p;
}

int build_chatter_view(std::string_view text, const BotList& bots, const foll_list& followers,
                       bool hide_bots, chatter_table& names, std::string& view) {
    static constexpr std::string_view dashes = "----------------------------";
    view.clear();
    const int moderators = read_name_array(text, "moderators", names);
    line(view, {"Moderators: ", std::to_string(moderators), "\n", dashes, "\n"});
    for (int i = 0; i < moderators; ++i) {
        const std::string_view name = names[static_cast<std::size_t>(i)];
        const foll_entry* f = find_follower(followers, name);
        if (f && !f->comment.empty())
            line(view, {name, " * ", f->comment, " *", "\n"});
        else
            line(view, {name, "\n"});
    }
    const int chatters = read_name_array(text, "viewers", names);
    if (chatters == 0) {
        line(view, {"\nChatters: 0"});
        return 0;
    }
    int hidden = 0;
    if (hide_bots)
        for (int i = 0; i < chatters; ++i)
            hidden += is_bot(bots, names[static_cast<std::size_t>(i)]) ? 1 : 0;
    line(view, {"\nChatters: ", std::to_string(chatters - hidden),
                "   Bots: ", std::to_string(hidden), "\n", dashes, "\n"});
    for (int i = 0; i < chatters; ++i) {
        const std::string_view name = names[static_cast<std::size_t>(i)];
        const bool bot = is_bot(bots, name);
        if (bot && hide_bots)
            continue;
        const foll_entry* f = find_follower(followers, name);
        const std::string_view mark = bot ? " | BOT" : "";
        if (!f)
            line(view, {name, mark, " (NOF)", "\n"});
        else if (!f->comment.empty())
            line(view, {name, mark, " | ", f->comment, "\n"});
        else
            line(view, {name, mark, "\n"});
    }
    return chatters - hidden;
}

} // namespace reference

// ---- benchmarks ----------------------------------------------------------------------

// operator new calls during one build_chatter_view of `text`, after a warm-up call.
long allocations_of_one_view(const World& w, const std::string& text, chatter_table& names,
                             std::string& view) {
    build_chatter_view(text, w.bots, w.followers, true, names, view);
    const long before = allocations.load();
    build_chatter_view(text, w.bots, w.followers, true, names, view);
    return allocations.load() - before;
}

void online_ours(benchmark::State& state) {
    const World& w = world();
    auto names = std::make_unique<chatter_table>();
    std::string view;
    int chatters = 0;
    for (auto _ : state) {
        chatters = build_chatter_view(w.big, w.bots, w.followers, true, *names, view);
        benchmark::DoNotOptimize(view.data());
    }
    const long big = allocations_of_one_view(w, w.big, *names, view);
    const long small = allocations_of_one_view(w, w.small, *names, view);
    state.counters["chatters_shown"] = chatters;
    state.counters["allocations_per_poll"] = static_cast<double>(big);
    state.counters["allocations_per_poll_of_16"] = static_cast<double>(small);
    state.counters["allocations_per_name"] =
        static_cast<double>(big - small) / static_cast<double>(kViewers - 16);
    state.counters["target_le_allocations_per_name"] = 0;
    state.counters["target_lt_ms"] = kTargetMs;
}

void online_reference(benchmark::State& state) {
    const World& w = world();
    auto names = std::make_unique<chatter_table>();
    std::string ours;
    std::string view;
    const int count = build_chatter_view(w.big, w.bots, w.followers, true, *names, ours);
    if (reference::build_chatter_view(w.big, w.bots, w.followers, true, *names, view) != count ||
        view != ours) {
        state.SkipWithError("the reference builds another view than ours");
        return;
    }
    for (auto _ : state) {
        reference::build_chatter_view(w.big, w.bots, w.followers, true, *names, view);
        benchmark::DoNotOptimize(view.data());
    }
}

bool register_all() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    // Five runs, counted by their median: one poll is short enough to be upset by anything
    // else that runs on the machine.
    RegisterBenchmark("online/ours", online_ours)
        ->Unit(ms)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    // Every follower lookup of a guest walks all 61,600 followers: about a second a view.
    RegisterBenchmark("online/reference", online_reference)->Unit(ms)->UseRealTime()->Iterations(2);
    return true;
}

const bool registered = register_all();

} // namespace
} // namespace lc

BENCHMARK_MAIN();
