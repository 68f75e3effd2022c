// The program's entry, `lumacast`: the command line, the runs without a window (`--headless`,
// `--login`, `--logout`, the exports) and, for the window, the window program in its place.
// This executable links no widget or graphics library: a run without a window starts in
// half the time, and the window program loads them only where a window is shown.
#include "app/export_run.h"
#include "app/gui/keyring_store.h"
#include "app/headless.h"
#include "app/options.h"
#include "platform/process_heap.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <unistd.h>

namespace {

// Without a window: `--login`, `--logout`, or the start-up sequence and one poll. A Qt core
// application is there for the keyring only.
int run_without_window(char** argv, const lc::Options& options, const std::string& executable) {
    int qt_argc = 1; // the command line is ours
    QCoreApplication app(qt_argc, argv);
    const auto say = [](const std::string& note) {
        std::cerr << "lumacast: " << note << '\n';
    };
    try {
        auto sign_in = lc::gui::program_sign_in(options, say);
        if (options.login) {
            lc::InterruptibleWait wait;
            return sign_in->login(lc::auth::LoginIo{std::cout, std::cerr, std::ref(wait)});
        }
        if (options.logout)
            return sign_in->logout(std::cout, std::cerr);
        sign_in->start(say);
        lc::prepare_heap(lc::kHeapForLists);
        return lc::run_headless(options, executable, sign_in->stages_config(), std::cout,
                                std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "lumacast: " << e.what() << '\n';
        return lc::kExitFailed;
    }
}

} // namespace

int main(int argc, char** argv) {
    const lc::ProgramStart start =
        lc::start_program(argc, argv, LUMACAST_INSTALLED_LAYOUT != 0, std::cout, std::cerr);
    if (start.exit_status)
        return *start.exit_status;
    const lc::Options& options = start.options;
    std::signal(SIGPIPE, SIG_IGN); // a closed socket is an error value, not a signal
    if (options.exports() && !options.headless)
        return lc::run_export_stored(options, std::cout, std::cerr); // no request, no window
    if (options.headless || options.login || options.logout)
        return run_without_window(argv, options, start.executable);

    // The same process goes on as the window program, with the same command line.
    const std::string window = lc::folder_of(start.executable) + LUMACAST_WINDOW_PROGRAM;
    execv(window.c_str(), argv);
    std::cerr << "lumacast: cannot start the window program " << window << ": "
              << std::strerror(errno) << '\n';
    return lc::kExitFailed;
}
