// What the program's stages show, and the few things they ask of the window system. The Qt
// window implements it; tests use a recorder; the headless mode prints to stdout and stderr.
#pragma once

#include "base/stop_requested.h"

#include <string_view>

namespace lc {

// Background of the chatter view.
enum class ViewColour { Window, Green, Red, Yellow };

// System sounds by meaning (warning: count rose; error: count fell; information: chat line).
enum class Sound { Warning, Error, Information };

class Screen {
public:
    virtual ~Screen() = default;

    // The main text view: download progress, then the chatter view. UTF-8.
    virtual void set_view_text(std::string_view text) = 0;
    virtual void set_view_colour(ViewColour colour) = 0;
    // Status bar: panel 0 the poll countdown, panel 1 the latest status text.
    virtual void set_status(int panel, std::string_view text) = 0;
    virtual void set_follower_label(std::string_view text) = 0;
    virtual void set_viewer_label(std::string_view text) = 0;
    // The modal error dialog. Window messages are handled while it is open.
    virtual void show_error(std::string_view message) = 0;
    // Handles pending window messages once (repaints, clicks) and returns. Throws
    // StopRequested once the program is to end.
    virtual void pump_messages() = 0;
    // The poll timer.
    virtual void set_timer_running(bool running) = 0;
    virtual void beep(Sound sound) = 0;
};

} // namespace lc
