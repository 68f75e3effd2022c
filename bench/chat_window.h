// The real main window joined to the in-process chat server, for the benchmarks of the chat
// list (offscreen): its own stages on the first API's in-process web client, errors kept
// instead of shown (a dialog would wait, offscreen, for a click that never comes).
#pragma once

#include "app/gui/dialogs.h"
#include "app/gui/mainwin.h"
#include "app/main/program_stages.h"
#include "support/channel_http_client.h"
#include "support/temp_dir.h"
#include "tools/sim/irc/irc_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lc::bench {

// Runs the event loop until `done()` holds (checked every `tick`) or `limit` has passed.
inline bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                           std::chrono::milliseconds tick = std::chrono::milliseconds(5)) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool met = done();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        met = done();
        if (met || clock.elapsed() >= limit.count())
            loop.quit();
    });
    if (!met) {
        check.start(static_cast<int>(tick.count()));
        loop.exec();
    }
    return met;
}

// The window's first error, kept for the benchmark to report.
class NotedDialogs : public gui::Dialogs {
public:
    std::string first;
    void error(QWidget*, const QString& message) override {
        if (first.empty())
            first = message.toStdString();
    }
};

struct ChatWindow {
    NotedDialogs dialogs;
    test::TempDir tmp;
    test::ChannelHttpClient http;
    sim::IrcServer irc;
    std::unique_ptr<TMAINWIN> win;
    std::string error; // why the window is not in the chat; empty when it is

    // `settings`: the settings file's text at start.
    explicit ChatWindow(const std::string& settings = {}) {
        irc.start();
        if (!settings.empty())
            tmp.write("Lumacast.INI", settings);
        Options options;
        options.api = ApiKind::V5; // the paths the in-process web client answers
        options.data_dir = tmp.dir();
        options.api_host = "api.test";
        options.chatter_host = "tmi.test";
        options.chat_server = "irc://127.0.0.1:" + std::to_string(irc.port());
        options.channel = "vardo";
        ProgramStagesConfig config;
        config.credentials = [] {
            return HttpCredentials{"id", "simtoken"};
        };
        config.make_http = [this](const HttpCredentials&) {
            return std::make_unique<test::ForwardingHttpClient>(http);
        };
        TMAINWIN::Deps deps;
        deps.dialogs = &dialogs;
        deps.stages = std::make_unique<ProgramStages>(std::move(config));
        deps.tray = false;
        win = std::make_unique<TMAINWIN>(options, tmp.dir() + "/lumacast", std::move(deps));
        win->FormCreate();
        win->show();
        // Connected, the message of the day and the join.
        if (!dialogs.first.empty())
            error = "the window's start-up failed: " + dialogs.first;
        else if (!run_loop_until([this] { return win->LB->count() >= 3; },
                                 std::chrono::seconds(10)))
            error = "the window did not join the chat";
    }
    ~ChatWindow() {
        win.reset();
        irc.stop();
    }
    ChatWindow(const ChatWindow&) = delete;
    ChatWindow& operator=(const ChatWindow&) = delete;
};

} // namespace lc::bench
