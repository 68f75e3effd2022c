#include "app/headless.h"

#include "app/export_run.h"
#include "app/main/main_state.h"
#include "app/watch.h"
#include "base/printable.h"
#include "base/time_text.h"

#include <ctime>

namespace lc {

namespace {

class NoShell : public Shell {
public:
    void open_url(std::string_view) override {}
    void open_file(std::string_view) override {}
};

} // namespace

HeadlessView::~HeadlessView() {
    end_line();
}

void HeadlessView::end_line() {
    if (open_line_)
        out_ << '\n';
    open_line_ = false;
}

void HeadlessView::set_view_text(std::string_view text) {
    if (open_line_ && text.size() > view_.size() && text.substr(0, view_.size()) == view_) {
        out_ << printable(text.substr(view_.size()));
    } else {
        end_line();
        out_ << printable(text);
        open_line_ = true;
    }
    view_ = text;
    if (!view_.empty() && view_.back() == '\n')
        open_line_ = false;
}

void HeadlessView::pump_messages() {
    out_.flush();
    if (stop_ && stop_->load())
        throw StopRequested();
}

void HeadlessView::set_status(int panel, std::string_view text) {
    if (panel != 1)
        return; // the countdown means nothing without a timer
    end_line();
    if (stamp_status_)
        out_ << format_iso8601_local(std::time(nullptr)) << ' ';
    out_ << "Status: " << printable(text) << '\n';
}

void HeadlessView::set_follower_label(std::string_view text) {
    end_line();
    out_ << "Follower: " << printable(text) << '\n';
}

void HeadlessView::set_viewer_label(std::string_view text) {
    viewer_ = text; // printed once, after the poll
}

void HeadlessView::show_error(std::string_view message) {
    end_line();
    out_.flush();
    err_ << "lumacast: " << printable(message) << '\n';
    had_error_ = true;
}

int run_headless(const Options& options, const std::string& executable_path,
                 ProgramStagesConfig config, std::ostream& out, std::ostream& err) {
    return run_headless(
        options, executable_path, [&config] { return std::move(config); }, out, err);
}

int run_headless(const Options& options, const std::string& executable_path,
                 const std::function<ProgramStagesConfig()>& sign_in, std::ostream& out,
                 std::ostream& err) {
    HeadlessView view(out, err);
    NoShell shell;
    // Set by SIGTERM and SIGINT once a watch runs: every wait and request under way ends.
    std::atomic<bool> stop{false};
    view.stop_on(&stop);
    bool in_use = false;
    std::string lock_error;
    const DataDirLock lock = claim_data_dir(options, in_use, lock_error);
    if (in_use) {
        view.show_error(lock_error);
        return kExitDataDirInUse;
    }
    try {
        ProgramStagesConfig config = sign_in();
        config.chat = false;
        config.cancel = &stop;
        auto owned_stages = std::make_unique<ProgramStages>(std::move(config));
        ProgramStages& stages = *owned_stages;
        WatchPrinter printer(out); // made before the state whose commits it hears
        MainState state(MainState::Services{view, shell, std::move(owned_stages), std::string()},
                        options, executable_path);
        // A watch prints each change as it is logged, the start-up sequence's too.
        if (options.watch)
            state.sync_owner().add_observer(printer);
        // A follow-bot wave: stamped among a watch's change lines, else a line of its own.
        state.insight().on_wave([&](const std::string& line) {
            if (options.watch) {
                printer.say(line);
                return;
            }
            view.end_output();
            out << printable(line) << '\n';
        });
        const InitResult result = state.FormCreate();
        if (result == InitResult::ExitProcess) {
            // After a refused request (its status line is already on stderr) nothing is known
            // about the account.
            const std::string& name = state.sync.channel_name;
            view.show_error(name.empty() ? "no channel: none is stored, and the signed-in "
                                           "account is not known; name it with --channel NAME"
                            : view.had_error()
                                ? "the id of the channel \"" + name + "\" could not be looked up"
                                : "no account has the name \"" + name + "\"");
            return kExitNoChannel;
        }
        if (result == InitResult::Incomplete) {
            // The change log still goes out; the partial list is refused with its reason.
            if (options.exports()) {
                view.end_output();
                export_after_sync(options, state, out, err);
            }
            return kExitDownloadFailed;
        }
        // One tick of the timer with the countdown run out: the viewer and chatter poll.
        view.clear_error(); // errors of download attempts that were repeated do not count
        state.poll.poll_countdown = 1;
        state.Timer1Timer();
        out << "\nViewer: " << printable(view.viewer_label()) << '\n';
        const bool exported = !options.exports() || export_after_sync(options, state, out, err);
        if (!state.sync_error().empty()) {
            // On stdout as a status line too; a cron job's mail shows stderr.
            view.show_error(state.sync_error());
            return kExitFailed;
        }
        if (options.watch) {
            printer.release();
            // A watch runs all day: what it says from now on carries its time.
            view.stamp_status(true);
            return run_watch(state, stages, out, stop);
        }
        return view.had_error() || !exported ? kExitFailed : kExitOk;
    } catch (const std::exception& e) {
        view.show_error(e.what());
        return kExitFailed;
    }
}

} // namespace lc
