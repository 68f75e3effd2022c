// The chat list over a day-long stream, in the real main window (Qt, offscreen): 200,000
// chat lines from the in-process chat server through the program's chat client into LB,
// which keeps the newest 10,000 (the default of [CHAT] LINES=). Measured: the process's
// resident memory after 10,000, 50,000, 100,000 and 200,000 lines, and the ratio of the last
// to the first. Target: flat, within 1.1 times.
//
// The lines go in steps of 1,000, each step sent once the window has shown the one before,
// so that every line passes through LB (none is dropped as "N lines skipped").
#include "chat_window.h"
#include "qt_bench_main.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kLines = 200000;
constexpr int kStep = 1000;
constexpr int kShownLines = 10000; // LB's bound by default
const std::vector<int> kMarks = {10000, 50000, 100000, 200000};
constexpr double kTargetGrowth = 1.1;

std::string text_of(int i) {
    return "a line of a long stream, number " + std::to_string(i);
}

// The resident set of this process in kB (VmRSS), 0 when it cannot be read.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

using lc::bench::run_loop_until;

struct Result {
    std::vector<std::pair<int, long>> kb; // lines sent so far, resident kB then
    int shown = 0;                        // LB's rows at the end
    std::string error;
};
Result result;

void chat_memory(benchmark::State& state) {
    lc::bench::ChatWindow window;
    if (!window.error.empty()) {
        state.SkipWithError(window.error.c_str());
        return;
    }
    TMAINWIN* win = window.win.get();
    lc::sim::IrcServer& irc = window.irc;
    QListWidget& LB = *win->LB;
    if (win->ChatSound->isChecked())
        win->ChatSound->click(); // the sound set-up of the machine is not measured here

    for (auto _ : state) {
        result = {};
        auto mark = kMarks.begin();
        for (int sent = 0; sent < kLines && result.error.empty();) {
            for (int i = 0; i < kStep; ++i, ++sent)
                irc.send_chat("viewer" + std::to_string(sent % 97), text_of(sent));
            const QString last = QString::fromStdString(text_of(sent - 1));
            if (!run_loop_until(
                    [&] {
                        return LB.count() > 0 && LB.item(LB.count() - 1)->text().endsWith(last);
                    },
                    30s)) {
                result.error = "line " + std::to_string(sent) + " did not reach LB in 30 s";
                break;
            }
            // The step's first line stands the step's length before its last: none skipped.
            if (!LB.item(LB.count() - kStep)
                     ->text()
                     .endsWith(QString::fromStdString(text_of(sent - kStep)))) {
                result.error = "lines of the step up to " + std::to_string(sent) + " were skipped";
                break;
            }
            if (mark != kMarks.end() && sent == *mark) {
                // The window's queued work (the selection of the newest row) done first.
                run_loop_until([&] { return LB.currentRow() == LB.count() - 1; }, 10s);
                result.kb.emplace_back(sent, resident_kb());
                ++mark;
            }
        }
        result.shown = LB.count();
    }
    if (!result.error.empty()) {
        state.SkipWithError(result.error.c_str());
        return;
    }
    for (const auto& [lines, kb] : result.kb)
        state.counters["rss_mb_at_" + std::to_string(lines / 1000) + "k"] =
            static_cast<double>(kb) / 1024.0;
    const double growth =
        result.kb.size() == kMarks.size() && result.kb.front().second > 0
            ? static_cast<double>(result.kb.back().second) / double(result.kb.front().second)
            : 0;
    state.counters["rss_growth"] = growth;
    state.counters["target_le_rss_growth"] = kTargetGrowth;
    state.counters["rows_in_LB"] = result.shown;
    if (result.shown > kShownLines)
        state.SkipWithError("LB holds more than its bound");
}

BENCHMARK(chat_memory)->Name("chat_memory/ours")->Iterations(1)->Unit(benchmark::kMillisecond);

void report() {
    if (result.kb.empty())
        return;
    std::printf("chat_memory: resident memory by chat lines through the window:");
    for (const auto& [lines, kb] : result.kb)
        std::printf(" %d: %.1f MB;", lines, static_cast<double>(kb) / 1024.0);
    const double growth = static_cast<double>(result.kb.back().second) /
                          static_cast<double>(std::max(result.kb.front().second, 1L));
    std::printf(" last/first %.3f (target <= %.1f: %s); rows in LB %d\n", growth, kTargetGrowth,
                growth <= kTargetGrowth ? "met" : "MISSED", result.shown);
}

} // namespace

int main(int argc, char** argv) {
    return lc::bench::run_benchmarks_in_qt(argc, argv, report);
}
