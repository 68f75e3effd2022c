// The chat under a flood, in the real main window: the simulator's chat server sends 2,000
// numbered chat lines a second for 10 seconds to the program's chat client, whose reading
// thread queues them to the window's thread like every chat event. Checked: every line in LB,
// in order. Timed: the longest stall of the window's thread, seen by a 10 ms timer as the
// largest gap between two of its ticks, beside the same figure for the idle event loop over
// 10 seconds of the same run (the reference). Target: no stall over 100 ms.
//
// Each benchmark reports the longest gap as its time, so run.sh prints the ratio of the two.
// chat_flood/ours runs with ChatSound unticked: the window's own work (LB and the queue).
// chat_flood_sound/ours then runs with it ticked, as at a first start: every line also plays
// the information sound through the desktop's sound theme, so that figure depends on the
// machine's sound set-up (CANBERRA_DRIVER=null leaves the sound out).
#include "chat_window.h"
#include "qt_bench_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kLinesPerSecond = 2000;
constexpr int kSeconds = 10;
constexpr int kLines = kLinesPerSecond * kSeconds;
constexpr std::chrono::milliseconds kTick{10};
// How long the window may take after the last line was sent before lines count as lost.
constexpr std::chrono::seconds kDrainLimit{60};
constexpr double kTargetStallMs = 100;

const std::vector<std::string> kNicks = {"ann", "bob_the_builder", "chloe", "dieter", "emma"};

std::string nick_of(int i) {
    return kNicks[static_cast<std::size_t>(i) % kNicks.size()];
}
std::string text_of(int i) {
    return "flood line " + std::to_string(i);
}

// Watches the window's thread: a timer at 10 ms keeps the largest gap between its ticks.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(static_cast<int>(kTick.count()));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ns_ = 0;
        longest_ns_ = 0;
        timer_.start();
    }
    // Stops, counting the gap up to now; the longest gap in milliseconds.
    double stop() {
        tick();
        timer_.stop();
        return static_cast<double>(longest_ns_) / 1e6;
    }
    double elapsed_ms() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ns_ = std::max(longest_ns_, now - last_ns_);
        last_ns_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 longest_ns_ = 0;
};

using lc::bench::run_loop_until;

// The program's window with its own stages, joined to the simulator's chat. LB keeps every
// line of the flood, so that each can be checked (it keeps the newest 10,000 by default).
struct World : lc::bench::ChatWindow {
    World() : ChatWindow("[CHAT]\nLINES=100000\n") {}
};

// Made on first use; main ends it before the application object goes.
std::unique_ptr<World> the_world;
World& world() {
    if (!the_world)
        the_world = std::make_unique<World>();
    return *the_world;
}

struct Flood {
    double stall_ms = -1;
    int lines_in_lb = 0;
    bool in_order = false;
    double send_ms = 0;  // from the first line sent to the last
    double drain_ms = 0; // from the last line sent to the last line in LB
};

double idle_stall_ms = -1;
std::vector<std::pair<std::string, Flood>> floods;

// The flood, with the stall meter running from its first line until its last is in LB.
Flood run_flood(World& w) {
    Flood f;
    QListWidget& LB = *w.win->LB;
    const int base = LB.count();
    std::atomic<bool> sent{false};
    std::atomic<double> sent_at_ms{0};
    StallMeter meter;
    meter.start();
    const auto start = std::chrono::steady_clock::now();
    const auto ms_since_start = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // The server's lines at a steady rate: each due at its own time from the start, in
    // batches of ten every 5 ms.
    std::thread sender([&] {
        const auto period = std::chrono::microseconds(1000000 / kLinesPerSecond);
        for (int i = 0; i < kLines; ++i) {
            if (i % 10 == 0)
                std::this_thread::sleep_until(start + i * period);
            w.irc.send_chat(nick_of(i), text_of(i));
        }
        sent_at_ms = ms_since_start();
        sent = true;
    });
    const double drain_limit_ms = std::chrono::duration<double, std::milli>(kDrainLimit).count();
    run_loop_until(
        [&] {
            return LB.count() - base >= kLines ||
                   (sent && ms_since_start() - sent_at_ms > drain_limit_ms);
        },
        std::chrono::seconds(kSeconds) + kDrainLimit + 10s, kTick);
    const double end_ms = ms_since_start();
    f.stall_ms = meter.stop();
    sender.join();
    f.send_ms = sent_at_ms;
    f.drain_ms = std::max(0.0, end_ms - sent_at_ms);

    f.lines_in_lb = LB.count() - base;
    f.in_order = f.lines_in_lb == kLines;
    for (int i = 0; i < f.lines_in_lb && f.in_order; ++i)
        f.in_order = LB.item(base + i)->text().toStdString() == nick_of(i) + ":  " + text_of(i);
    return f;
}

void chat_flood_reference(benchmark::State& state) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : state) {
        StallMeter meter;
        meter.start();
        run_loop_until([] { return false; }, std::chrono::seconds(kSeconds), kTick);
        idle_stall_ms = meter.stop();
        state.SetIterationTime(idle_stall_ms / 1e3);
    }
}

void chat_flood(benchmark::State& state, const char* name, bool chat_sound) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    if (w.win->ChatSound->isChecked() != chat_sound)
        w.win->ChatSound->click(); // as the user does
    Flood f;
    for (auto _ : state) {
        f = run_flood(w);
        state.SetIterationTime(f.stall_ms / 1e3);
    }
    floods.emplace_back(name, f);
    state.counters["lines_sent"] = kLines;
    state.counters["lines_in_LB"] = f.lines_in_lb;
    state.counters["in_order"] = f.in_order ? 1 : 0;
    state.counters["send_ms"] = f.send_ms;
    state.counters["drain_ms"] = f.drain_ms;
    state.counters["idle_stall_ms"] = idle_stall_ms;
    state.counters["target_lt_ms"] = kTargetStallMs;
    if (!f.in_order)
        state.SkipWithError("chat lines lost or out of order in LB");
}

void chat_flood_quiet(benchmark::State& state) {
    chat_flood(state, "chat_flood/ours", false);
}
void chat_flood_sound(benchmark::State& state) {
    chat_flood(state, "chat_flood_sound/ours", true);
}

BENCHMARK(chat_flood_reference)
    ->Name("chat_flood/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(chat_flood_quiet)
    ->Name("chat_flood/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(chat_flood_sound)
    ->Name("chat_flood_sound/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the floods showed, printed after the benchmarks.
void report() {
    for (const auto& [name, f] : floods) {
        std::printf("%s: lines sent %d, lines in LB %d, in order %s, longest stall %.1f ms "
                    "(idle loop %.1f ms, ratio %.2f; target < %.0f ms: %s); sent in %.0f ms, "
                    "last line in LB %.0f ms after the last was sent\n",
                    name.c_str(), kLines, f.lines_in_lb, f.in_order ? "yes" : "no", f.stall_ms,
                    idle_stall_ms, idle_stall_ms > 0 ? f.stall_ms / idle_stall_ms : 0.0,
                    kTargetStallMs, f.stall_ms < kTargetStallMs ? "met" : "MISSED", f.send_ms,
                    f.drain_ms);
    }
    the_world.reset(); // the window and the server go before the application object
}

} // namespace

int main(int argc, char** argv) {
    return lc::bench::run_benchmarks_in_qt(argc, argv, report);
}
