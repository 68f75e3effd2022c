// The follower list at its largest (61,600 followers, the most the download fetches):
// building, saving, loading and searching it, each beside a naive reference that works as a
// plain linked list of fixed records would: appending walks to the tail, searches scan from
// the head, the file is written one line per write call and read one byte per read call.
//
// Benchmarks are named "<operation>/ours" and "<operation>/reference"; bench/run.sh prints
// the ratio of each pair.

#include "base/text.h"
#include "followers/follower_file.h"
#include "followers/follower_list.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Both load benchmarks compare their resulting count with this number, so a short or doubled load
// is reported as an error instead of being timed as a good run.
constexpr int kFollowers = 61600;
// The reference's searches take about n²/2 steps; they are timed on every kSample-th name
// or id (spread evenly over the list, so the mean walk is the same) and scaled up.
constexpr int kSample = 16;

// One source record. Both lists are filled from the same records, so each pair of benchmarks works
// on equal input.
struct Follower {
    std::string name;
    std::int32_t user_id;
    std::string comment;
};

// Built on the first call and then shared by reference, so later calls cost no more than a check.
const std::vector<Follower>& followers() {
    static const std::vector<Follower> all = [] {
        std::vector<Follower> v;
        v.reserve(kFollowers);
        // The multiplication scatters the names so they are not in numeric order, and they stay
        // distinct because 1000003 is prime and larger than i. For i = 127, 127 * 7919 = 1005713
        // leaves 5710, giving "Follower_5710" with id 101651. The largest product, 61599 * 7919 =
        // 487802481, still fits an int.
        for (int i = 0; i < kFollowers; ++i)
            v.push_back({"Follower_" + std::to_string(i * 7919 % 1000003), 100000 + i * 13,
                         i % 8 == 0 ? "note on follower " + std::to_string(i) : ""});
        return v;
    }();
    return all;
}

