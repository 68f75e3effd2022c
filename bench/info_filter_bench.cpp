// The info window's search at the largest list size of the first API, 61,600 followers, and
// at a million (today's API has no limit), filtered by name as each key is typed.
//
// "filter/ours": FollowerTable::set_filter, one keystroke per iteration, walking the texts a
// user types ("s", "sk", "sky", ... "sky_12", then back to empty), so the time is the mean
// of one keystroke over narrow and wide matches.
// "filter/reference": the naive search of the same texts: for each follower a lower-cased
// copy of its name, searched for the lower-cased text. Its rows are checked against ours
// once before it is timed.
// "filter_fill" and "filter_sort_by_name": filling the table when the window is activated,
// and a click on the login header. The "_1m" names: the same at 1,000,000 followers.

#include "bench_names.h"
#include "info/follower_table.h"

#include <benchmark/benchmark.h>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace lc {
namespace {

constexpr int kFollowers = 61600;
constexpr int kMillion = 1000000;
constexpr double kTargetMs = 50;
const std::vector<std::string> kKeystrokes = {"s",      "sk",    "sky",  "sky_", "sky_1",
                                              "sky_12", "sky_1", "sky_", "",     "N",
                                              "No",     "Nov",   "Nova", "Nova9"};

const foll_list& followers(int count) {
    static std::map<int, foll_list> lists;
    foll_list& l = lists[count];
    if (l.empty())
        for (int i = 0; i < count; ++i)
            foll_create(l, bench::follower_name(i), 100000 + i, i % 8 == 0 ? "regular" : "");
    return l;
}

std::string lowered(std::string_view text) {
    std::string out;
    for (char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::uint32_t> reference_filter(const foll_list& list, std::string_view text) {
    const std::string needle = lowered(text);
    std::vector<std::uint32_t> rows;
    std::uint32_t i = 0;
    for (const foll_entry& e : list) {
        if (lowered(e.name).find(needle) != std::string::npos)
            rows.push_back(i);
        ++i;
    }
    return rows;
}

void filter_ours(benchmark::State& state, int count) {
    FollowerTable table;
    table.assign(followers(count));
    std::size_t k = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        table.set_filter(kKeystrokes[k]);
        shown += table.shown().size();
        k = (k + 1) % kKeystrokes.size();
    }
    benchmark::DoNotOptimize(shown);
    state.counters["rows"] = count;
    state.counters["target_lt_ms"] = kTargetMs;
}

void filter_reference(benchmark::State& state, int count) {
    const foll_list& list = followers(count);
    FollowerTable table;
    table.assign(list);
    for (const std::string& text : kKeystrokes) {
        table.set_filter(text);
        if (reference_filter(list, text) != table.shown()) {
            state.SkipWithError(("the reference finds other rows for '" + text + "'").c_str());
            return;
        }
    }
    std::size_t k = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        shown += reference_filter(list, kKeystrokes[k]).size();
        k = (k + 1) % kKeystrokes.size();
    }
    benchmark::DoNotOptimize(shown);
    state.counters["rows"] = count;
}

// Filling the table when the window is activated: a copy of the list and its folded names.
void filter_fill(benchmark::State& state, int count) {
    for (auto _ : state) {
        FollowerTable table;
        table.assign(followers(count));
        benchmark::DoNotOptimize(table.total());
    }
}

// A click on the login header: every follower ordered by name, letter case ignored.
void filter_sort_by_name(benchmark::State& state, int count) {
    FollowerTable table;
    table.assign(followers(count));
    bool ascending = true;
    for (auto _ : state) {
        table.sort(FollowerColumn::Name, ascending);
        ascending = !ascending;
    }
}

bool register_all() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    for (const auto& [suffix, count] : {std::pair{"", kFollowers}, std::pair{"_1m", kMillion}}) {
        const std::string s = suffix;
        RegisterBenchmark(("filter" + s + "/ours").c_str(), filter_ours, count)
            ->Unit(ms)
            ->UseRealTime();
        RegisterBenchmark(("filter" + s + "/reference").c_str(), filter_reference, count)
            ->Unit(ms)
            ->UseRealTime();
        RegisterBenchmark(("filter_fill" + s).c_str(), filter_fill, count)->Unit(ms)->UseRealTime();
        RegisterBenchmark(("filter_sort_by_name" + s).c_str(), filter_sort_by_name, count)
            ->Unit(ms)
            ->UseRealTime();
    }
    return true;
}

const bool registered = register_all();

} // namespace
} // namespace lc

BENCHMARK_MAIN();
