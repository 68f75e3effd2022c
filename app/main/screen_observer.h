// What the service says during a call, shown where the window (or the headless printer) shows
// it: progress and chatter view in the text view, notes in status panel 1, alerts in the
// error dialog, and the window's messages handled during waits.
#pragma once

#include "api/service_observer.h"
#include "platform/screen.h"

namespace lc {

class ScreenObserver final : public ServiceObserver {
public:
    explicit ScreenObserver(Screen& screen) : screen_(screen) {}

    void show_progress(std::string_view text) override { screen_.set_view_text(text); }
    void show_note(std::string_view text) override { screen_.set_status(1, text); }
    void show_alert(std::string_view text) override { screen_.show_error(text); }
    void show_follower_total(std::string_view text) override { screen_.set_follower_label(text); }
    void show_viewers(std::string_view text) override { screen_.set_viewer_label(text); }
    void set_polling(bool running) override { screen_.set_timer_running(running); }
    void keep_responsive() override { screen_.pump_messages(); }

private:
    Screen& screen_;
};

} // namespace lc
