// The window as the stages see it: everything passes through unchanged (every virtual of
// MainView, the defaulted ones included, must be forwarded here), except that while a
// warning about the user's data stands, a status text that says all is well ("OK" after a
// poll) shows the warning instead. A poll every 35 seconds would otherwise hide, within
// seconds, that the follower list was not stored.
#pragma once

#include "app/main/main_view.h"

#include <cstddef>
#include <string>

namespace lc {

class StatusKeeper final : public MainView {
public:
    explicit StatusKeeper(MainView& view) : view_(view) {}

    // Shows `text` in status panel 1 and keeps it there; empty: nothing is kept any more.
    void keep_warning(std::string text) {
        warning_ = std::move(text);
        if (!warning_.empty())
            view_.set_status(1, warning_);
    }
    const std::string& warning() const { return warning_; }

    void set_status(int panel, std::string_view text) override {
        view_.set_status(panel, panel == 1 && text == "OK" && !warning_.empty()
                                    ? std::string_view(warning_)
                                    : text);
    }

    void set_view_text(std::string_view text) override { view_.set_view_text(text); }
    void set_view_colour(ViewColour colour) override { view_.set_view_colour(colour); }
    void set_follower_label(std::string_view text) override { view_.set_follower_label(text); }
    void set_viewer_label(std::string_view text) override { view_.set_viewer_label(text); }
    void show_error(std::string_view message) override {
        ++errors_shown_;
        view_.show_error(message);
    }
    // How many errors were shown so far: a stage that failed without one said nothing yet.
    std::size_t errors_shown() const { return errors_shown_; }
    void pump_messages() override { view_.pump_messages(); }
    void set_timer_running(bool running) override { view_.set_timer_running(running); }
    void beep(Sound sound) override { view_.beep(sound); }
    void run_on_gui_thread(std::function<void()> task) override {
        view_.run_on_gui_thread(std::move(task));
    }
    void set_caption(std::string_view caption) override { view_.set_caption(caption); }
    void set_stay_on_top(bool on_top) override { view_.set_stay_on_top(on_top); }
    WindowGeometry outer_geometry() const override { return view_.outer_geometry(); }
    void set_outer_geometry(const WindowGeometry& g) override { view_.set_outer_geometry(g); }
    std::optional<WindowGeometry> info_geometry() const override { return view_.info_geometry(); }
    std::string channel_text() const override { return view_.channel_text(); }
    void set_channel_text(std::string_view text) override { view_.set_channel_text(text); }
    void show_check(CheckBox box, bool checked) override { view_.show_check(box, checked); }
    void set_info_enabled(bool enabled) override { view_.set_info_enabled(enabled); }
    void set_refresh_enabled(bool enabled) override { view_.set_refresh_enabled(enabled); }
    std::size_t add_item(std::string_view text) override { return view_.add_item(text); }
    void select_item(std::size_t index) override { view_.select_item(index); }
    void remove_first_items(std::size_t count) override { view_.remove_first_items(count); }

private:
    MainView& view_;
    std::string warning_;
    std::size_t errors_shown_ = 0;
};

} // namespace lc
