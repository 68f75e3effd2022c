// The info window's search at the largest list size: 61,600 followers, filtered by name as
// each key is typed.
//
// "filter/ours": FollowerTable::set_filter, one keystroke per iteration, walking the texts a
// user types ("s", "sk", "sky", ... "sky_12", then back to empty), so the time is the mean
// of one keystroke over narrow and wide matches.
// "filter/reference": the naive search of the same texts: for each follower a lower-cased
// copy of its name, searched for the lower-cased text. Its rows are checked against ours
// once before it is timed.
// "filter_fill" and "filter_sort_by_name": filling the table when the window is activated,
// and a click on the login header.

#include "bench_names.h"
#include "info/follower_table.h"

#include <benchmark/benchmark.h>
#include <cctype>
#include <string>
#include <vector>

namespace lc {
namespace {

constexpr int kFollowers = 61600;
constexpr double kTargetMs = 50;
const std::vector<std::string> kKeystrokes = {"s",      "sk",    "sky",  "sky_", "sky_1",
                                              "sky_12", "sky_1", "sky_", "",     "N",
                                              "No",     "Nov",   "Nova", "Nova9"};

const foll_list& followers() {
    static const foll_list list = [] {
        foll_list l;
        for (int i = 0; i < kFollowers; ++i)
            foll_create(l, bench::follower_name(i), 100000 + i, i % 8 == 0 ? "regular" : "");
        return l;
    }();
    return list;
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

void filter_ours(benchmark::State& state) {
    FollowerTable table;
    table.assign(followers());
    std::size_t k = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        table.set_filter(kKeystrokes[k]);
        shown += table.shown().size();
        k = (k + 1) % kKeystrokes.size();
    }
    benchmark::DoNotOptimize(shown);
    state.counters["rows"] = kFollowers;
    state.counters["target_lt_ms"] = kTargetMs;
}

void filter_reference(benchmark::State& state) {
    const foll_list& list = followers();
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
    state.counters["rows"] = kFollowers;
}

// Filling the table when the window is activated: a copy of the list and its folded names.
void filter_fill(benchmark::State& state) {
    for (auto _ : state) {
        FollowerTable table;
        table.assign(followers());
        benchmark::DoNotOptimize(table.total());
    }
}

// A click on the login header: every follower ordered by name, letter case ignored.
void filter_sort_by_name(benchmark::State& state) {
    FollowerTable table;
    table.assign(followers());
    bool ascending = true;
    for (auto _ : state) {
        table.sort(FollowerColumn::Name, ascending);
        ascending = !ascending;
    }
}

bool register_all() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    RegisterBenchmark("filter/ours", filter_ours)->Unit(ms)->UseRealTime();
    RegisterBenchmark("filter/reference", filter_reference)->Unit(ms)->UseRealTime();
    RegisterBenchmark("filter_fill", filter_fill)->Unit(ms)->UseRealTime();
    RegisterBenchmark("filter_sort_by_name", filter_sort_by_name)->Unit(ms)->UseRealTime();
    return true;
}

const bool registered = register_all();

} // namespace
} // namespace lc

BENCHMARK_MAIN();
