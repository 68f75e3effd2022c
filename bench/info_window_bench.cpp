// The info window's search as the user meets it: the real window (offscreen) with 61,600
// followers (and with 1,000,000), one keystroke into the search box per iteration, timed until the
// table has painted its rows again (the filter, the model's reset and the view's paint).
//
// "search_window": the keystrokes of a user typing and clearing ("s", "sk", ... "sky_12",
// back to empty, "N", ... "Nova9"), the mean of one.

#include "app/gui/info_window.h"
#include "app/gui/mainwin.h"
#include "app/main/main_state.h"
#include "bench_names.h"
#include "qt_bench_main.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFollowers = 61600;
constexpr double kTargetMs = 50;
const std::vector<QString> kKeystrokes = {"s",    "sk", "sky", "sky_", "sky_1", "sky_12", "sky_1",
                                          "sky_", "",   "N",   "No",   "Nov",   "Nova",   "Nova9"};

struct Windows {
    lc::test::TempDir tmp;
    std::unique_ptr<TMAINWIN> win;
    std::unique_ptr<TFormINFO> info;

    explicit Windows(int count) {
        lc::Options options;
        options.data_dir = tmp.dir();
        win = std::make_unique<TMAINWIN>(options, tmp.dir() + "/lumacast", TMAINWIN::Deps{});
        win->FormCreate(); // the stages that do nothing
        lc::MainState& s = win->state();
        for (int i = 0; i < count; ++i)
            lc::foll_create(s.sync.current_followers, lc::bench::follower_name(i), 100000 + i,
                            i % 8 == 0 ? "regular" : "");
        s.sync.follower_total = count;
        s.sync.followers_complete = true;
        info = std::make_unique<TFormINFO>(s);
        info->show();
        info->FormActivate();
        QApplication::processEvents();
    }
    ~Windows() {
        win.reset();
        info.reset();
    }
};

void search_window(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    Windows w(count);
    if (w.info->LB_FOLLOWER->model()->rowCount() != count) {
        state.SkipWithError("the table does not hold every follower");
        return;
    }
    std::size_t k = 0;
    for (auto _ : state) {
        w.info->SEARCH->setText(kKeystrokes[k]);
        w.info->LB_FOLLOWER->viewport()->repaint();
        QApplication::processEvents();
        k = (k + 1) % kKeystrokes.size();
    }
    state.counters["rows"] = count;
    state.counters["target_lt_ms"] = kTargetMs;
}

BENCHMARK(search_window)
    ->Arg(kFollowers)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return lc::bench::run_benchmarks_in_qt(argc, argv);
}
