// What the offscreen window tests share: one QApplication, recording dialogs and shell, and
// a main window built on a fresh data folder with recording stages.
#pragma once

#include "app/gui/info_window.h"
#include "app/gui/mainwin.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lc::test {

inline QApplication& gui_app() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may go first at exit.
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

class RecordingDialogs : public gui::Dialogs {
public:
    std::vector<std::string> errors;
    void error(QWidget*, const QString& message) override {
        errors.push_back(message.toStdString());
    }
};

class UrlRecorder : public Shell {
public:
    std::vector<std::string> urls;
    void open_url(std::string_view url) override { urls.emplace_back(url); }
    void open_file(std::string_view path) override { urls.emplace_back(path); }
};

// Counts the stages and runs `hook` inside each with its name.
class HookStages : public Stages {
public:
    std::vector<std::string> run;
    std::function<void(const std::string&)> hook;
    int id_result = 1;

    // The signed-in account, as the simulator's token user is the channel.
    std::string own_login(MainState&) override { return "vardo"; }
    void connect_chat(MainState&) override { enter("connect_chat"); }
    void read_bot_file(MainState&) override { enter("read_bot_file"); }
    int getID(MainState&) override {
        enter("getID");
        return id_result;
    }
    int lookup_result = 1;
    int lookup_id(MainState&, std::string_view name, std::int64_t& id) override {
        enter("lookup_id " + std::string(name));
        id = lookup_result;
        return lookup_result;
    }
    void load_saved_followers(MainState&) override { enter("load_saved_followers"); }
    int getfollowers(MainState&) override {
        enter("getfollowers");
        return 0;
    }
    void detect_changes(MainState&) override { enter("detect_changes"); }

private:
    void enter(const std::string& name) {
        run.push_back(name);
        if (hook)
            hook(name);
    }
};

// The desktop's font, then a large one (14 pt): every form must follow either.
inline std::vector<QFont> desktop_fonts() {
    const QFont desktop = QApplication::font();
    QFont large = desktop;
    large.setPointSize(14);
    return {desktop, large};
}

// Waits, handling window messages, until `done` holds or the deadline passes.
inline bool wait_until(const std::function<bool()>& done, int deadline_ms = 5000) {
    QDeadlineTimer deadline(deadline_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The program's windows on a test folder, created as the program creates them.
struct Program {
    TempDir tmp;
    RecordingDialogs dialogs;
    UrlRecorder shell;
    HookStages* stages = nullptr;
    std::unique_ptr<TFormINFO> info;
    std::unique_ptr<TMAINWIN> win;

    // `tray`: whether a tray host runs (the offscreen platform has none).
    // `support_mail`: the build's mailbox for Mail me; empty: none.
    explicit Program(std::string data_dir = {}, bool tray = false,
                     std::string support_mail = "help@example.org") {
        gui_app();
        Options options;
        options.api = ApiKind::V5; // the fake client answers the first API's paths
        options.data_dir = data_dir.empty() ? tmp.dir() : data_dir;
        auto owned = std::make_unique<HookStages>();
        stages = owned.get();
        TMAINWIN::Deps deps;
        deps.dialogs = &dialogs;
        deps.shell = &shell;
        deps.stages = std::move(owned);
        deps.support_mail = support_mail;
        deps.tray = tray;
        win = std::make_unique<TMAINWIN>(options, "/opt/lumacast/lumacast", std::move(deps));
    }
    ~Program() { exit(); }

    // FormCreate, then the info window, as the entry does it.
    void start() {
        win->FormCreate();
        info = std::make_unique<TFormINFO>(win->state());
        win->set_info_window(info.get());
    }
    // The main window first (it stores both geometries), then the info window.
    void exit() {
        win.reset();
        info.reset();
    }
    std::string ini() const { return tmp.read("Lumacast.INI"); }
};

} // namespace lc::test
