// The program's entry, `lumacast`: the command line, the runs without a window (`--headless`,
// `--login`, `--logout`, the exports) and, for the window, the window program in its place.
// This executable links no Qt library: a run without a window starts in a fraction of the
// time. The window program loads Qt where a window is shown, and the keyring module where a
// run without a window needs the kept sign-in.
#include "app/export_run.h"
#include "app/headless.h"
#include "app/options.h"
#include "app/signin/keyring.h"
#include "platform/process_heap.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <unistd.h>

namespace {

// Without a window: `--login`, `--logout`, or the start-up sequence and one poll.
int run_without_window(const lc::Options& options, const std::string& executable) {
    const auto say = [](const std::string& note) {
        std::cerr << "lumacast: " << note << '\n';
    };
    try {
        auto sign_in = lc::program_sign_in(
            options,
            lc::keyring_from_module(lc::folder_of(executable) + LUMACAST_KEYRING_MODULE, say), say);
        if (options.login) {
            lc::InterruptibleWait wait;
            return sign_in->login(lc::auth::LoginIo{std::cout, std::cerr, std::ref(wait)});
        }
        if (options.logout)
            return sign_in->logout(std::cout, std::cerr);
        lc::prepare_heap(lc::kHeapForLists);
        return lc::run_headless(
            options, executable,
            [&] {
                sign_in->start(say);
                return sign_in->stages_config();
            },
            std::cout, std::cerr);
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
    if (options.exports() && !options.headless)
        return lc::run_export_stored(options, std::cout, std::cerr); // no request, no window
    if (options.headless || options.login || options.logout)
        return run_without_window(options, start.executable);

    // The same process goes on as the window program, with the same command line.
    const std::string window = lc::folder_of(start.executable) + LUMACAST_WINDOW_PROGRAM;
    execv(window.c_str(), argv);
    std::cerr << "lumacast: cannot start the window program " << window << ": "
              << std::strerror(errno) << '\n';
    return lc::kExitFailed;
}
