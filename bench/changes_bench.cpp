// Change detection after a download at the largest list size: compare_and_log over a saved
// and a current list of 61,600 followers each, of which 1% were lost, 1% are new and 0.5%
// renamed, appending the change lines to the channel's change log and storing the current
// list as its follower file, in a temporary folder.
//
// "changes/ours": compare_and_log as the program calls it.
// "changes/reference": the naive comparison: for each saved follower a linear scan of the
// current list by user id, then for each current follower a linear scan of the saved list;
// the same lines, one write per line, and the same follower file store. Its output is
// checked against ours once before it is timed.
// "changes_store_only": the follower file store alone (part of both sides): it is written
// to a temporary file, flushed to disk with fsync and renamed over the old one.

#include "bench_names.h"
#include "followers/change_log.h"
#include "followers/follower_file.h"
#include "followers/follower_list.h"
#include "platform/file.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lc {
namespace {

constexpr int kFollowers = 61600;
constexpr int kLost = kFollowers / 100;    // 1%
constexpr int kNew = kFollowers / 100;     // 1%
constexpr int kRenamed = kFollowers / 200; // 0.5%
constexpr double kTargetMs = 20;
constexpr std::string_view kChannel = "benchchannel";

struct Lists {
    foll_list saved;
    foll_list current;
    Lists() {
        // The newest follows come first, as the service lists them; a new follower is one
        // the saved list does not have yet.
        for (int i = 0; i < kNew; ++i)
            foll_create(current, bench::follower_name(kFollowers + i), 500000000 + i, "");
        int lost = 0;
        int renamed = 0;
        for (int i = 0; i < kFollowers; ++i) {
            const std::string name = bench::follower_name(i);
            const std::int32_t id = 100000 + i * 37;
            const std::string comment =
                i % 8 == 0 ? "regular since season " + std::to_string(i % 9) : "";
            foll_create(saved, name, id, comment);
            if (i % 100 == 50 && lost < kLost) {
                ++lost;
                continue;
            }
            if (i % 200 == 7 && renamed < kRenamed) {
                ++renamed;
                foll_create(current, name + "_new", id, comment);
                continue;
            }
            foll_create(current, name, id, comment);
        }
        if (saved.count() != static_cast<std::size_t>(kFollowers) ||
            current.count() != static_cast<std::size_t>(kFollowers))
            throw std::logic_error("the lists do not have the planned size");
    }
};

const Lists& lists() {
    static const Lists l;
    return l;
}

// ---- the naive reference -------------------------------------------------------------

namespace reference {

const foll_entry* scan_id(const foll_list& list, std::int32_t user_id) {
    for (const foll_entry& e : list)
        if (e.user_id == user_id)
            return &e;
    return nullptr;
}

void write_line(File& log, const DateSource& date, std::string_view what, std::string_view name,
                std::string_view tail) {
    std::string line = date();
    line += what;
    line += name;
    line += tail;
    line += '\n';
    log.write(line);
}

std::string id_text(std::int32_t id) {
    char digits[16] = {','};
    const auto end = std::to_chars(digits + 1, digits + sizeof digits, id).ptr;
    return std::string(digits, end);
}

bool compare_and_log(File& log, const DataDir& dir, std::string_view channel,
                     const foll_list& saved, const foll_list& current, const DateSource& date) {
    log.close();
    log = File::open_unshared(changes_file_path(dir, channel), File::Mode::OpenOrCreate);
    log.seek_end();
    if (!saved.empty() && !current.empty()) {
        for (const foll_entry& before : saved) {
            const foll_entry* now = scan_id(current, before.user_id);
            if (!now)
                write_line(log, date, ": Follower lost ", before.name, id_text(before.user_id));
            else if (now->name != before.name)
                write_line(log, date, ": Follower ", before.name, " renamed to " + now->name);
        }
        for (const foll_entry& now : current)
            if (!scan_id(saved, now.user_id))
                write_line(log, date, ": New Follower ", now.name, id_text(now.user_id));
    }
    return foll_save(current, dir, channel).ok();
}

} // namespace reference

// ---- benchmarks ----------------------------------------------------------------------

struct Folder {
    test::TempDir tmp;
    DataDir dir{tmp.dir()};
    std::string log_path() const { return changes_file_path(dir, kChannel); }
    // Empties the change log (closing it first: it is held unshared).
    void reset_log(File& log) const {
        log.close();
        std::ofstream(log_path(), std::ios::binary | std::ios::trunc);
    }
    std::string read_log() const {
        std::ifstream in(log_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

constexpr int kExpectedLines = kLost + kRenamed + kNew;

int line_count(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n' ? 1 : 0;
    return n;
}

void changes_ours(benchmark::State& state) {
    const Lists& l = lists();
    const Folder folder;
    const DateSource date = current_date();
    File log;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset_log(log);
        state.ResumeTiming();
        if (!compare_and_log(log, folder.dir, kChannel, l.saved, l.current, date))
            state.SkipWithError("the follower file was not stored");
    }
    log.close();
    const int lines = line_count(folder.read_log());
    if (lines != kExpectedLines)
        state.SkipWithError(("wrong number of change lines: " + std::to_string(lines)).c_str());
    state.counters["lines"] = lines;
    state.counters["target_lt_ms"] = kTargetMs;
}

void changes_reference(benchmark::State& state) {
    const Lists& l = lists();
    const Folder folder;
    // Both sides once with a fixed date, so that their lines can be compared byte for byte.
    const DateSource fixed_date = [] {
        return std::string("Sunday 07.03.2027");
    };
    File log;
    if (!compare_and_log(log, folder.dir, kChannel, l.saved, l.current, fixed_date)) {
        state.SkipWithError("our change detection could not store its list");
        return;
    }
    log.close();
    const std::string ours = folder.read_log();
    folder.reset_log(log);
    reference::compare_and_log(log, folder.dir, kChannel, l.saved, l.current, fixed_date);
    log.close();
    if (folder.read_log() != ours) {
        state.SkipWithError("the reference writes other lines than ours");
        return;
    }
    const DateSource date = current_date();
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset_log(log);
        state.ResumeTiming();
        if (!reference::compare_and_log(log, folder.dir, kChannel, l.saved, l.current, date))
            state.SkipWithError("the follower file was not stored");
    }
    log.close();
    state.counters["lines"] = line_count(folder.read_log());
}

void changes_store_only(benchmark::State& state) {
    const Lists& l = lists();
    const Folder folder;
    for (auto _ : state)
        if (!foll_save(l.current, folder.dir, kChannel))
            state.SkipWithError("the follower file was not stored");
}

bool register_all() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    // Five runs each, counted by their median (the fsync makes single runs uneven).
    RegisterBenchmark("changes/ours", changes_ours)
        ->Unit(ms)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    // About n² / 2 id comparisons each way: seconds, so one run.
    RegisterBenchmark("changes/reference", changes_reference)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(1);
    RegisterBenchmark("changes_store_only", changes_store_only)
        ->Unit(ms)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    return true;
}

const bool registered = register_all();

} // namespace
} // namespace lc

BENCHMARK_MAIN();