// A folder for the files, removed with them at exit.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the string must be writable and holds
        // the real folder name afterwards.
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "lumacast-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        // The closing slash lets callers append a bare file name to path().
        path_ = tmpl + "/";
    }
    ~TempFolder() {
        // With an error code the removal reports failure without throwing a filesystem error out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The folder is created on the first call and shared by the save and load benchmarks. As a
// function-local static it lives until the program exits.
std::string data_dir() {
    static const TempFolder folder;
    return folder.path();
}

// ---- the naive reference -------------------------------------------------------------

namespace reference {

// A record of fixed size: a name keeps at most 255 characters and a comment at most 127, each
// followed by a terminating zero.
struct entry {
    entry* next = nullptr;
    std::int32_t user_id = 0;
    char name[256] = {};
    char comment[128] = {};
};

// Owns its entries through the chain from first, but has no destructor: whoever fills a list must
// call clr. No tail is stored, which is why create has to walk.
struct list {
    entry* first = nullptr;
    std::int32_t count = 0;
};

// Cuts text that does not fit and always terminates it, so a 300-character name in a 256-byte
// field keeps 255. The size must be at least 1, or size - 1 would wrap around.
void copy_text(char* field, std::size_t size, std::string_view text) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void create(list& l, std::string_view name, std::int32_t user_id, std::string_view comment) {
    auto* e = new entry;
    copy_text(e->name, sizeof e->name, name);
    e->user_id = user_id;
    copy_text(e->comment, sizeof e->comment, comment);
    if (!l.first) {
        l.first = e;
    } else {
        // The walk makes building quadratic: filling the list with 61,600 entries follows about
        // 1.9 billion links in total.
        entry* tail = l.first;
        while (tail->next)
            tail = tail->next;
        tail->next = e;
    }
    ++l.count;
}

// Compares without regard to ASCII letter case. Reaching the zero in a means b ended at the same
// place, since the two characters have just compared equal.
bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (lc::ascii_lower(*a) != lc::ascii_lower(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

// Returns the first match in list order, or null after walking the whole list. The pointer is
// valid until clr frees the entry.
const entry* find(const list& l, const char* name) {
    for (const entry* e = l.first; e; e = e->next)
        if (same_name(e->name, name))
            return e;
    return nullptr;
}

const entry* find_id(const list& l, std::int32_t user_id) {
    for (const entry* e = l.first; e; e = e->next)
        if (e->user_id == user_id)
            return e;
    return nullptr;
}

void clr(list& l) {
    for (entry* e = l.first; e;) {
        // The link is read before the entry is deleted, because it lives inside that entry.
        entry* next = e->next;
        delete e;
        e = next;
    }
    l.first = nullptr;
    l.count = 0;
}

int open_locked(const std::string& path) {
    // Opens without truncating, so a file locked elsewhere keeps its contents. The lock request
    // does not wait: a lock already held gives -1, just as a failed open does. Closing the
    // descriptor releases the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void save(const list& l, const std::string& path) {
    if (l.count == 0)
        return;
    const int fd = open_locked(path);
    // The old contents are dropped once the lock is held; otherwise a shorter list would leave old
    // lines at the end.
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        throw std::runtime_error("cannot write " + path);
    // Large enough for the longest record: 255 for the name, 11 for the id, 127 for the comment,
    // three commas and a newline make 397 bytes.
    char line[1024];
    for (const entry* e = l.first; e; e = e->next) {
        char* p = line;
        // Copies text to the write position and moves p past it, without a terminator; the line's
        // length is later taken as p - line.
        const auto put = [&p](const char* text) {
            const std::size_t n = std::strlen(text);
            std::memcpy(p, text, n);
            p += n;
        };
        put(e->name);
        *p++ = ',';
        // to_chars writes no terminator and returns the position after the last digit, where the
        // next comma goes.
        p = std::to_chars(p, line + sizeof line, e->user_id).ptr;
        *p++ = ',';
        put(e->comment);
        *p++ = ',';
        *p++ = '\n';
        if (::write(fd, line, static_cast<std::size_t>(p - line)) != p - line)
            throw std::runtime_error("short write");
    }
    ::close(fd);
}

// One byte per read call, nothing read ahead.
const char* read_line(int fd) {
    // The result is valid until the next call, which clears and refills the same buffer; load
    // therefore copies it at once.
    static char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    char* p = buffer;
    // The last byte stays zero, so the text is terminated even when the buffer fills. A line of
    // more than 1023 bytes continues in the next call.
    while (p < buffer + sizeof buffer - 1) {
        // At the end of the file the bytes read so far are returned, or an empty string if there
        // were none.
        if (::read(fd, p, 1) != 1)
            break;
        // The byte after a carriage return overwrites it, so "\r\n" ends a line just as "\n" does.
        if (*p == '\r' && ::read(fd, p, 1) != 1)
            break;
        if (*p == '\n') {
            *p = '\0';
            break;
        }
        ++p;
    }
    return buffer;
}

void load(list& l, const std::string& path) {
    // Repeated loads into the same list start from empty; otherwise the second would give 123,200
    // entries.
    clr(l);
    const int fd = open_locked(path);
    if (fd < 0)
        throw std::runtime_error("cannot read " + path);
    for (;;) {
        char line[1024];
        copy_text(line, sizeof line, read_line(fd));
        // An empty line and the end of the file look the same here, and either ends the load.
        if (line[0] == '\0')
            break;
        // For "Follower_7919,100013,," the three searches find the commas after the name, the id
        // and the empty comment. Each search depends on the one before, so a short line leaves the
        // remaining pointers null.
        char* id = std::strchr(line, ',');
        char* comment = id ? std::strchr(id + 1, ',') : nullptr;
        char* end = comment ? std::strchr(comment + 1, ',') : nullptr;
        // Ends the name at its comma and moves id to the first digit.
        if (id)
            *id++ = '\0';
        if (comment)
            *comment++ = '\0';
        if (end)
            *end = '\0';
        // A missing id becomes 0 and a missing comment becomes empty. Each call walks to the tail
        // again, so loading is quadratic as well.
        create(l, line, id ? lc::decimal_to_int32(id) : 0, comment ? comment : "");
    }
    ::close(fd);
}

} // namespace reference

// ---- benchmarks ----------------------------------------------------------------------

void build_ours(benchmark::State& state) {
    for (auto _ : state) {
        lc::foll_list list;
        for (const Follower& f : followers())
            lc::foll_create(list, f.name, f.user_id, f.comment);
        // Uses the result so the compiler cannot discard the build as unused work.
        benchmark::DoNotOptimize(list.count());
    }
}

void build_reference(benchmark::State& state) {
    for (auto _ : state) {
        reference::list list;
        for (const Follower& f : followers())
            reference::create(list, f.name, f.user_id, f.comment);
        benchmark::DoNotOptimize(list.count);
        // Freeing the entries is kept out of the measured time, but must happen before the list
        // goes out of scope.
        state.PauseTiming();
        reference::clr(list);
        state.ResumeTiming();
    }
}

lc::foll_list ours_filled() {
    lc::foll_list list;
    for (const Follower& f : followers())
        lc::foll_create(list, f.name, f.user_id, f.comment);
    return list;
}

// A filled reference list for benchmarks that do not time the building; it frees its entries when
// it goes out of scope.
struct ReferenceFilled {
    reference::list list;
    ReferenceFilled() {
        // Linked the same way create() does, without its walk, to keep set-up short.
        reference::entry* tail = nullptr;
        // While tail is null the new entry becomes list.first; after that each one is linked
        // behind the previous one.
        for (const Follower& f : followers()) {
            auto* e = new reference::entry;
            reference::copy_text(e->name, sizeof e->name, f.name);
            e->user_id = f.user_id;
            reference::copy_text(e->comment, sizeof e->comment, f.comment);
            (tail ? tail->next : list.first) = e;
            tail = e;
            ++list.count;
        }
    }
    ~ReferenceFilled() { reference::clr(list); }
    // A copy would share the same entries, and both destructors would delete them.
    ReferenceFilled(const ReferenceFilled&) = delete;
    ReferenceFilled& operator=(const ReferenceFilled&) = delete;
};

void save_ours(benchmark::State& state) {
    const lc::foll_list list = ours_filled();
    const lc::DataDir dir(data_dir());
    for (auto _ : state)
        if (!lc::foll_save(list, dir, "ours"))
            state.SkipWithError("foll_save failed");
}

void save_reference(benchmark::State& state) {
    const ReferenceFilled filled;
    const std::string path = data_dir() + "referencefollower.txt";
    for (auto _ : state)
        reference::save(filled.list, path);
}

void load_ours(benchmark::State& state) {
    const lc::DataDir dir(data_dir());
    // Writes its own file before timing starts, so this benchmark can run without save/ours having
    // run.
    if (!lc::foll_save(ours_filled(), dir, "ours")) {
        state.SkipWithError("cannot save");
        return;
    }
    lc::foll_list list;
    for (auto _ : state) {
        if (!lc::foll_load(list, dir, "ours") || list.count() != kFollowers)
            state.SkipWithError("wrong count");
    }
}

void load_reference(benchmark::State& state) {
    const std::string path = data_dir() + "referencefollower.txt";
    {
        // The source list lives in its own block, so it is freed before the loads are timed.
        const ReferenceFilled filled;
        reference::save(filled.list, path);
    }
    reference::list list;
    for (auto _ : state) {
        reference::load(list, path);
        if (list.count != kFollowers)
            state.SkipWithError("wrong count");
    }
    reference::clr(list);
}

void find_names_ours(benchmark::State& state) {
    const lc::foll_list list = ours_filled();
    // One iteration looks up all 61,600 names, each of which is in the list.
    for (auto _ : state)
        for (const Follower& f : followers())
            benchmark::DoNotOptimize(lc::foll_find(list, f.name));
}

void find_ids_ours(benchmark::State& state) {
    const lc::foll_list list = ours_filled();
    for (auto _ : state)
        for (const Follower& f : followers())
            benchmark::DoNotOptimize(lc::foll_find_id(list, f.user_id));
}

// Times the searches for every kSample-th follower and reports the time scaled to all.
template <typename Search> void sampled(benchmark::State& state, Search search) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFollowers; i += kSample)
            benchmark::DoNotOptimize(search(followers()[static_cast<std::size_t>(i)]));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The loop makes 61600 / 16 = 3850 searches, so multiplying by 16 stands for exactly the
        // full number. This value counts as the iteration's time because the benchmarks using it
        // are registered with UseManualTime.
        state.SetIterationTime(took.count() * kSample);
    }
    state.counters["sampled_one_in"] = kSample;
}

