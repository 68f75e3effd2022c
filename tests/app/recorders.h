// Test doubles of the main window, the shell and the start-up stages. All of them write to
// one event log, so a test sees the order in which window calls and stages happened.
#pragma once

#include "app/main/main_state.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lc::test {

using Log = std::vector<std::string>;

// Turns calls on the view and stage interfaces into short text lines in a Log that the test owns,
// and holds it by reference, so lines from both interleave in call order. The shell double keeps
// its URLs and paths in vectors of its own instead. Public fields supply the answers the code
// under test asks for and keep some of the values it set. A test fills them before the run, or
// changes them and MainState midway through on_stage, which runs within a stage call.
inline const char* box_name(CheckBox box) {
    switch (box) {
    case CheckBox::StatusSound:
        return "StatusSound";
    case CheckBox::ChatSound:
        return "ChatSound";
    case CheckBox::OnTop:
        return "OnTop";
    case CheckBox::HideBots:
        return "HideBots";
    case CheckBox::Notify:
        return "Notify";
    }
    // Reached only by a value with no case above. Without a default label, compilers that check
    // enum switches can point out a newly added box that has no name here.
    return "?";
}

// Setters log and some also keep the last value in a field; the geometry and channel getters
// answer from those fields without logging, so reading leaves no trace in the event order.
class RecordingView : public MainView {
public:
    // Only a reference is kept, so the log must outlive the view.
    explicit RecordingView(Log& log) : log_(log) {}

    WindowGeometry geometry{0, 0, 261, 813};
    std::optional<WindowGeometry> info{WindowGeometry{300, 0, 828, 740}};
    std::string channel;
    std::string caption;
    bool on_top = true;
    bool info_enabled = false;
    bool refresh_enabled = true;
    std::map<CheckBox, bool> boxes;
    std::vector<std::string> errors;
    bool ending = false; // pump_messages throws StopRequested, as a closed window's does

    void set_view_text(std::string_view text) override { add("view", text); }
    void set_view_colour(ViewColour) override { add("colour"); }
    void set_status(int panel, std::string_view text) override {
        // The panel number becomes part of the entry's name: panel 2 with text "x" logs "status2
        // x".
        add("status" + std::to_string(panel), text);
    }
    void set_follower_label(std::string_view text) override { add("follower", text); }
    void set_viewer_label(std::string_view text) override { add("viewer", text); }
    void show_error(std::string_view message) override {
        errors.emplace_back(message);
        add("error", message);
    }
    void pump_messages() override {
        add("pump");
        // The entry is logged before the throw, so the pump that ends a run still shows in the
        // log.
        if (ending)
            throw StopRequested();
    }
    void set_timer_running(bool running) override { add("timer", running ? "on" : "off"); }
    void beep(Sound) override { add("beep"); }

    void set_caption(std::string_view text) override {
        caption = text;
        add("caption", text);
    }
    void set_stay_on_top(bool value) override {
        on_top = value;
        add("stay_on_top", value ? "1" : "0");
    }
    WindowGeometry outer_geometry() const override { return geometry; }
    void set_outer_geometry(const WindowGeometry& g) override {
        geometry = g;
        // The default geometry would log as "geometry 0,0,261x813": left, top, then width x
        // height.
        add("geometry", std::to_string(g.left) + "," + std::to_string(g.top) + "," +
                            std::to_string(g.width) + "x" + std::to_string(g.height));
    }
    std::optional<WindowGeometry> info_geometry() const override { return info; }
    std::string channel_text() const override { return channel; }
    void set_channel_text(std::string_view text) override {
        channel = text;
        add("channel", text);
    }
    void show_check(CheckBox box, bool checked) override {
        boxes[box] = checked;
        add(std::string("check ") + box_name(box), checked ? "1" : "0");
    }
    void set_info_enabled(bool enabled) override {
        info_enabled = enabled;
        add("info", enabled ? "on" : "off");
    }
    std::size_t add_item(std::string_view text) override {
        add("LB", text);
        // Returns the index before counting up, so the first item is 0. The log line holds only
        // the text, while select_item logs the index given here.
        return items++;
    }
    void select_item(std::size_t index) override { add("select", std::to_string(index)); }
    // Runs the task at once on the caller's thread, so whatever it logs stands in the log before
    // this call returns.
    void run_on_gui_thread(std::function<void()> task) override { task(); }
    std::size_t items = 0;
    void set_refresh_enabled(bool enabled) override {
        refresh_enabled = enabled;
        add("refresh", enabled ? "on" : "off");
    }

private:
    void add(std::string what, std::string_view detail = {}) {
        // An empty detail adds nothing, not even a space, so clearing a label logs just "viewer".
        // The channel is the exception: setting it to empty text logs "channel " with a trailing
        // space, which expected logs must include.
        if (!detail.empty() || what == "channel")
            what += " " + std::string(detail);
        log_.push_back(std::move(what));
    }
    Log& log_;
};

class RecordingShell : public Shell {
public:
    std::vector<std::string> urls;
    std::vector<std::string> files;
    void open_url(std::string_view url) override { urls.emplace_back(url); }
    void open_file(std::string_view path) override { files.emplace_back(path); }
};

// Logs every stage under its name; `getID` answers `id_result`, `getfollowers` answers
// from `download_results` (0 once they run out); `on_stage` runs inside each stage.
class RecordingStages : public Stages {
public:
    explicit RecordingStages(Log& log) : log_(log) {}

    int id_result = 1;
    std::string own = "streamer"; // the signed-in account's login
    std::vector<int> download_results;
    std::function<void(const std::string& stage, MainState&)> on_stage;

    std::string own_login(MainState&) override {
        // Logged without the "stage " prefix and without going through enter, so on_stage does not
        // run for it.
        log_.push_back("own_login");
        return own;
    }
    void connect_chat(MainState& s) override { enter("connect_chat", s); }
    void read_bot_file(MainState& s) override { enter("read_bot_file", s); }
    int getID(MainState& s) override {
        // The hook runs before the answer is read, so on_stage can still change id_result for this
        // same call.
        enter("getID", s);
        return id_result;
    }
    int lookup_result = 1;
    int lookup_id(MainState& s, std::string_view name, std::int64_t& id) override {
        // The name is part of the stage text: looking up "bob" logs "stage lookup_id bob", and
        // on_stage receives "lookup_id bob", so a hook must compare with the whole text.
        enter("lookup_id " + std::string(name), s);
        // One number serves as both the id and the return value, so a test cannot set them apart.
        id = lookup_result;
        return lookup_result;
    }
    void load_saved_followers(MainState& s) override { enter("load_saved_followers", s); }
    int getfollowers(MainState& s) override {
        enter("getfollowers", s);
        // With download_results {2, 1} the calls answer 2, 1, then 0 from the third on. The
        // position is never reset, so a second run on the same object goes on where the first
        // stopped.
        if (downloads_ < download_results.size())
            return download_results[downloads_++];
        return 0;
    }
    void detect_changes(MainState& s) override { enter("detect_changes", s); }

private:
    void enter(const std::string& name, MainState& s) {
        // Logged before the hook, so lines caused by the hook follow their stage, and a hook that
        // throws still leaves the stage in the log.
        log_.push_back("stage " + name);
        if (on_stage)
            on_stage(name, s);
    }
    Log& log_;
    std::size_t downloads_ = 0;
};

} // namespace lc::test
