// A Screen that records what the stages show.
#pragma once

#include "app/main/screen_observer.h"
#include "platform/screen.h"

#include <map>
#include <string>
#include <vector>

namespace lc::test {

// Stands in for the window in tests and keeps what the code under test shows in public fields for
// assertions to read. Single values are overwritten, so those fields hold the last one set, while
// errors and beeps are appended in call order and pump calls are counted. Where a ServiceObserver
// is wanted, the same object converts to its own ScreenObserver.
class RecordingScreen : public Screen {
public:
    // What the service says during a call, shown here as the window shows it.
    operator ServiceObserver&() { return observer_; }

    void set_view_text(std::string_view text) override { view.assign(text); }
    void set_view_colour(ViewColour c) override { colour = c; }
    void set_status(int panel, std::string_view text) override { status[panel].assign(text); }
    void set_follower_label(std::string_view text) override { follower_label.assign(text); }
    void set_viewer_label(std::string_view text) override { viewer_label.assign(text); }
    void show_error(std::string_view message) override { errors.emplace_back(message); }
    void pump_messages() override { ++pumps; }
    void set_timer_running(bool running) override { timer_running = running; }
    void beep(Sound sound) override { beeps.push_back(sound); }

    std::string view;
    ViewColour colour = ViewColour::Window;
    // A panel has an entry only once it was written, so contains() tells an untouched panel from
    // one set to empty text.
    std::map<int, std::string> status;
    std::string follower_label;
    std::string viewer_label;
    std::vector<std::string> errors;
    int pumps = 0;
    bool timer_running = false;
    std::vector<Sound> beeps;

private:
    ScreenObserver observer_{*this};
};

} // namespace lc::test
