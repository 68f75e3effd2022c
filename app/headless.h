// The program without a window: the start-up sequence without the chat, then one poll, with
// everything the window would show printed to stdout and every error dialog to stderr.
#pragma once

#include "app/main/main_view.h"
#include "app/main/program_stages.h"
#include "app/options.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

namespace lc {

// Prints what the window would show. Texts that only grow (the download's progress dots)
// are printed as they grow, everything else on lines of its own.
class HeadlessView : public MainView {
public:
    HeadlessView(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    ~HeadlessView() override;

    void set_view_text(std::string_view text) override;
    void set_view_colour(ViewColour) override {}
    void set_status(int panel, std::string_view text) override;
    void set_follower_label(std::string_view text) override;
    void set_viewer_label(std::string_view text) override;
    void show_error(std::string_view message) override;
    // Throws StopRequested once `stop_on`'s flag is set, so a wait or download under way ends.
    void pump_messages() override;
    void set_timer_running(bool) override {}
    void beep(Sound) override {}
    void set_caption(std::string_view) override {}
    void set_stay_on_top(bool) override {}
    WindowGeometry outer_geometry() const override { return {}; }
    void set_outer_geometry(const WindowGeometry&) override {}
    std::optional<WindowGeometry> info_geometry() const override { return std::nullopt; }
    std::string channel_text() const override { return channel_; }
    void set_channel_text(std::string_view text) override { channel_ = text; }
    void show_check(CheckBox, bool) override {}
    void set_info_enabled(bool) override {}
    void set_refresh_enabled(bool) override {}
    void run_on_gui_thread(std::function<void()> task) override { task(); }
    std::size_t add_item(std::string_view) override { return 0; }
    void select_item(std::size_t) override {}

    bool had_error() const { return had_error_; }
    // Status lines from now on begin with the local time (ISO 8601).
    void stamp_status(bool on) { stamp_status_ = on; }
    // Ends an open line of the view text, so that what follows stands on a line of its own.
    void end_output() { end_line(); }
    void clear_error() { had_error_ = false; }
    const std::string& viewer_label() const { return viewer_; }
    // The flag that SIGTERM and SIGINT set while a watch runs.
    void stop_on(const std::atomic<bool>* flag) { stop_ = flag; }

private:
    void end_line();

    std::ostream& out_;
    std::ostream& err_;
    std::string view_;
    std::string channel_;
    std::string viewer_ = "0";
    bool open_line_ = false;
    bool had_error_ = false;
    const std::atomic<bool>* stop_ = nullptr;
    bool stamp_status_ = false;
};

// Takes the data folder (kExitDataDirInUse, with one line on stderr, when another running
// copy holds it), runs the start-up sequence and one poll, and returns the exit status. With
// --watch it then goes on (see app/watch.h) until SIGTERM or SIGINT.
// A follower list and change lines that could not be stored give kExitFailed.
int run_headless(const Options& options, const std::string& executable_path,
                 ProgramStagesConfig config, std::ostream& out, std::ostream& err);
// The same with the sign-in started only once the data folder is held: `sign_in` starts it
// and gives the stages' configuration. A copy that finds the folder held sends no request and
// writes nothing, so it cannot renew a sign-in under the running copy's feet.
int run_headless(const Options& options, const std::string& executable_path,
                 const std::function<ProgramStagesConfig()>& sign_in, std::ostream& out,
                 std::ostream& err);

} // namespace lc