void find_names_reference(benchmark::State& state) {
    const ReferenceFilled filled;
    sampled(state, [&](const Follower& f) { return reference::find(filled.list, f.name.c_str()); });
}

void find_ids_reference(benchmark::State& state) {
    const ReferenceFilled filled;
    sampled(state, [&](const Follower& f) { return reference::find_id(filled.list, f.user_id); });
}

// Returns a value so that it can initialise a namespace-scope constant.
bool register_all() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    RegisterBenchmark("build/ours", build_ours)->Unit(ms);
    // A single iteration is set for the quadratic references, since the library would otherwise
    // choose the count itself.
    RegisterBenchmark("build/reference", build_reference)->Unit(ms)->Iterations(1);
    RegisterBenchmark("save/ours", save_ours)->Unit(ms);
    RegisterBenchmark("save/reference", save_reference)->Unit(ms);
    RegisterBenchmark("load/ours", load_ours)->Unit(ms);
    RegisterBenchmark("load/reference", load_reference)->Unit(ms)->Iterations(1);
    RegisterBenchmark("find_every_name/ours", find_names_ours)->Unit(ms);
    RegisterBenchmark("find_every_name/reference", find_names_reference)
        ->Unit(ms)
        ->UseManualTime()
        ->Iterations(1);
    RegisterBenchmark("find_every_id/ours", find_ids_ours)->Unit(ms);
    RegisterBenchmark("find_every_id/reference", find_ids_reference)
        ->Unit(ms)
        ->UseManualTime()
        ->Iterations(1);
    return true;
}

// Initialising this constant registers the benchmarks before main looks for them.
const bool registered = register_all();

} // namespace

BENCHMARK_MAIN();
