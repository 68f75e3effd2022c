// The window program, `lumacast-window`, which `lumacast` becomes where a window is shown:
// the sign-in, the main window (constructor and start-up sequence before it is shown), the
// info window, and the event loop.
#include "app/gui/desktop_notifier.h"
#include "app/gui/dialogs.h"
#include "app/gui/info_window.h"
#include "app/gui/mainwin.h"
#include "app/gui/qt_keyring.h"
#include "app/gui/sign_in_dialog.h"
#include "app/gui/signal_closer.h"
#include "app/main/program_stages.h"
#include "app/options.h"
#include "app/signin/credentials.h"
#include "app/signin/keyring.h"
#include "app/wiring.h"
#include "platform/process_heap.h"

#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>

namespace {

int run(QApplication& app, const lc::Options& options, const std::string& executable,
        lc::gui::Dialogs& dialogs) {
    // Before anything is read or written: a second copy on the folder changes nothing.
    bool in_use = false;
    std::string lock_error;
    const lc::DataDirLock lock = lc::claim_data_dir(options, in_use, lock_error);
    if (in_use) {
        dialogs.error(nullptr, QString::fromStdString(lock_error));
        return lc::kExitDataDirInUse;
    }

    // What the sign-in has to say: gathered until the main window is there, then shown in
    // its status bar.
    QPointer<TMAINWIN> window;
    std::vector<std::string> early_notes;
    const auto notice = [&window, &early_notes](const std::string& note) {
        if (!window) {
            early_notes.push_back(note);
            return;
        }
        QMetaObject::invokeMethod(
            window,
            [w = window, note] {
                if (w)
                    w->set_status(1, note);
            },
            Qt::QueuedConnection);
    };
    auto sign_in = lc::program_sign_in(options, lc::gui::qt_keyring(), notice);
    if (auto* session = sign_in->session())
        session->set_sign_in_prompt(lc::gui::WindowSignIn{
            *sign_in, nullptr, lc::gui::open_in_browser, [](QDialog& d) { return d.exec(); },
            [&dialogs](const std::string& e) {
                dialogs.error(nullptr, QString::fromStdString(e));
            }});
    sign_in->start(notice);
    if (!early_notes.empty()) {
        std::string text;
        for (const std::string& note : early_notes)
            text += note + "\n";
        dialogs.error(nullptr, QString::fromStdString(text));
    }

    // Declared first, so destroyed last: the main window stores the info window's geometry
    // while it is torn down.
    std::unique_ptr<TFormINFO> info;
    TMAINWIN::Deps deps;
    deps.dialogs = &dialogs;
    lc::ProgramStagesConfig stages_config = sign_in->stages_config();
    stages_config.cancel = &lc::gui::SignalCloser::stop_flag();
    deps.stages = std::make_unique<lc::ProgramStages>(std::move(stages_config));
    lc::ProgramStages& stages = static_cast<lc::ProgramStages&>(*deps.stages);
    auto mainwin = std::make_unique<TMAINWIN>(options, executable, std::move(deps));
    window = mainwin.get();
    // Before the start-up sequence, so that its sync is told too.
    std::unique_ptr<lc::gui::DesktopNotifier> notifier =
        lc::gui::make_desktop_notifier(*mainwin, QDBusConnection::sessionBus());
    // A follow-bot wave, the start-up sequence's too: the status bar, the notification of the
    // commit that found it, the info window's marks.
    mainwin->state().insight().on_wave(
        [w = mainwin.get(), n = notifier.get(), &info](const std::string& line) {
            w->set_status(1, line);
            if (n)
                n->wave_found(line);
            if (info)
                info->set_insight(&w->state().insight().insight());
        });
    // From here on SIGINT and SIGTERM close the window, also during the start-up sequence.
    lc::gui::SignalCloser closer(*mainwin);
    mainwin->FormCreate();
    if (const auto status = mainwin->exit_status()) {
        std::cerr << "lumacast: " << mainwin->state().exit_reason() << '\n';
        return *status; // the channel has no id: end at once
    }
    if (mainwin->closing())
        return 0; // closed during the start-up sequence; what it had not finished is not stored
    if (auto* session = sign_in->session())
        // The chat server checks the token at login only: after a renewal the chat joins
        // again with the new one, so that the next reconnect is not refused. The start-up
        // sequence has joined with the current token already.
        session->set_token_listener([w = QPointer<TMAINWIN>(mainwin.get()), &dialogs] {
            QMetaObject::invokeMethod(
                w,
                [w, &dialogs] {
                    if (!w)
                        return;
                    try {
                        w->state().stages().connect_chat(w->state());
                    } catch (const std::exception& e) {
                        dialogs.error(w, QString::fromUtf8(e.what()));
                    }
                },
                Qt::QueuedConnection);
        });
    info = std::make_unique<TFormINFO>(mainwin->state());
    mainwin->set_info_window(info.get());
    info->set_insight(&mainwin->state().insight().insight());
    // Follows as they happen and background syncs: their threads wake the window, which
    // applies what they found; a Refresh subscribes the follows again and starts the sync's
    // period anew.
    lc::MainState& state = mainwin->state();
    lc::Wiring::Hooks hooks;
    hooks.post = [w = mainwin.get()](std::function<void()> call) {
        w->run_on_gui_thread([w, call = std::move(call)] { w->guarded(call); });
    };
    hooks.synced = [w = mainwin.get()] {
        w->synced();
    };
    std::unique_ptr<lc::Wiring> wiring;
    mainwin->guarded([&] { wiring = std::make_unique<lc::Wiring>(state, stages, hooks); });
    if (wiring) {
        mainwin->guarded([&wiring] { wiring->start(); });
        if (const std::string line = wiring->overlay_line(); !line.empty())
            mainwin->set_status(1, line);
        QObject::connect(
            mainwin->Timer1, &QTimer::timeout, mainwin.get(),
            [&wiring, w = mainwin.get()] { w->guarded([&wiring] { wiring->tick(); }); });
        mainwin->on_refreshed = [&wiring] {
            wiring->refreshed();
        };
    }
    mainwin->show();
    const int status = app.exec();
    if (mainwin->exit_status()) // a Refresh whose lookup failed
        std::cerr << "lumacast: " << state.exit_reason() << '\n';
    wiring.reset(); // its threads end before the window they wake
    notifier.reset();
    mainwin.reset(); // FormDestroy, while the info window still exists
    info.reset();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const lc::ProgramStart start =
        lc::start_program(argc, argv, LUMACAST_INSTALLED_LAYOUT != 0, std::cout, std::cerr);
    if (start.exit_status)
        return *start.exit_status;
    const lc::Options& options = start.options;
    lc::prepare_heap(lc::kHeapForLists);

    int qt_argc = 1; // the command line is ours; Qt takes its settings from the environment
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumacast"));
    // Lets the desktop match the windows to the installed io.github.lumacast.Lumacast.desktop and
    // its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumacast.Lumacast"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("lumacast")));
    QApplication::setQuitOnLastWindowClosed(false);
    lc::gui::MessageBoxDialogs dialogs;
    try {
        return run(app, options, start.executable, dialogs);
    } catch (const std::exception& e) {
        dialogs.error(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.error(nullptr, QString());
    }
    return lc::kExitFailed;
}
