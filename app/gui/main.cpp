// The process entry: the command line, then the main window (constructor and start-up
// sequence before it is shown), the info window, and the event loop.
#include "app/credentials.h"
#include "app/gui/credentials_qt.h"
#include "app/gui/dialogs.h"
#include "app/gui/mainwin.h"
#include "app/gui/signal_closer.h"
#include "app/headless.h"
#include "app/options.h"
#include "app/program_stages.h"
#include "info/info.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#ifndef LUMACAST_INSTALLED_LAYOUT
#define LUMACAST_INSTALLED_LAYOUT 0
#endif

#if defined(__SANITIZE_ADDRESS__)
// Sanitized builds: fontconfig keeps a few cache allocations until the process ends.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace {

// Exit status when an error escaped every handler (the program's own statuses are 0 and 1,
// 2 is a wrong command line).
constexpr int kFailed = 3;

// The stages of the running program. The window asks for missing credentials in a dialog
// and keeps them in the keyring; a headless run takes them from the environment only.
lc::ProgramStagesConfig program_stages_config(bool headless) {
    std::shared_ptr<lc::Credentials> credentials =
        headless
            ? std::make_shared<lc::Credentials>(lc::Credentials::headless(lc::process_env))
            : std::shared_ptr<lc::Credentials>(lc::gui::make_window_credentials(lc::process_env));
    lc::ProgramStagesConfig config;
    config.credentials = [credentials] {
        return credentials->get();
    };
    return config;
}

int run(QApplication& app, const lc::Options& options, const std::string& executable,
        lc::gui::Dialogs& dialogs) {
    // Declared first, so destroyed last: the main window stores the info window's geometry
    // while it is torn down.
    std::unique_ptr<TFormINFO> info;
    TMAINWIN::Deps deps;
    deps.dialogs = &dialogs;
    deps.stages = std::make_unique<lc::ProgramStages>(program_stages_config(false));
    auto mainwin = std::make_unique<TMAINWIN>(options, executable, std::move(deps));
    mainwin->FormCreate();
    if (const auto status = mainwin->exit_status())
        return *status; // the channel has no id: end at once
    info = std::make_unique<TFormINFO>(mainwin->state());
    mainwin->set_info_window(info.get());
    lc::gui::SignalCloser closer(*mainwin);
    mainwin->show();
    const int status = app.exec();
    mainwin.reset(); // FormDestroy, while the info window still exists
    info.reset();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::string executable;
    try {
        executable = lc::executable_path();
    } catch (const std::exception& e) {
        std::cerr << "lumacast: " << e.what() << '\n';
        return kFailed;
    }
    const auto parsed =
        lc::parse_options(std::vector<std::string>(argv + 1, argv + argc), lc::process_env,
                          {lc::folder_of(executable), LUMACAST_INSTALLED_LAYOUT != 0});
    if (parsed.exit_status) {
        (*parsed.exit_status == 0 ? std::cout : std::cerr) << parsed.message;
        return *parsed.exit_status;
    }
    const lc::Options& options = parsed.options;
    std::string error;
    if (!lc::prepare_data_dir(options, error)) {
        std::cerr << "lumacast: " << error << '\n';
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a closed socket is an error value, not a signal
    if (options.headless)
        return lc::run_headless(options, executable, program_stages_config(true), std::cout,
                                std::cerr);

    int qt_argc = 1; // the command line is ours; Qt takes its settings from the environment
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumacast"));
    // Lets the desktop match the windows to the installed io.github.lumacast.Lumacast.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumacast.Lumacast"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("lumacast")));
    QApplication::setQuitOnLastWindowClosed(false);
    lc::gui::MessageBoxDialogs dialogs;
    try {
        return run(app, options, executable, dialogs);
    } catch (const std::exception& e) {
        dialogs.error(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.error(nullptr, QString());
    }
    return kFailed;
}
