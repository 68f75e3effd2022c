// The main function of the benchmarks that need Qt windows.
#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

namespace lc::bench {

// Runs the registered benchmarks inside an application object, on the offscreen platform
// unless QT_QPA_PLATFORM names another. `after` runs while the application still exists (for
// reports, and to take down windows before it). Returns the process status.
inline int run_benchmarks_in_qt(int argc, char** argv, const std::function<void()>& after = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after)
        after();
    return 0;
}

} // namespace lc::bench
